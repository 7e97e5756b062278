// The machine's part that both systems share: the Windows environment of a simulated drive C:.
#include "platform/machine_shared.h"

#include <iterator>

namespace orvane::platform {

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::optional<std::string> own_environment_value(std::string_view key, const std::string& user_name) {
  const std::string c = "C:";
  const std::string profile = c + "\\Users\\" + user_name;
  static const char* const kNames[] = {
      "PROGRAMFILES", "PROGRAMW6432", "PROGRAMFILES(X86)", "COMMONPROGRAMFILES", "SYSTEMROOT", "WINDIR",
      "SYSTEMDRIVE", "USERPROFILE", "HOMEDRIVE", "HOMEPATH", "LOCALAPPDATA", "APPDATA", "TEMP", "TMP",
      "USERNAME", "PROGRAMDATA", "ALLUSERSPROFILE", "PUBLIC", "PROCESSOR_ARCHITECTURE", "OS", "COMSPEC"};
  const std::string values[] = {c + "\\Program Files",
                                c + "\\Program Files",
                                c + "\\Program Files (x86)",
                                c + "\\Program Files\\Common Files",
                                c + "\\Windows",
                                c + "\\Windows",
                                c,
                                profile,
                                c,
                                "\\Users\\" + user_name,
                                profile + "\\AppData\\Local",
                                profile + "\\AppData\\Roaming",
                                profile + "\\AppData\\Local\\Temp",
                                profile + "\\AppData\\Local\\Temp",
                                user_name,
                                c + "\\ProgramData",
                                c + "\\ProgramData",
                                c + "\\Users\\Public",
                                "AMD64",
                                "Windows_NT",
                                c + "\\Windows\\System32\\cmd.exe"};
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    if (key == kNames[i]) return values[i];
  }
  return std::nullopt;
}

}  // namespace orvane::platform
