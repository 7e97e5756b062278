/*
 * Splits a Windows command line into its arguments and builds one from a program and arguments.
 * Quoting mirrors the splitter's rule that backslashes are special only before a quote, so a
 * quoted argument splits back into the same text.
 */
#include "platform/command_line.h"

namespace orvane::platform {

namespace {
bool is_blank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

std::vector<std::string> split_command_line(std::string_view line) {
  std::vector<std::string> args;
  std::size_t i = 0;
  const std::size_t n = line.size();
  // The program name: quotes toggle, backslashes are literal.
  {
    std::string program;
    bool quoted = false;
    while (i < n) {
      char c = line[i];
      if (c == '"') {
        quoted = !quoted;
      } else if (!quoted && is_blank(c)) {
        break;
      } else {
        program += c;
      }
      ++i;
    }
    // Added even when the line is empty, so the result has at least one element.
    args.push_back(std::move(program));
  }
  while (true) {
    while (i < n && is_blank(line[i])) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n) {
      char c = line[i];
      if (c == '\\') {
        std::size_t count = 0;
        while (i < n && line[i] == '\\') {
          ++count;
          ++i;
        }
        if (i < n && line[i] == '"') {
          // Three backslashes and a quote give one backslash and a literal quote; two give one
          // backslash, and the quote toggles.
          arg.append(count / 2, '\\');
          if (count % 2 == 1) {
            arg += '"';
            ++i;
          }
          // An even count leaves the quote to the next round, which toggles quoting.
        } else {
          arg.append(count, '\\');
        }
        continue;
      }
      if (c == '"') {
        // Inside quotes a doubled quote is one literal quote, and quoting stays on.
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          arg += '"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      if (!quoted && is_blank(c)) break;
      arg += c;
      ++i;
    }
    args.push_back(std::move(arg));
  }
  return args;
}

std::string quote_argument(std::string_view argument, bool force) {
  bool enclose = force || argument.empty() || argument.find_first_of(" \t") != std::string_view::npos;
  std::string out;
  if (enclose) out += '"';
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
    } else if (c == '"') {
      // The backslashes counted are already written, so one before a quote becomes three: two for
      // itself, one for the quote.
      out.append(backslashes + 1, '\\');
      backslashes = 0;
    } else {
      backslashes = 0;
    }
    out += c;
  }
  if (enclose) {
    // Doubled, since the closing quote would otherwise be read as a literal one.
    out.append(backslashes, '\\');
    out += '"';
  }
  return out;
}

// The program is enclosed without escaping, as the splitter takes its backslashes literally; a
// quote inside it would be lost.
std::string build_command_line(std::string_view program, const std::vector<std::string>& arguments) {
  std::string line = "\"";
  line += program;
  line += '"';
  for (const auto& arg : arguments) {
    line += ' ';
    line += quote_argument(arg);
  }
  return line;
}

}  // namespace orvane::platform
