#pragma once
// The translation catalog of one language and its reader. A catalog is UTF-8 text, one entry
// per line: context, English source and translation separated by tabs. The English text is
// the key; the context says which map the entry goes to.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvane::ui::i18n {

inline constexpr std::string_view kCatalogLogTarget = "belmuth_launcher_ui::i18n::catalog";

// Hash maps keyed by exact bytes that are probed with a string_view (no key is built).
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
template <typename Value>
using TextMap = std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;

// A "@msg" source with "{name}" placeholders, matched against finished English messages.
struct MessageTemplate {
  std::vector<std::string> pieces;  // the literals around the placeholders: names.size() + 1
  std::vector<std::string> names;   // in order of appearance; a name may repeat
  std::string translation;          // with "{name}" placeholders
  bool operator==(const MessageTemplate&) const = default;
};

struct TranslationCatalog {
  std::vector<MessageTemplate> templates;  // the longest literal text first
  TextMap<std::string> plain;                        // context ""
  TextMap<TextMap<std::string>> by_context;          // "month", "column", "filter", an app id, ...
  TextMap<std::string> by_id;                        // "@id": command ids; kept, read by nothing
  TextMap<std::vector<std::string>> plurals;         // "@plural": "one|other" -> 1 to 3 forms
  TextMap<std::string> messages;                     // "@msg": exact messages and templates
  bool operator==(const TranslationCatalog&) const = default;
};

// Reads a whole catalog. Bad lines are dropped with a warning naming their physical line
// number; nothing else can fail, whatever the bytes.
TranslationCatalog parse_catalog(std::string_view text);

// "\n" -> line feed, "\t" -> tab, "\\" -> backslash; any other backslash stays as written.
std::string unescape_catalog_field(std::string_view field);

// The template of a "@msg" source that holds "{": none when a "{" is never closed or two
// placeholders touch.
std::optional<MessageTemplate> compile_message_template(std::string_view source, std::string translation);

// The captured values when the message has the template's shape: it starts with the first
// piece, every inner placeholder takes the shortest text (at least one character) up to the
// next piece, and the last one takes a non-empty rest that ends with the last piece.
std::optional<std::vector<std::string_view>> match_message_template(const MessageTemplate& tpl,
                                                                    std::string_view message);

}  // namespace orvane::ui::i18n
