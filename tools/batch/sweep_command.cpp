#include <ostream>

#include "tools/batch/commands.h"
#include "tools/batch/console.h"
#include "tools/batch/program.h"
#include "tools/batch/progress.h"
#include "tools/batch/run.h"
#include "tools/batch/words.h"

namespace quorvel::batch {
namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// What the sweep did, in the words of the front end.
int Tell(const sweep::SweepOptions& options, const sweep::SweepReport& report, std::ostream& out, std::ostream& err) {
  switch (report.end) {
    case sweep::SweepEnd::Failed:
      Complain(err, report.message);
      return kLogFailed;
    case sweep::SweepEnd::Foreign:
      Complain(err, report.message);
      return kBadInput;
    case sweep::SweepEnd::Interrupted: {
      const std::size_t complete = report.complete + report.runNow;
      Complain(err, "interrupted; " + std::to_string(complete) + " of " + Counted(report.selected, "run") +
                        (complete == 1 ? " is" : " are") + " complete in " + Quoted(options.out) +
                        ", and the same command goes on with the others");
      return kInterrupted;
    }
    case sweep::SweepEnd::Done:
      break;
  }
  if (options.quiet) return 0;
  if (options.runIndex != 0) {
    out << "run " << options.runIndex << " of " << report.total
        << (report.runNow != 0 ? " done: " : " was complete already: ") << report.runFolder << "\n";
    if (report.invalid != 0) out << "it left the model's valid range: its results are not physical\n";
    return 0;
  }
  out << "runs: " << report.total << " in " << Quoted(options.out) << ", " << report.runNow << " run now, "
      << report.complete << " complete already\n"
      << "summary: " << report.summary << "\n"
      << "report: " << report.reportPage << ", the summary, the laws and every run's band diagram on one page\n";
  if (!report.matalonPackter.empty()) {
    out << "Matalon-Packter law: " << report.matalonPackter << ", p = F + G b0/a0 for " << report.matalonPackterGroups
        << (report.matalonPackterGroups == 1 ? " group" : " groups")
        << " of runs at one threshold, InConc and Dc, with its figure in .svg and .png\n";
  }
  if (report.invalid != 0) {
    out << "invalid: " << report.invalid << " of " << Counted(report.total, "run") << " left the model's valid range; "
        << (report.invalid == 1 ? "its" : "their") << " results are not physical (valid false in the summary)\n";
  }
  if (report.threads > 0) {
    out << "wall time: " << report.wall << " s, " << Counted(report.threads, "run") << " at a time\n";
  }
  return 0;
}

}  // namespace

int RunSweep(const sweep::SweepOptions& options, std::ostream& out, std::ostream& err) {
  const bool whole = options.runIndex == 0;
  ProgressBar bar(err, whole && !options.quiet && console::ErrorIsTerminal(), static_cast<long>(options.grid.Size()),
                  "runs done");
  sweep::SweepHooks hooks;
  hooks.interrupted = console::Interrupted;
  hooks.progress = [&bar](std::size_t done, std::size_t) { bar.Show(static_cast<long>(done)); };
  hooks.settled = [&bar] { bar.Done(); };
  return Tell(options, sweep::RunSweep(options, ProgramAndVersion(), Version(), hooks), out, err);
}

}  // namespace quorvel::batch
