#include "tools/batch/run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "model/elapsed.h"
#include "threads/dummy.h"
#include "tools/analysis/onsets.h"
#include "tools/analysis/report.h"
#include "tools/batch/console.h"
#include "tools/batch/progress.h"
#include "tools/batch/results.h"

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
bool WriteResults(const RunOptions& options, ResultFiles& files, const ConcData& snapshot, std::ostream& out,
                  std::string& error) {
  std::vector<analysis::Onset> onsets;
  if (!analysis::ReadOnsetLog(options.log, onsets, error)) return false;
  const analysis::BandPattern pattern = analysis::GroupBands(onsets);
  const analysis::Laws laws = analysis::FindLaws(pattern);
  if (!files.Write(pattern, laws, &snapshot, Title(options, snapshot.time), error)) return false;
  const bool analysed = !options.results.bands.empty() || !options.results.figure.empty();
  if (analysed && !options.quiet) out << analysis::Summary(pattern, laws);
  return true;
}

template <class Threshold>
int RunWith(const RunOptions& options, std::ostream& out, std::ostream& err) {
  auto sh = std::make_unique<SharedObject>();
  sh->InConc = options.inConc;
  sh->OutConc = options.outConc;
  sh->Dc = options.dc;
  sh->timelimit = options.timelimit;

  ResultFiles files(options.results);
  std::string problem;
  if (!files.Open(problem)) {
    err << "quorvel-batch: " << problem << "\n";
    return kLogFailed;
  }

  const auto started = Clock::now();
  auto worker = std::make_unique<DummyThread<Threshold>>(*sh, options.log.c_str());
  if (!worker->Log().Created()) {
    const LogStatus status = worker->Log().Status();  // nothing writes to a log that was not created
    worker.reset();
    err << "quorvel-batch: " << LogFaultText(options.log, status) << "\n";
    return kLogFailed;
  }

  ProgressBar bar(err, !options.quiet && console::ErrorIsTerminal(), std::lround(std::ceil(options.timelimit / 3600.0)),
                  "h");
  double time = 0.0;
  for (;;) {
    std::this_thread::sleep_for(kTick);
    bool finished = false;
    {
      Lock lock(*sh);
      sh->message = SharedObject::kSnapshot;
      time = sh->cdata.time;
      finished = sh->finished;
    }
    bar.Show(std::lround(time / 3600.0), Elapsed(time));
    if (finished) break;
    if (console::Interrupted()) {
      worker->Kill();
      const LogStatus status = worker->Log().Status();
      worker.reset();  // closes the log
      bar.Done();
      err << "quorvel-batch: interrupted at " << Elapsed(time) << " of simulated time; the " << status.lines
          << " lines written so far are in \"" << options.log << "\"\n";
      return kInterrupted;
    }
  }
  bar.Done();

  worker->Kill();  // the run has finished: returns at once
  const LogStatus status = worker->Log().Status();
  worker.reset();
  const double wall = std::chrono::duration<double>(Clock::now() - started).count();

  if (status.fault != LogFault::None) {
    err << "quorvel-batch: " << LogFaultText(options.log, status) << "\n";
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
    if (!WriteResults(options, files, sh->cdata, out, problem)) {
      err << "quorvel-batch: " << problem << "\n";
      return kLogFailed;
    }
  }
  return 0;
}

}  // namespace

int RunSimulation(const RunOptions& options, std::ostream& out, std::ostream& err) {
  if (options.threshold == Variant::Classic) return RunWith<ClassicThreshold>(options, out, err);
  return RunWith<TimeThreshold>(options, out, err);
}

}  // namespace quorvel::batch
