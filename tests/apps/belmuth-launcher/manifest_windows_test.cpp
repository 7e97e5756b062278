// orvane.exe's application manifest as Windows reads it: the loader makes an activation
// context of it before the program's first line (one it cannot read stops the program with
// "the side-by-side configuration is incorrect"), and the settings, the compatibility and the
// assemblies of that context are what the program is run with.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "tests/support/wide_text_windows.h"

namespace orvane::launcher {
namespace {

using test::wide;

std::string narrow(std::wstring_view text) {
  std::string out;
  for (wchar_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

class ProgramManifest : public ::testing::Test {
 protected:
  void SetUp() override {
    ACTCTXW request{};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = program_.c_str();
    request.lpResourceName = MAKEINTRESOURCEW(1);  // the manifest the loader reads for a program
    context_ = ::CreateActCtxW(&request);
    ASSERT_NE(context_, INVALID_HANDLE_VALUE) << "no activation context from " << ORVANE_SHIPPED_BINARY << "'s manifest: error "
                                              << ::GetLastError();
  }
  void TearDown() override {
    if (context_ != INVALID_HANDLE_VALUE) ::ReleaseActCtx(context_);
  }

  // A <windowsSettings> value, or what went wrong.
  std::string setting(const wchar_t* schema, const wchar_t* name) const {
    wchar_t value[64] = {};
    SIZE_T written = 0;
    if (!::QueryActCtxSettingsW(0, context_, schema, name, value, 64, &written))
      return "(none: error " + std::to_string(::GetLastError()) + ")";
    return narrow(value);
  }

  // The context's information of one class, in a buffer as large as it asks for.
  std::vector<unsigned char> query(ULONG info_class, void* subject = nullptr) const {
    SIZE_T needed = 0;
    (void)::QueryActCtxW(0, context_, subject, info_class, nullptr, 0, &needed);
    std::vector<unsigned char> buffer(needed);
    if (needed == 0 || !::QueryActCtxW(0, context_, subject, info_class, buffer.data(), buffer.size(), &needed))
      buffer.clear();
    return buffer;
  }

  std::wstring program_ = wide(ORVANE_SHIPPED_BINARY);
  HANDLE context_ = INVALID_HANDLE_VALUE;
};

// Drawn at each monitor's scale (the older system-aware form where Windows predates it), and
// long paths where the machine allows them.
TEST_F(ProgramManifest, AsksForPerMonitorScaleAndLongPaths) {
  const wchar_t* windows_2016 = L"http://schemas.microsoft.com/SMI/2016/WindowsSettings";
  const wchar_t* windows_2005 = L"http://schemas.microsoft.com/SMI/2005/WindowsSettings";
  EXPECT_EQ(setting(windows_2016, L"dpiAwareness"), "PerMonitorV2");
  EXPECT_EQ(setting(windows_2005, L"dpiAware"), "true");
  EXPECT_EQ(setting(windows_2016, L"longPathAware"), "true");
}

// The compatibility elements as Windows 10 1903 and later lay them out (a version tested
// follows each; mingw-w64's header still has the earlier layout, without it).
struct CompatibilityElement {
  GUID id;
  ACTCTX_COMPATIBILITY_ELEMENT_TYPE type;
  ULONGLONG max_version_tested;
};
struct CompatibilityInformation {
  DWORD count;
  CompatibilityElement elements[1];
};

TEST_F(ProgramManifest, NamesWindows10AsItsSystem) {
  const auto info = query(CompatibilityInformationInActivationContext);
  ASSERT_GE(info.size(), sizeof(DWORD));
  const auto* compatibility = reinterpret_cast<const CompatibilityInformation*>(info.data());
  ASSERT_EQ(info.size(), offsetof(CompatibilityInformation, elements) + compatibility->count * sizeof(CompatibilityElement))
      << "not the layout of Windows 10 1903: " << compatibility->count << " elements in " << info.size() << " bytes";
  // {8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}: Windows 10 and 11.
  const GUID windows10{0x8e0f7a12, 0xbfb3, 0x4fe8, {0xb9, 0xa5, 0x48, 0xfd, 0x50, 0xa1, 0x5a, 0x9a}};
  std::vector<GUID> systems;
  for (DWORD i = 0; i < compatibility->count; ++i) {
    if (compatibility->elements[i].type == ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS)
      systems.push_back(compatibility->elements[i].id);
  }
  ASSERT_EQ(systems.size(), 1u);
  EXPECT_TRUE(::IsEqualGUID(systems[0], windows10));
}

// The system dialogs draw with the common controls of today (version 6), which the context
// binds when the manifest names them.
TEST_F(ProgramManifest, BindsCommonControls6) {
  const auto detail = query(ActivationContextDetailedInformation);
  ASSERT_GE(detail.size(), sizeof(ACTIVATION_CONTEXT_DETAILED_INFORMATION));
  const auto* context = reinterpret_cast<const ACTIVATION_CONTEXT_DETAILED_INFORMATION*>(detail.data());
  std::vector<std::string> assemblies;
  for (DWORD index = 1; index <= context->ulAssemblyCount; ++index) {
    const auto info = query(AssemblyDetailedInformationInActivationContext, &index);
    if (info.empty()) continue;
    const auto* assembly = reinterpret_cast<const ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION*>(info.data());
    if (assembly->lpAssemblyEncodedAssemblyIdentity)
      assemblies.push_back(narrow(assembly->lpAssemblyEncodedAssemblyIdentity));
  }
  bool controls = false;
  for (const auto& identity : assemblies) {
    controls = controls || (identity.find("Microsoft.Windows.Common-Controls") != std::string::npos &&
                            identity.find("version=\"6.") != std::string::npos);
  }
  std::string listed;
  for (const auto& identity : assemblies) listed += "\n  " + identity;
  EXPECT_TRUE(controls) << "the context's assemblies:" << listed;
}

}  // namespace
}  // namespace orvane::launcher
