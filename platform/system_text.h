#pragma once
// System texts: the Win32 code of a POSIX error and the user's preferred UI languages. (The
// message of a Win32 code is in error.h.)

#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace orvane::platform {

// The Win32 code for a POSIX errno value (ENOENT -> file_not_found, EACCES -> access_denied,
// ELOOP -> stopped_on_symlink, EEXIST -> file_exists, ...; unknown values -> gen_failure).
std::uint32_t win32_code_from_errno(int errno_value);

// Preferred UI languages as BCP-47 tags ("de-DE", "pt-BR"), most preferred first, without
// duplicates: from LANGUAGE (colon-separated), else LC_ALL, LC_MESSAGES, LANG of the
// machine's environment. "C" and "POSIX" name no language; an empty list when none is set.
std::vector<std::string> preferred_ui_languages(const Machine& machine);

// One POSIX locale name ("pt_BR.UTF-8@euro") as a BCP-47 tag ("pt-BR"); empty for "C",
// "POSIX" or text that is no locale name.
std::string locale_to_language_tag(const std::string& locale);

}  // namespace orvane::platform
