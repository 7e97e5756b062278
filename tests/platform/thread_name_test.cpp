// Thread names as the system keeps them.
#include "platform/thread_name.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace orvane::platform {
namespace {

// The calling thread's name as the system reports it.
std::string name_of_this_thread() {
#ifdef _WIN32
  using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  // The function is looked up at run time, so the test program still starts on a system whose
  // kernel32 lacks it.
  auto function = reinterpret_cast<GetThreadDescriptionFn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  if (!function) return "(no GetThreadDescription)";
  // The system allocates this text, and the caller must release it with LocalFree.
  PWSTR text = nullptr;
  if (FAILED(function(::GetCurrentThread(), &text)) || !text) return "(failed)";
  std::string out;
  // A length of -1 makes the count include the closing null, so 1 means an empty name. The string
  // is sized one less, and the second call's null lands on the string's own terminator.
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (bytes > 1) {
    out.resize(static_cast<std::size_t>(bytes - 1));
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), bytes, nullptr, nullptr);
  }
  ::LocalFree(text);
  return out;
#else
  char buffer[64] = {};
  if (pthread_getname_np(pthread_self(), buffer, sizeof buffer) != 0) return "(failed)";
  return buffer;
#endif
}

TEST(ThreadName, TheSystemKeepsWhatSystemThreadNameSays) {
  for (const std::string name : {"locale-probe", "history-photoforge", "history-abcdefé"}) {
    std::string seen;
    // A new thread for each name leaves the test runner's own name alone, and the join makes it
    // valid to read seen afterwards.
    std::thread([&] {
      set_current_thread_name(name);
      seen = name_of_this_thread();
    }).join();
    EXPECT_EQ(seen, system_thread_name(name)) << name;
  }
#ifdef _WIN32
  EXPECT_EQ(system_thread_name("history-photoforge"), "history-photoforge");
#else
  // Linux keeps 15 bytes of a name, so these 18 are cut to 15.
  EXPECT_EQ(system_thread_name("history-photoforge"), "history-photofo");
  // The name has 16 bytes, as é takes two. A cut at 15 would split é, so it goes whole and 14
  // bytes remain.
  EXPECT_EQ(system_thread_name("history-abcdefé"), "history-abcdef");
#endif
}

}  // namespace
}  // namespace orvane::platform
