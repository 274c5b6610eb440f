#include "model/split_team.h"

#include <chrono>
#include <cstdint>
#include <thread>

#include "threads/thread.h"

namespace quorvel {
namespace {

// Spins of a waiting member before it sleeps: some microseconds, longer than
// the gap between two jobs of a run on idle cores.
constexpr int kSpinsBeforeSleep = 4000;

}  // namespace

// The counters and sleepers are sequentially consistent: either the waiter's
// last look at ready() sees the counter moved, or the mover sees the waiter
// among the sleepers and wakes it; the lock makes the wake-up wait until the
// waiter is in wait(), so none is missed.
template <class Ready>
void StepTeam::WaitUntil(Ready ready) {
  for (int spin = 0; spin < kSpinsBeforeSleep; ++spin) {
    if (ready()) return;
  }
  std::unique_lock<std::mutex> held(lock);
  sleepers.fetch_add(1);
  woken.wait(held, ready);
  sleepers.fetch_sub(1);
}

void StepTeam::Wake() {
  if (sleepers.load() == 0) return;
  { const std::lock_guard<std::mutex> held(lock); }
  woken.notify_all();
}

struct StepTeam::Helper {
  StepTeam* team;
  int member;
  std::atomic<bool> alive{false};
  Thread thread;

  Helper(StepTeam* t, int m) : team(t), member(m), thread(Entry, this) {}

  static std::uint32_t Entry(void* arg) {
    auto* self = static_cast<Helper*>(arg);
    self->alive.store(true, std::memory_order_release);
    self->team->Serve(self->member);
    return 0;
  }
};

StepTeam::StepTeam(int members) {
  for (int m = 1; m < members; ++m) {
    auto helper = std::make_unique<Helper>(this, m);
    helper->thread.Resume();
    // A thread that could not be created ends at once, and the team makes do
    // without it; one that runs says so soon.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (!helper->alive.load(std::memory_order_acquire) && std::chrono::steady_clock::now() <= deadline) {
      std::this_thread::yield();
    }
    if (!helper->alive.load(std::memory_order_acquire) && helper->thread.WaitForDeath()) break;
    helpers.push_back(std::move(helper));
  }
}

StepTeam::~StepTeam() {
  leaving.store(true);
  started.fetch_add(1);
  Wake();
  for (const auto& helper : helpers) {
    while (!helper->thread.WaitForDeath()) {
    }
  }
}

void StepTeam::Run(Job work, void* workContext) {
  job = work;
  context = workContext;
  done.store(0, std::memory_order_relaxed);
  started.fetch_add(1);
  Wake();
  job(context, 0);
  const int helperCount = static_cast<int>(helpers.size());
  WaitUntil([&] { return done.load() == helperCount; });
}

void StepTeam::Serve(int member) {
  unsigned seen = 0;
  for (;;) {
    WaitUntil([&] { return started.load() != seen; });
    seen = started.load();
    if (leaving.load()) return;
    job(context, member);
    done.fetch_add(1);
    Wake();
  }
}

}  // namespace quorvel
