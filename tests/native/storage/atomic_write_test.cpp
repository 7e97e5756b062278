/*
 * Writes files through write_file_atomic on a machine whose root is a temporary folder, giving
 * Windows paths and reading the results back through host paths. The fixture opens the machine in
 * SetUp, host() maps a Windows path to its place on the host, and leftovers() shows whether a
 * temporary file stayed behind. Failures are compared as the sentence that write_file_error_text
 * makes, and in one case as the structured error too. Temporary names are tested on their own and,
 * through FixedNames, as the reason a write gives up.
 */
#include "native/storage/atomic_write.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "native/storage/file_helpers.h"
#include "platform/machine.h"
#include "tests/support/test_support.h"

namespace orvane::storage {
namespace {

namespace fs = std::filesystem;

class AtomicWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::MachineOptions options;
    options.root = temp_.path() / "machine";
    options.user_name = "tester";
    auto opened = platform::Machine::open(options);
    ASSERT_TRUE(opened) << opened.error().message;
    // Reached only when the machine opened: ASSERT_TRUE leaves SetUp on a failure and the test
    // body is then not run, so machine() and host() can dereference the optional without a check.
    machine_.emplace(std::move(*opened));
  }
  const platform::Machine& machine() const { return *machine_; }
  fs::path host(const std::string& windows_path) const { return machine_->to_host_path(windows_path).value(); }
  // Names in a folder other than `except`.
  std::vector<std::string> leftovers(const fs::path& folder, const std::string& except = "") const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().filename() != except) names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // Declared before machine_ and so destroyed after it: the machine goes while its root folder
  // still exists.
  test::TempDir temp_;
  std::optional<platform::Machine> machine_;
};

// Always the same name, to fill a folder's name space.
class FixedNames final : public TempNames {
 public:
  // Keeps the number of calls and the last attempt number, so that a test can see how often the
  // writer asked and how it numbers its attempts.
  std::string next(std::uint32_t attempt) override {
    ++calls;
    last_attempt = attempt;
    return ".tmpAAAAAA";
  }
  std::uint32_t calls = 0;
  std::uint32_t last_attempt = 0;
};

TEST_F(AtomicWrite, CreatesFoldersAndReplaces) {
  const std::string target = "C:\\a\\b\\c\\file.json";
  ASSERT_TRUE(write_file_atomic(machine(), target, "first"));
  EXPECT_EQ(test::read_file(host(target)), "first");
  ASSERT_TRUE(write_file_atomic(machine(), target, "second, longer"));
  EXPECT_EQ(test::read_file(host(target)), "second, longer");
  // Empty content over the 14 bytes of "second, longer" has to leave an empty file; writing into
  // the old file without cutting it would leave the old text.
  ASSERT_TRUE(write_file_atomic(machine(), target, ""));
  EXPECT_EQ(test::read_file(host(target)), "");
  EXPECT_TRUE(leftovers(host("C:\\a\\b\\c"), "file.json").empty());
}

TEST_F(AtomicWrite, RelativeTargetsUseTheWorkingFolder) {
  const auto previous = fs::current_path();
  fs::create_directories(host("C:\\work"));
  fs::current_path(host("C:\\work"));
  const auto nested = write_file_atomic(machine(), "sub\\dir\\x.txt", "x");
  const auto bare = write_file_atomic(machine(), "bare.txt", "y");
  // The working folder belongs to the whole process, so it is put back before the first ASSERT
  // that could leave the test; the two results wait in variables until then.
  fs::current_path(previous);
  ASSERT_TRUE(nested) << write_file_error_text(nested.error());
  ASSERT_TRUE(bare) << write_file_error_text(bare.error());
  EXPECT_EQ(test::read_file(host("C:\\work\\sub\\dir\\x.txt")), "x");
  EXPECT_EQ(test::read_file(host("C:\\work\\bare.txt")), "y");
}

TEST_F(AtomicWrite, FailureTexts) {
  const auto text = [this](std::string_view target) {
    auto written = write_file_atomic(machine(), target, "x");
    return written ? std::string("written") : write_file_error_text(written.error());
  };
  // Neither a drive root nor an empty path has a parent in which a temporary file could be made.
  EXPECT_EQ(text("C:\\"), "no parent folder");
  EXPECT_EQ(text(""), "no parent folder");

  // The parent is a file.
  test::write_file(host("C:\\plain"), "keep");
  // C:\plain is a file, so making the folder C:\plain\deeper fails, and the text names that folder
  // and not the target f.
  EXPECT_EQ(text("C:\\plain\\deeper\\f"),
            "couldn't create C:\\plain\\deeper (Cannot create a file when that file already exists. (os error 183))");

  // The target is a folder: the move fails and the temporary file goes.
  fs::create_directories(host("C:\\dir\\target"));
  const auto failed = write_file_atomic(machine(), "C:\\dir\\target", "x");
  ASSERT_FALSE(failed);
  // The cause stays a platform error for callers that branch on it; the sentence is made from it.
  EXPECT_EQ(failed.error().step, WriteFileError::Step::Replace);
  ASSERT_TRUE(failed.error().cause);
  EXPECT_EQ(failed.error().cause->code, platform::win32::access_denied);
  const auto replaced = write_file_error_text(failed.error());
  EXPECT_EQ(replaced.rfind("couldn't replace C:\\dir\\target (failed to persist temporary file: ", 0), 0u)
      << replaced;
  // The system's own wording of the cause is left open; the error number has to be there, and the
  // path suffix must not, unlike in the text for exhausted names in TemporaryNames.
  EXPECT_NE(replaced.find("(os error "), std::string::npos) << replaced;
  EXPECT_EQ(replaced.find(" at path "), std::string::npos) << replaced;
  EXPECT_EQ(leftovers(host("C:\\dir")), std::vector<std::string>{"target"});
  EXPECT_EQ(test::read_file(host("C:\\plain")), "keep");
}

TEST_F(AtomicWrite, TemporaryNames) {
  // The byte source gives the same value each time, so the 50 different names have to come from
  // what the generator keeps or from the attempt number.
  DefaultTempNames names(42, [](std::span<std::uint8_t> bytes) {
    for (auto& b : bytes) b = 7;
  });
  std::set<std::string> seen;
  for (std::uint32_t i = 0; i < 50; ++i) {
    const auto name = names.next(i);
    ASSERT_EQ(name.size(), 10u);
    EXPECT_EQ(name.substr(0, 4), ".tmp");
    // The cast matters: isalnum is undefined for a negative char.
    for (const char c : name.substr(4)) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << name;
    seen.insert(name);
  }
  EXPECT_EQ(seen.size(), 50u);

  // A taken name is drawn again; a folder whose names are all taken gives up.
  fs::create_directories(host("C:\\full"));
  test::write_file(host("C:\\full\\.tmpAAAAAA"), "");
  FixedNames fixed;
  const auto result = write_file_atomic(machine(), "C:\\full\\f", "x", fixed);
  ASSERT_FALSE(result);
  // The folder appears in two forms, plain in the sentence and quoted with doubled backslashes in
  // the cause.
  EXPECT_EQ(write_file_error_text(result.error()),
            "couldn't create a temporary file in C:\\full (too many temporary files exist at path "
            "\"C:\\\\full\")");
  // Each attempt meets the file planted above, so the writer asks until the limit. Attempts count
  // from 0, which puts the last one at the limit minus one.
  EXPECT_EQ(fixed.calls, kMaxTempNameAttempts);
  EXPECT_EQ(fixed.last_attempt, kMaxTempNameAttempts - 1);
}

// Each backslash and inner quote gains a backslash and the whole is put in quotes: the 8
// characters of C:\a "b" become 13.
TEST(FileHelpers, QuotedPath) { EXPECT_EQ(quoted_path("C:\\a \"b\""), "\"C:\\\\a \\\"b\\\"\""); }

// The by-name reader reads plain files alone (a FIFO on Linux: atomic_write_linux_test.cpp;
// devices and held files on Windows: atomic_write_windows_test.cpp).
TEST_F(AtomicWrite, ReadingAFolderIsRefused) {
  EXPECT_EQ(read_file(machine(), "C:\\Users").error().code, platform::win32::bad_file_type);
}

}  // namespace
}  // namespace orvane::storage
