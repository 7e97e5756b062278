#pragma once
// The Unicode White_Space property over UTF-8 text: tab, LF, vertical tab, form feed, CR,
// space, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
// Every such character is at most three bytes long, so the trims look only at the ends of the
// text; bytes that are not UTF-8 are never white space and never read past.

#include <cstddef>
#include <string_view>

namespace orvane {

bool is_unicode_white_space(char32_t c);

// The byte length of the white-space character that begins (ends) the text; 0 for none.
std::size_t leading_white_space_length(std::string_view text);
std::size_t trailing_white_space_length(std::string_view text);

std::string_view trim_white_space_end(std::string_view text);
std::string_view trim_white_space(std::string_view text);

}  // namespace orvane
