// The signer catalogue of the simulated machine (see authenticode.h).

#include "platform/authenticode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "native/core/sha256.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/system_text.h"

namespace orvane::platform {

namespace {

constexpr const char* kCatalogueName = "authenticode-catalogue.txt";
constexpr std::uint64_t kCatalogueLimit = 16 * 1024 * 1024;

tl::unexpected<std::string> fail_text(std::string_view text) { return tl::make_unexpected(std::string(text)); }
tl::unexpected<std::string> fail_code(std::uint32_t code) {
  return tl::make_unexpected(authenticode_os_error_text(code));
}

// Keeps a value free of the blanks and line ends that separate fields and lines: "Example Corp"
// becomes Example%20Corp. The percent sign is escaped too, so that unescape gives back the same
// bytes.
std::string escape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that a UTF-8 byte of 0x80 or more passes unchanged; as a negative char it would
  // count as a control character and index outside kHex.
  for (unsigned char c : text) {
    if (c == '%' || c <= 0x20 || c == 0x7F) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Undoes escape. One percent sign without two hex digits after it, as in "%2" or "%zz", fails the
// whole value.
std::optional<std::string> unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must lie inside the text: in "%41" i + 2 is 2, the last index of three.
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

// The file's SHA-256, read by its host path; a failure is its Win32 code.
tl::expected<std::string, std::uint32_t> file_digest(const std::filesystem::path& host) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; the check for a regular
  // file then turns it away.
  const int fd = ::open(host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return tl::make_unexpected(win32_code_from_errno(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int e = errno;
    ::close(fd);
    return tl::make_unexpected(S_ISDIR(st.st_mode) ? win32::access_denied : win32_code_from_errno(e));
  }
  Sha256 hash;
  std::vector<std::uint8_t> buffer(65'536);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Taken before the close, which may overwrite errno.
      const int e = errno;
      ::close(fd);
      return tl::make_unexpected(win32_code_from_errno(e));
    }
    if (n == 0) break;
    hash.update(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)));
  }
  ::close(fd);
  return hash.finish_hex();
}

// Runs of blanks give no empty fields, and only the space separates. The views point into the
// line, so they last no longer than its text.
std::vector<std::string_view> split_blanks(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

}  // namespace

// Hashes the file first, so an error of the file itself is reported before the catalogue is looked
// at.
tl::expected<SignerSubject, std::string> verify_authenticode_signer(const Machine& machine,
                                                                    std::string_view windows_path) {
  auto host = machine.to_host_path(windows_path);
  if (!host) return fail_text(authenticode_texts::invalid_path);
  auto digest = file_digest(*host);
  if (!digest) return fail_code(digest.error());

  auto catalogue = read_owned_file(machine, machine.to_windows_path(machine.root() / kCatalogueName).value_or(""),
                                   kCatalogueLimit);
  if (!catalogue) {
    // A machine without a catalogue has no signed files, which is an answer and not a system
    // error.
    if (catalogue.error().code == win32::file_not_found || catalogue.error().code == win32::path_not_found) {
      return fail_text(authenticode_texts::not_signed);
    }
    return fail_code(catalogue.error().code);
  }
  // The last line for a digest decides, so a later entry replaces an earlier one.
  std::optional<std::optional<SignerSubject>> found;
  // The outer optional says whether a line matched, the inner one whether that line named a
  // signer; the two end in different failure texts.
  std::string_view rest = *catalogue;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const auto line = rest.substr(0, end);
    // The last line may lack its line end.
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    const auto fields = split_blanks(line);
    if (fields.empty() || fields[0] != *digest) continue;
    if (fields.size() == 1) {
      // Assigning nullopt instead would empty the outer optional, and the file would read as not
      // signed.
      found.emplace(std::nullopt);
      continue;
    }
    // A line with another second word is skipped, so an earlier entry for the digest stays in
    // force.
    if (fields[1] != "signer") continue;
    SignerSubject subject;
    for (std::size_t i = 2; i < fields.size(); ++i) {
      // A value that does not unescape leaves its attribute missing, but the line still counts as
      // signed.
      if (fields[i].starts_with("CN=")) subject.common_name = unescape(fields[i].substr(3));
      if (fields[i].starts_with("O=")) subject.organization = unescape(fields[i].substr(2));
    }
    found.emplace(std::move(subject));
  }
  if (!found) return fail_text(authenticode_texts::not_signed);
  if (!*found) return fail_text(authenticode_texts::no_signer);
  return std::move(**found);
}

// Appends without looking for an earlier line, since the last line for a digest decides. The
// digest is written as given and must match the text of file_digest exactly to be found.
tl::expected<void, std::string> add_catalogue_signer(const Machine& machine, std::string_view sha256_hex,
                                                     const std::optional<SignerSubject>& subject) {
  std::string line(sha256_hex);
  if (subject) {
    line += " signer";
    if (subject->common_name) line += " CN=" + escape(*subject->common_name);
    if (subject->organization) line += " O=" + escape(*subject->organization);
  }
  line += '\n';
  const auto path = machine.root() / kCatalogueName;
  // O_APPEND puts each write at the current end of the file, and O_NOFOLLOW refuses a catalogue
  // that is a symbolic link.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return fail_code(win32_code_from_errno(errno));
  std::size_t done = 0;
  // One write may take only part of the line, so the rest is sent from where it stopped.
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      ::close(fd);
      return fail_code(win32_code_from_errno(e));
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return {};
}

}  // namespace orvane::platform
