// UTF-8 to the UTF-16 text Win32's wide functions take, for the Windows tests.
#pragma once

#include <string>

namespace orvane::test {

std::wstring wide(const std::string& text);

}  // namespace orvane::test
