#include "native/transaction/io_error.h"

#include "native/inventory/inventory_error.h"

namespace orvane::transaction {

IoError IoError::from_os(platform::Error error) {
  IoError out;
  out.kind = Kind::Os;
  out.os = std::move(error);
  return out;
}

IoError IoError::fixed(Kind kind, std::string message) {
  IoError out;
  out.kind = kind;
  out.message = std::move(message);
  return out;
}

bool is_not_found_code(std::uint32_t code) {
  return code == platform::win32::file_not_found || code == platform::win32::path_not_found;
}

bool IoError::is_not_found() const { return kind == Kind::Os ? is_not_found_code(os.code) : kind == Kind::NotFound; }

std::string io_error_message(IoError error) {
  if (error.kind == IoError::Kind::Os) return io_error_message(error.os);
  return std::move(error.message);
}

Error io_failure(IoError error) {
  if (error.kind == IoError::Kind::Os) return io_failure(error.os);
  return Error(std::move(error.message));
}

Error io_failure(const platform::Error& error) {
  Error failure(io_error_message(error));
  if (error.code == platform::win32::no_unicode_translation) {
    return std::move(failure).caused_by(Error(platform::os_error_text(error)));
  }
  return failure;
}

// The system answers a name that has no Unicode form (a final path or a listing with an
// unpaired surrogate) with no_unicode_translation; such a path cannot be recorded, and the
// inventory's own refusal says so.
std::string io_error_message(const platform::Error& error) {
  if (error.code == platform::win32::no_unicode_translation) {
    return inventory::inventory_error_text(inventory::InventoryError::invalid_path(inventory::reasons::kNonUnicodePath));
  }
  return platform::os_error_text(error);
}

}  // namespace orvane::transaction
