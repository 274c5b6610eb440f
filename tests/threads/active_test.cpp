/*
 * Checks the life cycle of ActiveObject through a subclass that logs its hook calls and lets each
 * case choose how its loop ends. The constructor resumes the thread, the hooks append to a list
 * under a mutex, and the test thread reads copies of that list after waiting for the thread or
 * calling Kill. The cases cover start order, a loop that returns by itself, repeated Kill and a
 * loop slower than the first bounded wait.
 */
#include "threads/active.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

using namespace std::chrono_literals;

enum class LoopKind { ReturnAtOnce, UntilDying, IgnoreDyingFor2500ms };

// Records what runs where; the constructor may dawdle before it resumes.
class Recorder : public ActiveObject {
 public:
  explicit Recorder(LoopKind kind, std::chrono::milliseconds beforeResume = 0ms) : _kind(kind) {
    std::this_thread::sleep_for(beforeResume);
    // Counted before Resume, so a hook that ran during the sleep would make this nonzero.
    _eventsBeforeResume = Events().size();
    // Resumed from the constructor body, when the fields declared below are already constructed
    // and the thread may use them.
    _thread.Resume();
  }
  // Kill has to finish here, while the mutex and the event list still exist, because the hooks use
  // both.
  ~Recorder() override { Kill(); }

  std::vector<std::string> Events() const {
    std::lock_guard<std::mutex> lock(_eventsMutex);
    return _events;
  }
  std::size_t EventsBeforeResume() const { return _eventsBeforeResume; }
  std::thread::id LoopThread() const {
    std::lock_guard<std::mutex> lock(_eventsMutex);
    return _loopThread;
  }
  int Dying() const { return _isDying; }
  bool WaitForThread() { return _thread.WaitForDeath(); }
  std::uint32_t ThreadExitCode() const { return _thread.ExitCode(); }
  bool LoopEnded() const { return _loopEnded; }

 protected:
  void InitThread() override { Record("InitThread"); }
  void Loop() override {
    {
      std::lock_guard<std::mutex> lock(_eventsMutex);
      _loopThread = std::this_thread::get_id();
    }
    Record("Loop");
    switch (_kind) {
      case LoopKind::ReturnAtOnce:
        break;
      case LoopKind::UntilDying:
        while (_isDying == 0) std::this_thread::sleep_for(1ms);
        break;
      case LoopKind::IgnoreDyingFor2500ms:
        std::this_thread::sleep_for(2500ms);
        break;
    }
    // Set last, so a true value right after Kill shows that Kill outlasted the whole loop.
    _loopEnded = true;
  }
  void FlushThread() override { Record("FlushThread"); }

 private:
  void Record(const char* event) {
    std::lock_guard<std::mutex> lock(_eventsMutex);
    _events.emplace_back(event);
  }

  LoopKind _kind;
  mutable std::mutex _eventsMutex;
  std::vector<std::string> _events;
  std::thread::id _loopThread;
  std::size_t _eventsBeforeResume = 0;
  std::atomic<bool> _loopEnded{false};
};

TEST(ActiveObject, RunsInitThreadOnceThenLoopOnItsOwnThreadAfterResume) {
  Recorder recorder(LoopKind::ReturnAtOnce, 100ms);
  EXPECT_EQ(recorder.EventsBeforeResume(), 0u);
  ASSERT_TRUE(recorder.WaitForThread());
  // FlushThread is absent because nothing has called Kill yet; the destructor does so later.
  EXPECT_EQ(recorder.Events(), (std::vector<std::string>{"InitThread", "Loop"}));
  EXPECT_NE(recorder.LoopThread(), std::this_thread::get_id());
}

TEST(ActiveObject, LoopThatReturnsEndsTheThreadWithCodeZeroAndKillReturns) {
  Recorder recorder(LoopKind::ReturnAtOnce);
  ASSERT_TRUE(recorder.WaitForThread());
  EXPECT_EQ(recorder.ThreadExitCode(), 0u);
  EXPECT_TRUE(recorder.LoopEnded());
  recorder.Kill();
  // Kill still raises the counter and flushes, although the thread has already ended.
  EXPECT_EQ(recorder.Dying(), 1);
  EXPECT_EQ(recorder.Events().back(), "FlushThread");
}

TEST(ActiveObject, KillTwiceRaisesTheCounterTwice) {
  Recorder recorder(LoopKind::UntilDying);
  recorder.Kill();
  EXPECT_TRUE(recorder.LoopEnded());
  recorder.Kill();
  EXPECT_EQ(recorder.Dying(), 2);
  const auto events = recorder.Events();
  EXPECT_EQ(std::count(events.begin(), events.end(), "FlushThread"), 2);
  EXPECT_EQ(std::count(events.begin(), events.end(), "Loop"), 1);
}

// The first 2000 ms wait expires; Kill must go on waiting, since the owner
// destroys the object as soon as it returns.
TEST(ActiveObject, KillWaitsForALoopThatOutlastsTheBoundedWait) {
  Recorder recorder(LoopKind::IgnoreDyingFor2500ms);
  recorder.Kill();
  EXPECT_TRUE(recorder.LoopEnded());
}

}  // namespace
}  // namespace quorvel
