#include "tools/batch/run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "model/elapsed.h"
#include "threads/dummy.h"
#include "tools/batch/console.h"

namespace quorvel::batch {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kTick = std::chrono::milliseconds(50);

std::string Elapsed(double time) {
  char text[64];
  FormatElapsed(text, sizeof text, time);
  return text;
}

std::string SystemReason(long error) {
  char reason[256];
  DescribeSystemError(error, reason, sizeof reason);
  return reason;
}

// Simulated hours on one line of a terminal, redrawn in place.
class ProgressBar {
 public:
  ProgressBar(std::ostream& err, bool enabled, double timelimit)
      : _err(err), _enabled(enabled), _hours(static_cast<long>(std::ceil(timelimit / 3600.0))) {}

  void Show(double time) {
    if (!_enabled) return;
    const long hours = std::lround(time / 3600.0);
    const int filled = _hours > 0 ? static_cast<int>(kWidth * std::min(hours, _hours) / _hours) : kWidth;
    const std::string text = "[" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "] " +
                             std::to_string(hours) + "/" + std::to_string(_hours) + " h  " + Elapsed(time);
    if (text == _shown) return;
    _err << '\r' << text << "   " << std::flush;
    _shown = text;
  }

  void Done() {
    if (_enabled && !_shown.empty()) _err << '\n' << std::flush;
  }

 private:
  static constexpr int kWidth = 40;
  std::ostream& _err;
  bool _enabled;
  long _hours;
  std::string _shown;
};

template <class Threshold>
int RunWith(const RunOptions& options, std::ostream& out, std::ostream& err) {
  auto sh = std::make_unique<SharedObject>();
  sh->InConc = options.inConc;
  sh->OutConc = options.outConc;
  sh->Dc = options.dc;
  sh->timelimit = options.timelimit;

  const auto started = Clock::now();
  auto worker = std::make_unique<DummyThread<Threshold>>(*sh, options.log.c_str());
  if (!worker->Log().Created()) {
    const long error = worker->Log().CreateError();
    worker.reset();
    err << "quorvel-batch: cannot create the log \"" << options.log << "\": " << SystemReason(error) << "\n";
    return kLogFailed;
  }

  ProgressBar bar(err, !options.quiet && console::ErrorIsTerminal(), options.timelimit);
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
    bar.Show(time);
  }
  bar.Show(time);
  bar.Done();

  worker->Kill();  // the run has finished: returns at once
  const LogStatus status = worker->Log().Status();
  worker.reset();
  const double wall = std::chrono::duration<double>(Clock::now() - started).count();

  if (status.fault != LogFault::None) {
    err << "quorvel-batch: writing the log \"" << options.log << "\" failed after " << status.lines
        << " lines: " << SystemReason(status.error) << "\n";
    return kLogFailed;
  }
  if (!options.quiet) {
    const double steps = std::round(time / 2.5);
    out << "log lines written: " << status.lines << " (" << options.log << ")\n"
        << "simulated time:    " << Elapsed(time) << " (" << time << " s)\n"
        << "wall time:         " << wall << " s\n"
        << "steps per second:  " << std::lround(steps / wall) << "\n";
  }
  return 0;
}

}  // namespace

int RunSimulation(const RunOptions& options, std::ostream& out, std::ostream& err) {
  if (options.threshold == Variant::Classic) return RunWith<ClassicThreshold>(options, out, err);
  return RunWith<TimeThreshold>(options, out, err);
}

}  // namespace quorvel::batch
