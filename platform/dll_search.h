#pragma once
// Where the process looks for the DLLs it loads by name. The program sits in a folder its user
// can write (an unzipped download, started at every logon), so a DLL put beside it must never
// be taken for a system one: the Windows entry calls restrict_dll_search first, before anything
// can load a library. The imports the loader resolves before that call are Windows' KnownDLLs,
// which always come from System32; the program's other imports are delay-loaded, so they are
// first loaded after it (docs/windows.md, "DLLs").

#include "platform/error.h"

namespace orvane::platform {

// From now on every DLL this process loads by name (LoadLibrary without search flags, the
// delay-load helper, the libraries' own loads) is looked for in System32 alone: never the
// program's folder, the current folder or PATH (SetDefaultDllDirectories with
// LOAD_LIBRARY_SEARCH_SYSTEM32). Nothing on Linux, whose loader has no such search.
Result<void> restrict_dll_search();

}  // namespace orvane::platform
