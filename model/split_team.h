#pragma once

#include <atomic>
#include <memory>
#include <vector>

namespace quorvel {

class Thread;

// A calling thread and helper threads that run one job after another
// together, each member its own share of it: the caller is member 0. Between
// jobs the helpers wait by spinning, then yielding, since a job follows the
// last within microseconds while the run goes on; a job starts on the
// release of one counter and ends when every helper has counted itself done,
// so the members meet twice per job and never lock. The helpers are the
// platform layer's threads (threads/thread.h), as the dialog programs'
// worker is: the model library makes its threads the one way on each system.
class StepTeam {
 public:
  using Job = void (*)(void* context, int member);

  // The caller and members - 1 helpers; fewer where a helper thread could not
  // be started.
  explicit StepTeam(int members);
  ~StepTeam();
  StepTeam(const StepTeam&) = delete;
  StepTeam& operator=(const StepTeam&) = delete;

  int Members() const { return 1 + static_cast<int>(helpers.size()); }

  // job(context, member) on every member at once; returns when all are done.
  void Run(Job job, void* context);

  struct Helper;

 private:
  void Serve(int member);

  std::vector<std::unique_ptr<Helper>> helpers;
  Job job = nullptr;
  void* context = nullptr;
  std::atomic<unsigned> started{0};  // jobs given so far
  std::atomic<int> done{0};          // helpers that finished the present job
  std::atomic<bool> leaving{false};
};

}  // namespace quorvel
