#pragma once
// UTF-8 checks and repairs for texts that come from outside (files, the environment).

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::launcher::utf8 {

// Decodes one sequence at `pos`; answers its length, 0 when it is not valid UTF-8.
std::size_t decode(std::string_view s, std::size_t pos, char32_t& code_point);
void append(std::string& out, char32_t code_point);
bool is_valid(std::string_view bytes);
// Every invalid sequence becomes U+FFFD.
std::string lossy(std::string_view bytes);
// `bytes` without a sequence cut short at its end (after reading only a file's beginning).
std::string_view drop_cut_tail(std::string_view bytes);

}  // namespace orvane::launcher::utf8
