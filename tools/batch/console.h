#pragma once

// The console edge of quorvel-batch: one implementation per platform.
namespace quorvel::batch::console {

// Whether standard error is a terminal, where a progress bar makes sense.
bool ErrorIsTerminal();

// From here on, Ctrl-C (and on POSIX also SIGTERM) only raises a flag.
void CatchInterrupt();
bool Interrupted();

}  // namespace quorvel::batch::console
