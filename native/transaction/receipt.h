#pragma once
// The MSI app's ownership receipt ".orvane-ai-owned-{generation}.json" and the package
// recipe it carries. The receipt binds the app's owned record to the account that owns it,
// the recipe, the installation directory's identity and the installed executable's
// observation. Receipts are only ever created, never rewritten: an existing receipt for the
// same generation is accepted only when byte-identical. The recipe reader skips members it
// does not know (so an extra member is dropped on rewrite); every other reader refuses them.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "native/inventory/record.h"
#include "native/inventory/scope.h"
#include "native/json/content.h"
#include "native/json/error.h"
#include "native/json/reader.h"
#include "native/json/writer.h"
#include "native/transaction/record_members.h"
#include "native/transaction/evidence.h"
#include "platform/files.h"

namespace orvane::transaction {

struct Recipe {
  std::string product;    // {8-4-4-4-12} GUID, upper case
  std::string upgrade;
  std::string version;    // ProductVersion as the package states it
  std::string executable; // relative to the installation directory
  std::uint64_t executable_bytes = 0;
  std::string component;

  friend bool operator==(const Recipe&, const Recipe&) = default;
};

struct Ownership {
  inventory::PrincipalInput actor;
  inventory::RecordInput record;
  Recipe recipe;
  Identity root;
  Evidence executable;

  friend bool operator==(const Ownership&, const Ownership&) = default;
};

inline constexpr std::array<std::string_view, 6> kRecipeFields{"product",    "upgrade",          "version",
                                                               "executable", "executable_bytes", "component"};
inline constexpr std::array<std::string_view, 5> kOwnershipFields{"actor", "record", "recipe", "root", "executable"};
// What recipe_field_from_str gives for a member to skip.
inline constexpr std::size_t kRecipeIgnoredField = kRecipeFields.size();

void write_ownership(std::string& out, const Ownership& ownership);
// The whole member "recipe" of an object under construction.
void write_recipe(json::ObjectWriter& object, const Recipe& recipe);
// The receipt file's content.
std::string serialize_ownership(const Ownership& ownership);

json::Result<Ownership> read_ownership(json::Reader& reader);
json::Result<Ownership> read_ownership_content(json::Content& content);
json::Result<Recipe> read_recipe(json::Reader& reader);
json::Result<Recipe> read_recipe_content(json::Content& content);
// A receipt file's text: one receipt, then only whitespace.
json::Result<Ownership> read_ownership_text(std::string_view text);

json::Result<std::size_t> ownership_field_from_str(std::string_view name);
json::Result<std::size_t> ownership_field_from_bytes(std::span<const std::uint8_t> name);
std::size_t recipe_field_from_str(std::string_view name);
std::size_t recipe_field_from_bytes(std::span<const std::uint8_t> name);

inline constexpr std::string_view kInvalidGeneration = "Invalid owned MSI generation.";
inline constexpr std::string_view kReceiptMismatch =
    "The MSI ownership receipt does not match this account and inventory generation.";
inline constexpr std::string_view kReceiptChanged = "The owned MSI receipt changed.";
inline constexpr std::string_view kOwnedAccountOrRootChanged = "The owned MSI account or installation root changed.";
inline constexpr std::string_view kRepairRecipeDiffers = "The repair recipe differs from the owned release.";

// ".orvane-ai-owned-{generation}.json" for a generation of exactly 32 hex digits (either case).
Result<std::string> receipt_file_name(std::string_view generation);

// Reads the receipt of `record` beneath the held state directory (no link followed, one
// link, at most 64 MiB) and requires it to belong to `record` and to `actor`.
Result<Ownership> read_receipt_at(const platform::FileHandle& state_directory, const inventory::RecordInput& record,
                                      const inventory::PrincipalInput& actor);

// Before a run on the owned app: the receipt's actor is the reviewed one, its record has the
// machine scope and its root is the installation directory's identity.
Result<void> check_receipt_for_run(const Ownership& receipt, const inventory::PrincipalInput& reviewed_actor,
                                       const Identity& installation_root);
// A commit repeated by recovery: an existing receipt must hold exactly the new text.
Result<void> check_existing_receipt(std::string_view existing, const Ownership& receipt);
Result<void> check_repair_recipe(const Recipe& derived, const Recipe& owned);

}  // namespace orvane::transaction
