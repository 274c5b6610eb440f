#pragma once

// The console edge of quorvel-batch: one implementation per platform.
namespace quorvel::batch::console {

// From here on, a console shows the program's UTF-8 text (±, ², θ) as such;
// the console's own setting comes back when the program ends.
void ShowUtf8();

// Whether standard error is a terminal, where a progress bar makes sense.
bool ErrorIsTerminal();

// From here on, Ctrl-C (and on POSIX also SIGTERM and SIGHUP) only raises a
// flag, and ends the waits of the files on pipes and terminals
// (InterruptWaits).
void CatchInterrupt();
bool Interrupted();

// From here on, a write beyond the file size limit or to a closed pipe fails
// with an error, for the program to report, instead of ending it.
void FailWritesQuietly();

}  // namespace quorvel::batch::console
