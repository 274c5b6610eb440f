#include "tools/batch/run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "model/elapsed.h"
#include "threads/dummy.h"
#include "tools/analysis/onsets.h"
#include "tools/analysis/report.h"
#include "tools/batch/console.h"
#include "tools/batch/program.h"
#include "tools/batch/progress.h"
#include "tools/batch/results.h"
#include "tools/batch/words.h"

namespace quorvel::batch {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kTick = std::chrono::milliseconds(50);

std::string Elapsed(double time) {
  char text[64];
  FormatElapsed(text, sizeof text, time);
  return text;
}

std::string Title(const RunOptions& options, double time) {
  char text[200];
  std::snprintf(text, sizeof text, "%s threshold, InConc %g, OutConc %g, Dc %g m²/s, %s simulated",
                VariantName(options.threshold), options.inConc, options.outConc, options.dc, Elapsed(time).c_str());
  return text;
}

// The analysis of the log the run has just written, and the result files.
Result<> WriteResults(const RunOptions& options, ResultFiles& files, const ConcData& snapshot, std::ostream& out) {
  const Result<std::vector<analysis::Onset>> onsets = analysis::ReadOnsetLog(options.log);
  if (!onsets) return onsets.Failed();
  const analysis::BandPattern pattern = analysis::GroupBands(onsets.Value());
  const analysis::Laws laws = analysis::FindLaws(pattern, options.fitFrom);
  if (Result<> written = files.Write(pattern, laws, &snapshot, Title(options, snapshot.time)); !written) {
    return written;
  }
  if (options.results.Analysed() && !options.quiet) out << analysis::Summary(pattern, laws);
  return {};
}

template <class Threshold>
int RunWith(const RunOptions& options, std::ostream& out, std::ostream& err) {
  auto sh = std::make_unique<SharedObject>();
  sh->SetStartParameters(options);

  ResultFiles files(options.results);
  if (Result<> opened = files.Open(); !opened) {
    Complain(err, opened.Error());
    return kLogFailed;
  }

  const auto started = Clock::now();
  auto worker = std::make_unique<DummyThread<Threshold>>(*sh, options.log.c_str());
  if (!worker->Log().Created()) {
    const LogStatus status = worker->Log().Status();  // nothing writes to a log that was not created
    worker.reset();
    Complain(err, LogFaultText(options.log, status));
    return kLogFailed;
  }

  ProgressBar bar(err, !options.quiet && console::ErrorIsTerminal(), std::lround(std::ceil(options.timelimit / 3600.0)),
                  "h");
  double time = 0.0;
  bool finished = false;
  std::optional<Violation> violation;
  for (;;) {
    std::this_thread::sleep_for(kTick);
    {
      Lock lock(*sh);
      sh->message = SharedObject::kSnapshot;
      time = sh->cdata.time;
      finished = sh->finished;
      violation = sh->violation;
    }
    bar.Show(std::lround(time / 3600.0), Elapsed(time));
    if (violation) {
      // What the run logs from here on is no result of the model.
      worker->Kill();
      const LogStatus status = worker->Log().Status();
      worker.reset();
      bar.Done();
      Complain(err, "the run left the model's valid range " + ViolationText(*violation) +
                        "; its results are not physical. It was stopped; the " + Counted(status.lines, "line") +
                        " written until then " + (status.lines == 1 ? "is" : "are") + " in \"" + options.log + "\"");
      return kLeftValidRange;
    }
    if (finished) break;
    // A log that takes no more lines cannot become the run's result.
    if (worker->Log().Failed()) break;
    if (console::Interrupted()) {
      worker->Kill();
      const LogStatus status = worker->Log().Status();
      worker.reset();  // closes the log
      bar.Done();
      Complain(err, "interrupted at " + Elapsed(time) + " of simulated time; the " + Counted(status.lines, "line") +
                        " written so far " + (status.lines == 1 ? "is" : "are") + " in \"" + options.log + "\"");
      return kInterrupted;
    }
  }
  bar.Done();

  worker->Kill();  // at once if the run has finished
  const LogStatus status = worker->Log().Status();
  worker.reset();
  const double wall = std::chrono::duration<double>(Clock::now() - started).count();

  if (status.fault != LogFault::None) {
    Complain(err, LogFaultText(options.log, status) +
                      (finished ? "" : "; the run was stopped at " + Elapsed(time) + " of simulated time"));
    return kLogFailed;
  }
  if (!options.quiet) {
    const double steps = std::round(time / kTimeStep);
    out << "log lines written: " << status.lines << " (" << options.log << ")\n"
        << "simulated time:    " << Elapsed(time) << " (" << time << " s)\n"
        << "wall time:         " << wall << " s\n"
        << "steps per second:  " << std::lround(steps / wall) << " (" << FastestStepKernel().name << " step)\n";
  }
  if (options.results.Any()) {
    // The worker has ended: the record is no longer shared.
    if (Result<> written = WriteResults(options, files, sh->cdata, out); !written) {
      Complain(err, written.Error());
      return kLogFailed;
    }
  }
  return 0;
}

}  // namespace

int RunSimulation(const RunOptions& options, std::ostream& out, std::ostream& err) {
  if (Result<> distinct = CheckDistinct({{"--log", &options.log},
                                         {"--bands", &options.results.bands},
                                         {"--profiles", &options.results.profiles},
                                         {"--figure", &options.results.figure},
                                         {"--laws", &options.results.laws}});
      !distinct) {
    Complain(err, distinct.Error());
    return kBadInput;
  }
  return WithThreshold(options.threshold,
                       [&](auto threshold) { return RunWith<decltype(threshold)>(options, out, err); });
}

}  // namespace quorvel::batch
