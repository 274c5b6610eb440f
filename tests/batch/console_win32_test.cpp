#include <windows.h>

#include <gtest/gtest.h>

#include "tools/batch/console.h"

namespace quorvel::batch {
namespace {

// A console of the test's own, in an ANSI code page as cmd.exe starts in,
// with standard output on it while the test runs.
class OwnConsole {
 public:
  OwnConsole() {
    ::FreeConsole();
    if (!::AllocConsole()) return;
    _console = ::CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  }
  ~OwnConsole() {
    if (_console != INVALID_HANDLE_VALUE) ::CloseHandle(_console);
    ::FreeConsole();
  }
  OwnConsole(const OwnConsole&) = delete;
  OwnConsole& operator=(const OwnConsole&) = delete;

  bool Made() const { return _console != INVALID_HANDLE_VALUE; }
  HANDLE Handle() const { return _console; }

 private:
  HANDLE _console = INVALID_HANDLE_VALUE;
};

// The console shows UTF-8 from then on (±, ², θ instead of mojibake); output
// to a pipe or a file, with no console of its own, leaves the page alone.
TEST(ConsoleWin32, AConsoleShowsUtf8) {
  OwnConsole console;
  if (!console.Made()) GTEST_SKIP() << "no console can be made here (error " << ::GetLastError() << ")";
  ASSERT_TRUE(::SetConsoleOutputCP(850));
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);

  HANDLE read = nullptr;
  HANDLE write = nullptr;
  ASSERT_TRUE(::CreatePipe(&read, &write, nullptr, 0));
  ::SetStdHandle(STD_OUTPUT_HANDLE, write);
  ::SetStdHandle(STD_ERROR_HANDLE, write);
  console::ShowUtf8();
  EXPECT_EQ(::GetConsoleOutputCP(), 850u) << "changed for output to a pipe";

  ::SetStdHandle(STD_OUTPUT_HANDLE, console.Handle());
  console::ShowUtf8();
  EXPECT_EQ(::GetConsoleOutputCP(), static_cast<UINT>(CP_UTF8));

  ::SetStdHandle(STD_OUTPUT_HANDLE, output);
  ::SetStdHandle(STD_ERROR_HANDLE, error);
  ::CloseHandle(read);
  ::CloseHandle(write);
}

}  // namespace
}  // namespace quorvel::batch
