/*
 * Collects locale names from the environment, then turns them into language tags in the same
 * order, dropping names that give no tag and tags already listed.
 */
#include "platform/system_text.h"

#include <string>
#include <string_view>

namespace orvane::platform {

std::vector<std::string> preferred_ui_languages(const Machine& machine) {
  std::vector<std::string> names;
  if (auto language = machine.environment_variable("LANGUAGE"); language && !language->empty()) {
    std::string_view list = *language;
    std::size_t start = 0;
    while (start <= list.size()) {
      auto end = list.find(':', start);
      if (end == std::string_view::npos) end = list.size();
      names.emplace_back(list.substr(start, end - start));
      start = end + 1;
    }
  } else {
    // The first variable that is not empty decides alone: LC_ALL=C with LANG=de_DE gives an empty
    // list, because the search stops before the name is converted.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      auto value = machine.environment_variable(variable);
      if (value && !value->empty()) {
        names.push_back(*value);
        break;
      }
    }
  }
  std::vector<std::string> tags;
  for (const auto& name : names) {
    auto tag = locale_to_language_tag(name);
    // This also drops the empty names that "de::en" or a trailing colon leaves in the list.
    if (tag.empty()) continue;
    bool seen = false;
    for (const auto& t : tags) seen = seen || t == tag;
    if (!seen) tags.push_back(tag);
  }
  return tags;
}

}  // namespace orvane::platform
