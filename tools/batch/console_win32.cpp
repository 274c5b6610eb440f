#include <windows.h>

#include <io.h>

#include <atomic>
#include <cstdio>

#include "tools/batch/console.h"

namespace quorvel::batch::console {
namespace {

std::atomic<bool> interrupted{false};

// Runs on a thread of the system's; the main loop notices the flag.
BOOL WINAPI OnControl(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    interrupted = true;
    return TRUE;
  }
  return FALSE;
}

}  // namespace

bool ErrorIsTerminal() { return ::_isatty(::_fileno(stderr)) != 0; }

void CatchInterrupt() { ::SetConsoleCtrlHandler(OnControl, TRUE); }

void FailWritesQuietly() {}  // a failed write sends Windows programs no signal

bool Interrupted() { return interrupted; }

}  // namespace quorvel::batch::console
