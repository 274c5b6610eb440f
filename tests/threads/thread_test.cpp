#include "threads/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Flags {
  std::atomic<bool> ran{false};
  int stage = 0;       // written by the test before Resume, plainly
  int stageSeen = -1;  // what the procedure found there
  std::atomic<bool> release{false};
  std::atomic<bool> afterExit{false};
};

std::uint32_t RunAndReturnSeven(void* arg) {
  auto* flags = static_cast<Flags*>(arg);
  flags->stageSeen = flags->stage;
  flags->ran = true;
  return 7;
}

std::uint32_t RunUntilReleased(void* arg) {
  auto* flags = static_cast<Flags*>(arg);
  flags->ran = true;
  while (!flags->release) std::this_thread::sleep_for(1ms);
  return 0;
}

std::uint32_t ExitWithNine(void* arg) {
  Thread::Exit(9);
  static_cast<Flags*>(arg)->afterExit = true;
  return 1;
}

// The procedure runs after Resume and sees what was written before it: the
// ordering that lets an active object finish its construction first.
TEST(Thread, RunsOnlyAfterResume) {
  Flags flags;
  Thread thread(RunAndReturnSeven, &flags);
  flags.stage = 1;
  thread.Resume();
  EXPECT_TRUE(thread.WaitForDeath());
  EXPECT_TRUE(flags.ran);
  EXPECT_EQ(flags.stageSeen, 1) << "the procedure ran before Resume";
  EXPECT_EQ(thread.ExitCode(), 7u);
  EXPECT_TRUE(thread.WaitForDeath()) << "a second wait on an ended thread";
}

// Where the destructor ends such a thread (POSIX joins it), it ends without
// its procedure; where it cannot (a Windows thread stays suspended), the
// procedure cannot have started either.
TEST(Thread, NeverResumedThreadNeverRuns) {
  Flags flags;
  { Thread thread(RunAndReturnSeven, &flags); }
  EXPECT_FALSE(flags.ran);
  EXPECT_EQ(flags.stageSeen, -1);
}

TEST(Thread, ExitEndsTheThreadWithItsCode) {
  Flags flags;
  Thread thread(ExitWithNine, &flags);
  thread.Resume();
  ASSERT_TRUE(thread.WaitForDeath());
  EXPECT_EQ(thread.ExitCode(), 9u);
  EXPECT_FALSE(flags.afterExit);
}

TEST(Thread, WaitForDeathGivesUpAfterTwoSeconds) {
  Flags flags;
  Thread thread(RunUntilReleased, &flags);
  thread.Resume();
  const auto start = Clock::now();
  EXPECT_FALSE(thread.WaitForDeath());
  const auto waited = Clock::now() - start;
  EXPECT_GE(waited, 1900ms);
  EXPECT_LT(waited, 10s);
  EXPECT_TRUE(flags.ran);

  flags.release = true;
  EXPECT_TRUE(thread.WaitForDeath());
  EXPECT_EQ(thread.ExitCode(), 0u);
}

struct Recursion {
  Mutex mutex;
  std::atomic<bool> tookItTwice{false};
};

std::uint32_t LockTwice(void* arg) {
  auto* recursion = static_cast<Recursion*>(arg);
  Lock outer(recursion->mutex);
  Lock inner(recursion->mutex);
  recursion->tookItTwice = true;
  return 0;
}

// On its own thread, so that a lock that is not recursive shows as a failed
// wait rather than a hung test.
TEST(Mutex, HolderMayTakeItAgain) {
  Recursion recursion;
  Thread thread(LockTwice, &recursion);
  thread.Resume();
  EXPECT_TRUE(thread.WaitForDeath());
  EXPECT_TRUE(recursion.tookItTwice);
}

struct Counter {
  Mutex mutex;
  long value = 0;
};

std::uint32_t CountUnderLock(void* arg) {
  auto* counter = static_cast<Counter*>(arg);
  for (int i = 0; i < 100000; ++i) {
    Lock lock(counter->mutex);
    ++counter->value;
  }
  return 0;
}

TEST(Mutex, ExcludesOtherThreads) {
  Counter counter;
  Thread one(CountUnderLock, &counter);
  Thread two(CountUnderLock, &counter);
  one.Resume();
  two.Resume();
  ASSERT_TRUE(one.WaitForDeath());
  ASSERT_TRUE(two.WaitForDeath());
  Lock lock(counter.mutex);
  EXPECT_EQ(counter.value, 200000);
}

}  // namespace
}  // namespace quorvel
