#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace quorvel {

class Thread;

// A calling thread and helper threads that run one job after another
// together, each member its own share of it: the caller is member 0. A job
// starts on the release of one counter and ends when every helper has
// counted itself done, so the members meet twice per job. A waiting member
// spins a little, since on an idle core a job follows the last within
// microseconds, then sleeps on a condition variable until woken: on a busy
// machine a waiter that kept its core would take it from the member it waits
// for. The one that moves a counter wakes the sleepers, if there are any,
// and only then takes the lock. The helpers are the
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
  // Returns once ready() holds: spinning, then asleep until a Wake.
  template <class Ready>
  void WaitUntil(Ready ready);
  // After a counter has moved: wakes the members asleep on it.
  void Wake();

  std::vector<std::unique_ptr<Helper>> helpers;
  Job job = nullptr;
  void* context = nullptr;
  std::atomic<unsigned> started{0};  // jobs given so far
  std::atomic<int> done{0};          // helpers that finished the present job
  std::atomic<bool> leaving{false};
  std::atomic<int> sleepers{0};  // members asleep, or on their way to it
  std::mutex lock;
  std::condition_variable woken;
};

}  // namespace quorvel
