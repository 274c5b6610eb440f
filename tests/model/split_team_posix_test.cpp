// The members of a step team that wait for another sleep instead of spinning:
// on a busy machine a spinning waiter takes the core of the one it waits for.

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "model/split_team.h"

namespace quorvel {
namespace {

// The CPU time of the whole process, all its threads, in seconds.
double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Slow {
  int member;  // the one that takes its time; the others are done at once
};

void TakeTime(void* context, int member) {
  if (member == static_cast<Slow*>(context)->member) std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

// While one member sleeps 300 ms, four waiting ones that spun would use about
// 1.2 s of CPU time between them; sleeping, they use some milliseconds.
TEST(StepTeam, WaitingMembersSleepWhileOneTakesItsTime) {
  StepTeam team(5);
  ASSERT_EQ(team.Members(), 5);
  for (const int slow : {0, 3}) {
    SCOPED_TRACE(slow == 0 ? "the caller is slow, the helpers wait" : "a helper is slow, the caller waits too");
    Slow context{slow};
    const double before = ProcessCpuSeconds();
    team.Run(TakeTime, &context);
    EXPECT_LT(ProcessCpuSeconds() - before, 0.15);
  }
}

}  // namespace
}  // namespace quorvel
