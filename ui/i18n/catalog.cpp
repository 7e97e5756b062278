/*
 * Turns catalog text into lookup maps and matches finished English messages against the templates
 * among them. Reader goes through the text line by line, splits a line into its three fields,
 * decodes the escapes and lets the context field choose the map. A "@msg" source with placeholders
 * is also compiled into literal pieces and names, and match_message_template later walks those
 * pieces over a message to cut out the values. Templates are sorted once the last line is read, so
 * that a matcher trying them in order meets the most specific first.
 */
#include "ui/i18n/catalog.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "native/core/log.h"
#include "native/core/utf8.h"
#include "native/core/white_space.h"

namespace orvane::ui::i18n {
namespace {

// The parts are views into `text`, which must outlive them. Empty parts are kept: a line starting
// with a tab gives "" as its first field, and an empty text gives one empty part.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find(separator, start);
    if (end == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// Counts bytes of literal text; placeholder names add nothing.
std::size_t literal_length(const MessageTemplate& tpl) {
  std::size_t total = 0;
  for (const auto& piece : tpl.pieces) total += piece.size();
  return total;
}

// Puts the entry in place; true when it replaced an earlier one.
template <typename Value>
bool put(TextMap<Value>& map, std::string key, Value value) {
  return !map.insert_or_assign(std::move(key), std::move(value)).second;
}

class Reader {
 public:
  TranslationCatalog read(std::string_view text) {
    std::size_t line_number = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
      const auto end = text.find('\n', pos);
      std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
      pos = end == std::string_view::npos ? text.size() : end + 1;
      // Counted before blank and comment lines are skipped, so warnings name the line an editor
      // shows.
      ++line_number;
      if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
      // Leading white space stays: an empty context is a line that begins with a tab.
      line = trim_white_space_end(line);
      if (line.empty() || line.front() == '#') continue;
      read_line(line_number, line);
    }
    // With "Deleted {x}" (8 literal bytes) and "Deleted {n} files" (14), the second comes first;
    // otherwise the broader one would take its messages. Equal lengths keep their file order.
    std::stable_sort(catalog_.templates.begin(), catalog_.templates.end(),
                     [](const MessageTemplate& a, const MessageTemplate& b) { return literal_length(a) > literal_length(b); });
    // The move empties the member, so a Reader serves for one read.
    return std::move(catalog_);
  }

 private:
  void read_line(std::size_t line_number, std::string_view line) {
    const auto fields = split(line, '\t');
    if (fields.size() != 3) {
      log::warn(kCatalogLogTarget, "i18n catalog: line {}: expected 3 tab-separated fields, got {}", line_number,
                fields.size());
      return;
    }
    // Decoding follows the split, so a written "\t" puts a tab into a field without making a
    // fourth one.
    std::string context = unescape_catalog_field(fields[0]);
    std::string source = unescape_catalog_field(fields[1]);
    std::string translation = unescape_catalog_field(fields[2]);
    bool replaced = false;
    if (context.empty()) {
      replaced = put(catalog_.plain, source, std::move(translation));
    } else if (context == "@id") {
      replaced = put(catalog_.by_id, source, std::move(translation));
    } else if (context == "@plural") {
      // Split after decoding, so a '|' can't be escaped inside a form. The parts point into
      // `translation` and are copied into strings before it goes.
      auto parts = split(translation, '|');
      if (parts.size() > 3) {
        log::warn(kCatalogLogTarget, "i18n catalog: line {}: @plural expects 1 to 3 forms separated by '|', got {}",
                  line_number, parts.size());
        // Leaving here keeps an earlier entry for the same source.
        return;
      }
      replaced = put(catalog_.plurals, source, std::vector<std::string>(parts.begin(), parts.end()));
    } else if (context == "@msg") {
      replaced = put_message(line_number, source, std::move(translation));
    } else {
      // The inner map is created by the first entry of its context.
      replaced = put(catalog_.by_context[context], source, std::move(translation));
    }
    if (replaced) log::warn(kCatalogLogTarget, "i18n catalog: line {}: duplicate key {} {}", line_number, context, source);
  }

  bool put_message(std::size_t line_number, const std::string& source, std::string translation) {
    // A later line replaces the earlier template of the same source too.
    for (std::size_t i = 0; i < template_sources_.size(); ++i) {
      // Both vectors share their indexes, so they are erased and appended to together. The old
      // template goes even if the new one fails to compile, so no stale translation stays behind.
      if (template_sources_[i] != source) continue;
      template_sources_.erase(template_sources_.begin() + static_cast<std::ptrdiff_t>(i));
      catalog_.templates.erase(catalog_.templates.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
    if (source.find('{') != std::string::npos) {
      // `translation` is copied here because the exact-message entry below still needs it, and
      // that entry is stored even when no template can be made.
      if (auto tpl = compile_message_template(source, translation)) {
        catalog_.templates.push_back(std::move(*tpl));
        template_sources_.push_back(source);
      } else {
        log::warn(kCatalogLogTarget, "i18n catalog: line {}: @msg template can't be matched: {}", line_number, source);
      }
    }
    return put(catalog_.messages, source, std::move(translation));
  }

  TranslationCatalog catalog_;
  std::vector<std::string> template_sources_;  // beside catalog_.templates until the sort
};

}  // namespace

TranslationCatalog parse_catalog(std::string_view text) { return Reader().read(text); }

std::string unescape_catalog_field(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    const char c = field[i];
    // A backslash at the very end has nothing to escape and is kept.
    if (c != '\\' || i + 1 == field.size()) {
      out += c;
      continue;
    }
    const char next = field[i + 1];
    if (next == 'n') {
      out += '\n';
    } else if (next == 't') {
      out += '\t';
    } else if (next == '\\') {
      out += '\\';
    } else {
      out += c;
      out += next;
    }
    // Skips the escaped character, so two backslashes followed by 'n' give a backslash and an 'n',
    // not a line feed.
    ++i;
  }
  return out;
}

// "Copied {n} of {total}" gives the pieces "Copied ", " of " and "" and the names n and total. The
// empty last piece is kept, so there is one more piece than names.
std::optional<MessageTemplate> compile_message_template(std::string_view source, std::string translation) {
  MessageTemplate tpl;
  std::size_t pos = 0;
  while (true) {
    const auto open = source.find('{', pos);
    if (open == std::string_view::npos) {
      tpl.pieces.emplace_back(source.substr(pos));
      break;
    }
    const auto close = source.find('}', open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    tpl.pieces.emplace_back(source.substr(pos, open - pos));
    tpl.names.emplace_back(source.substr(open + 1, close - open - 1));
    pos = close + 1;
  }
  // Without text between two placeholders nothing tells where the first value ends. The outer
  // pieces may be empty.
  for (std::size_t i = 1; i + 1 < tpl.pieces.size(); ++i) {
    if (tpl.pieces[i].empty()) return std::nullopt;
  }
  tpl.translation = std::move(translation);
  return tpl;
}

// The captures are views into `message`, in the order of the template's names. "Copied 3 of 10"
// against "Copied {n} of {total}" gives "3" and "10".
std::optional<std::vector<std::string_view>> match_message_template(const MessageTemplate& tpl,
                                                                    std::string_view message) {
  if (tpl.pieces.size() < 2 || !message.starts_with(tpl.pieces.front())) return std::nullopt;
  std::string_view rest = message.substr(tpl.pieces.front().size());
  std::vector<std::string_view> captures;
  for (std::size_t k = 1; k < tpl.pieces.size(); ++k) {
    const std::string_view piece = tpl.pieces[k];
    if (k + 1 == tpl.pieces.size()) {
      // `<=` also refuses a rest that is just the last piece, which would leave the value empty.
      if (rest.size() <= piece.size() || !rest.ends_with(piece)) return std::nullopt;
      captures.push_back(rest.substr(0, rest.size() - piece.size()));
      break;
    }
    if (rest.empty()) return std::nullopt;
    // The capture holds at least one whole character; a byte that starts none counts as one.
    const auto first = decode_utf8(rest, 0);
    const std::size_t from = first ? first->length : 1;
    // Searching past the first character lets a value begin with the separator: with piece "-",
    // the rest "--5" gives "-" and leaves "5". The first hit is final, with no second try further
    // on.
    const auto at = rest.find(piece, from);
    if (at == std::string_view::npos) return std::nullopt;
    captures.push_back(rest.substr(0, at));
    rest = rest.substr(at + piece.size());
  }
  return captures;
}

}  // namespace orvane::ui::i18n
