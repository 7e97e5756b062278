/*
 * Converts ownership receipts to and from JSON, finds them in the state directory and compares
 * them with what a caller expects. Reading derives the file name from the record's generation,
 * opens and parses that file, then requires the record and actor inside to equal the caller's. The
 * `check_` functions are separate gates over receipts and recipes already in memory. Writer and
 * readers must agree on members, and the writer's exact output matters too, because
 * `check_existing_receipt` compares text.
 */
#include "native/transaction/receipt.h"

#include "native/core/try.h"
#include "native/inventory/record_writer.h"
#include "native/json/record.h"
#include "native/transaction/header.h"
#include "native/transaction/journal_file.h"

namespace orvane::transaction {
namespace {

constexpr json::RecordShape kRecipeShape{"struct Recipe", kRecipeFields, 0, true};
constexpr json::RecordShape kOwnershipShape{"struct Ownership", kOwnershipFields};

// One body serves both a streaming `Reader` and buffered `Content`. The index cases follow the
// order in which `write_recipe` emits members: product 0 through executable 3, `executable_bytes`
// 4, component 5. Reordering the field list means changing the cases with it.
template <class Src>
json::Result<Recipe> read_recipe_in(Src& src) {
  Recipe r;
  ORVANE_TRY_VOID(json::read_record(src, kRecipeShape, [&](auto& v, std::size_t index) -> json::Result<void> {
    // The one numeric member is taken first, so the string read below can serve the other five.
    if (index == 4) {
      r.executable_bytes = ORVANE_TRY(json::read_u64(v));
      return {};
    }
    std::string text = ORVANE_TRY(json::read_string(v));
    switch (index) {
      case 0: r.product = std::move(text); break;
      case 1: r.upgrade = std::move(text); break;
      case 2: r.version = std::move(text); break;
      case 3: r.executable = std::move(text); break;
      default: r.component = std::move(text); break;
    }
    return {};
  }));
  return r;
}

template <class Src>
json::Result<Ownership> read_ownership_in(Src& src) {
  Ownership o;
  ORVANE_TRY_VOID(json::read_record(src, kOwnershipShape, [&](auto& v, std::size_t index) -> json::Result<void> {
    switch (index) {
      case 0: o.actor = ORVANE_TRY(members::principal(v)); break;
      case 1: o.record = ORVANE_TRY(members::record(v)); break;
      // The nested recipe is read from the same kind of source as the receipt around it.
      case 2: o.recipe = ORVANE_TRY(read_recipe_in(v)); break;
      case 3: o.root = ORVANE_TRY(members::identity(v)); break;
      default: o.executable = ORVANE_TRY(members::evidence(v)); break;
    }
    return {};
  }));
  return o;
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

// Adds the key and a nested object to the caller's open object. The inner writer shares its output
// string, so it must finish before the caller writes another member.
void write_recipe(json::ObjectWriter& object, const Recipe& recipe) {
  object.key("recipe");
  json::ObjectWriter inner(object.out());
  json::write_str_field(inner, "product", recipe.product);
  json::write_str_field(inner, "upgrade", recipe.upgrade);
  json::write_str_field(inner, "version", recipe.version);
  json::write_str_field(inner, "executable", recipe.executable);
  json::write_u64_field(inner, "executable_bytes", recipe.executable_bytes);
  json::write_str_field(inner, "component", recipe.component);
  inner.finish();
}

// Member order and formatting are part of the receipt's identity: changing either makes receipts
// already on disk fail `check_existing_receipt`, even if they still parse to equal values.
void write_ownership(std::string& out, const Ownership& o) {
  json::ObjectWriter object(out);
  inventory::write_principal(object, "actor", o.actor);
  object.key("record");
  inventory::write_record_input(out, o.record);
  write_recipe(object, o.recipe);
  object.key("root");
  write_identity(out, o.root);
  object.key("executable");
  write_evidence(out, o.executable);
  object.finish();
}

std::string serialize_ownership(const Ownership& ownership) {
  std::string out;
  out.reserve(128);
  write_ownership(out, ownership);
  return out;
}

json::Result<Ownership> read_ownership(json::Reader& reader) { return read_ownership_in(reader); }
json::Result<Ownership> read_ownership_content(json::Content& content) { return read_ownership_in(content); }
json::Result<Recipe> read_recipe(json::Reader& reader) { return read_recipe_in(reader); }
json::Result<Recipe> read_recipe_content(json::Content& content) { return read_recipe_in(content); }

json::Result<Ownership> read_ownership_text(std::string_view text) {
  return json::read_document(text, [](json::Reader& r) { return read_ownership(r); }, kRecordDepthLimit);
}

// An unknown name is an error here, while `recipe_field_from_str` maps one to
// `kRecipeIgnoredField` and goes on.
json::Result<std::size_t> ownership_field_from_str(std::string_view name) {
  for (std::size_t i = 0; i < kOwnershipFields.size(); ++i) {
    if (kOwnershipFields[i] == name) return i;
  }
  return json::fail(json::unknown_field(name, kOwnershipFields));
}

json::Result<std::size_t> ownership_field_from_bytes(std::span<const std::uint8_t> name) {
  return ownership_field_from_str(name_from_bytes(name));
}

std::size_t recipe_field_from_str(std::string_view name) {
  for (std::size_t i = 0; i < kRecipeFields.size(); ++i) {
    if (kRecipeFields[i] == name) return i;
  }
  return kRecipeIgnoredField;
}

std::size_t recipe_field_from_bytes(std::span<const std::uint8_t> name) {
  // The bytes are viewed in place without decoding; a malformed name simply matches no field and
  // is ignored.
  return recipe_field_from_str(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()));
}

Result<std::string> receipt_file_name(std::string_view generation) {
  // Exactly 32 hex digits leaves no room for a slash or dot, so the generation cannot lead the
  // name out of the state directory. Letter case is kept as given.
  if (generation.size() != 32) return fail_text(std::string(kInvalidGeneration));
  for (char c : generation) {
    if (!is_hex_digit(c)) return fail_text(std::string(kInvalidGeneration));
  }
  // The name starts with the manager's reserved prefix, so `check_package_path` refuses a package
  // that carries such a file. It is 17 + 32 + 5 = 54 characters long.
  return ".orvane-ai-owned-" + std::string(generation) + ".json";
}

Result<Ownership> read_receipt_at(const platform::FileHandle& state_directory, const inventory::RecordInput& record,
                                      const inventory::PrincipalInput& actor) {
  const std::string name = ORVANE_TRY(receipt_file_name(record.generation));
  platform::OpenOptions options;
  options.read = true;
  options.follow_links = false;
  options.share_mode = platform::file_share::read;
  auto file = platform::open_at(state_directory, name, options);
  if (!file) return fail(io_failure(file.error()));
  // The read allows a single hardlink and stops at the metadata limit, before any parsing.
  const std::string text = ORVANE_TRY(read_file_bounded(*file, kMetadataByteLimit, 1));
  auto receipt = read_ownership_text(text);
  if (!receipt) return fail_text(receipt.error().text());
  // The file name vouches only for the generation, so the whole record and the actor are compared
  // too.
  if (!(receipt->record == record) || !(receipt->actor == actor)) return fail_text(std::string(kReceiptMismatch));
  return std::move(*receipt);
}

// Needs the same actor, a machine-wide scope and the same root directory identity; one message
// covers all three. The recipe and executable evidence are not examined here.
Result<void> check_receipt_for_run(const Ownership& receipt, const inventory::PrincipalInput& reviewed_actor,
                                       const Identity& installation_root) {
  if (!(receipt.actor == reviewed_actor) || !receipt.record.scope.is_machine() || !(receipt.root == installation_root)) {
    return fail_text(std::string(kOwnedAccountOrRootChanged));
  }
  return {};
}

Result<void> check_existing_receipt(std::string_view existing, const Ownership& receipt) {
  // A byte comparison, so text that differs only in whitespace or member order counts as changed.
  if (existing != serialize_ownership(receipt)) return fail_text(std::string(kReceiptChanged));
  return {};
}

// Every recipe member takes part in the comparison, so a repair deriving another version or
// executable size is refused.
Result<void> check_repair_recipe(const Recipe& derived, const Recipe& owned) {
  if (!(derived == owned)) return fail_text(std::string(kRepairRecipeDiffers));
  return {};
}

}  // namespace orvane::transaction
