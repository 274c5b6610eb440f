#include <ostream>

#include "tools/batch/commands.h"
#include "tools/batch/console.h"
#include "tools/batch/progress.h"
#include "tools/batch/run.h"

namespace quorvel::batch {

int RunSweep(const sweep::SweepOptions& options, std::ostream& out, std::ostream& err) {
  const bool whole = options.runIndex == 0;
  ProgressBar bar(err, whole && !options.quiet && console::ErrorIsTerminal(), static_cast<long>(options.grid.Size()),
                  "runs done");
  sweep::SweepHooks hooks;
  hooks.interrupted = console::Interrupted;
  hooks.progress = [&bar](std::size_t done, std::size_t) { bar.Show(static_cast<long>(done)); };
  hooks.settled = [&bar] { bar.Done(); };
  switch (sweep::RunSweep(options, std::string("quorvel-batch ") + QUORVEL_VERSION, hooks, out, err)) {
    case sweep::SweepEnd::Done:
      return 0;
    case sweep::SweepEnd::Foreign:
      return kBadInput;
    case sweep::SweepEnd::Interrupted:
      return kInterrupted;
    case sweep::SweepEnd::Failed:
      break;
  }
  return kLogFailed;
}

}  // namespace quorvel::batch
