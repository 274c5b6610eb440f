#include "model/split_team.h"

#include <chrono>
#include <cstdint>
#include <thread>

#include "threads/thread.h"

namespace quorvel {
namespace {

// Spins of a waiting member before it yields its core: a few microseconds,
// longer than the gap between two jobs of a run.
constexpr int kSpinsBeforeYield = 4000;

// Waits until done() holds: spinning first, then giving the core away.
template <class Done>
void WaitUntil(Done done) {
  for (int spin = 0; !done();) {
    if (spin < kSpinsBeforeYield) {
      ++spin;
    } else {
      std::this_thread::yield();
    }
  }
}

}  // namespace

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
    WaitUntil(
        [&] { return helper->alive.load(std::memory_order_acquire) || std::chrono::steady_clock::now() > deadline; });
    if (!helper->alive.load(std::memory_order_acquire) && helper->thread.WaitForDeath()) break;
    helpers.push_back(std::move(helper));
  }
}

StepTeam::~StepTeam() {
  leaving.store(true, std::memory_order_release);
  started.fetch_add(1, std::memory_order_release);
  for (const auto& helper : helpers) {
    while (!helper->thread.WaitForDeath()) {
    }
  }
}

void StepTeam::Run(Job work, void* workContext) {
  job = work;
  context = workContext;
  done.store(0, std::memory_order_relaxed);
  started.fetch_add(1, std::memory_order_release);
  job(context, 0);
  const int helperCount = static_cast<int>(helpers.size());
  WaitUntil([&] { return done.load(std::memory_order_acquire) == helperCount; });
}

void StepTeam::Serve(int member) {
  unsigned seen = 0;
  for (;;) {
    WaitUntil([&] { return started.load(std::memory_order_acquire) != seen; });
    seen = started.load(std::memory_order_acquire);
    if (leaving.load(std::memory_order_acquire)) return;
    job(context, member);
    done.fetch_add(1, std::memory_order_release);
  }
}

}  // namespace quorvel
