/*
 * Makes and removes private temporary folders, and moves whole files in and out of strings. A
 * TempDir claims its folder in the constructor and clears it away in the destructor, where errors
 * are dropped because a destructor must not throw. Files are opened in binary mode, so line
 * endings and NUL bytes pass through unchanged. A file that cannot be opened is an exception for
 * read_file and write_file, but an empty result for read_file_if_there.
 */
#include "tests/support/test_support.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace orvane::test {

TempDir::TempDir() {
  // A random name, created only when no folder holds it yet, readable by this user alone.
  const auto base = std::filesystem::temp_directory_path();
  std::random_device source;
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "orvane-test-";
    // sizeof counts the terminating NUL, so one is taken off: 36 characters, indexes 0 to 35.
    for (int i = 0; i < 12; ++i) name += kLetters[source() % (sizeof kLetters - 1)];
    std::error_code ec;
    // True only when this call made the folder, so two processes cannot claim the same one. An
    // existing folder gives false without an error, and the loop tries another name.
    if (std::filesystem::create_directory(base / name, ec)) {
      path_ = base / name;
      std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
      return;
    }
    if (ec) throw std::runtime_error("cannot make a folder in " + base.string() + ": " + ec.message());
  }
  throw std::runtime_error("no free folder name in " + base.string());
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable before removing.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Runs before the iterator steps into the folder, so one without read permission can still be
    // entered. Links are skipped because the change would reach their target, possibly outside
    // this tree.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
  }
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path fixture_path(const std::string& relative) {
  return std::filesystem::path(ORVANE_FIXTURES_DIR) / relative;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream s;
  // An empty file sets a failure flag on `s`, not on `in`, and gives an empty string.
  s << in.rdbuf();
  return s.str();
}

std::optional<std::string> read_file_if_there(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  // A read that broke off midway counts as "not there", so a caller does not take partial bytes
  // for the whole file.
  if (in.bad()) return std::nullopt;
  return s.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path.string());
  out << bytes;
}

}  // namespace orvane::test
