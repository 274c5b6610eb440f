#include <windows.h>

#include <io.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "model/logfile.h"
#include "tools/batch/console.h"

namespace quorvel::batch::console {
namespace {

std::atomic<bool> interrupted{false};

// Runs on a thread of the system's; the main loop notices the flag.
BOOL WINAPI OnControl(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    interrupted = true;
    InterruptWaits();
    return TRUE;
  }
  return FALSE;
}

UINT consolePage = 0;  // the console's code page before ShowUtf8, 0 when it was left alone

void RestoreConsolePage() { ::SetConsoleOutputCP(consolePage); }

bool IsConsole(DWORD which) {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(which), &mode) != 0;
}

}  // namespace

// The console shows text in its code page, an ANSI one such as 850 unless
// told: the program's UTF-8 would show as mojibake. Only a console is told;
// what goes to a file or a pipe is the same bytes either way.
void ShowUtf8() {
  if (consolePage != 0 || (!IsConsole(STD_OUTPUT_HANDLE) && !IsConsole(STD_ERROR_HANDLE))) return;
  const UINT page = ::GetConsoleOutputCP();
  if (page == CP_UTF8 || !::SetConsoleOutputCP(CP_UTF8)) return;
  consolePage = page;
  std::atexit(RestoreConsolePage);
}

bool ErrorIsTerminal() { return ::_isatty(::_fileno(stderr)) != 0; }

void CatchInterrupt() { ::SetConsoleCtrlHandler(OnControl, TRUE); }

void FailWritesQuietly() {}  // a failed write sends Windows programs no signal

bool Interrupted() { return interrupted; }

}  // namespace quorvel::batch::console
