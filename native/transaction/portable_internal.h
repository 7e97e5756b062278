#pragma once
// Limits and small helpers shared by the .cpp files of portable transactions: the state
// directory, budgets and commit here, the archive cache (native/archive) and the portable
// transaction (native/portable). No header includes it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "native/inventory/inventory_error.h"
#include "native/transaction/io_error.h"
#include "native/transaction/operations_fs.h"
#include "native/transaction/record_members.h"
#include "platform/error.h"

namespace orvane::transaction::detail {

// The non-empty components of a path, split at either slash.
inline std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      if (i > start) out.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

inline constexpr std::uint64_t kFileLimit = transaction::byte_limit::program_file;
inline constexpr std::uint64_t kMetaLimit = transaction::byte_limit::metadata;

inline std::string join_windows(std::string_view base, std::string_view name) {
  std::string out(base);
  if (!out.empty() && out.back() != '\\' && out.back() != '/') out += '\\';
  out += name;
  return out;
}

inline std::string os_text(const platform::Error& error) { return transaction::io_error_message(error); }
inline Error os_failure(const platform::Error& error) { return transaction::io_failure(error); }

inline std::string bytes_text(const transaction::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace orvane::transaction::detail
