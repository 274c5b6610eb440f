#include <unistd.h>

#include <csignal>

#include "model/logfile.h"
#include "tools/batch/console.h"

namespace quorvel::batch::console {
namespace {

volatile std::sig_atomic_t interrupted = 0;

// A read or write that waits on a pipe or a terminal ends too, on whichever
// thread it waits.
extern "C" void OnSignal(int) {
  interrupted = 1;
  InterruptWaits();
}

}  // namespace

void ShowUtf8() {}  // a terminal takes the bytes as the locale says, UTF-8 on any system of today

bool ErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void CatchInterrupt() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // the log's writes are not cut short
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);  // the terminal went away: stop as cleanly as after Ctrl-C
}

// A write beyond the file size limit, or to a pipe nobody reads any more,
// fails like any other write (EFBIG, EPIPE) and is reported as such, instead
// of ending the program with its partial files behind.
void FailWritesQuietly() {
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
}

bool Interrupted() { return interrupted != 0; }

}  // namespace quorvel::batch::console
