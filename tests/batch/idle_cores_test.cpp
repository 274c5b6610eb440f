// The idle cores between two readings of /proc/stat, of the processors this
// process may use.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/batch/cores.h"

namespace quorvel::batch {
namespace {

// user nice system idle iowait irq softirq steal guest guest_nice
const std::string kBefore =
    "cpu  400 0 100 900 0 0 0 0 0 0\n"
    "cpu0 100 0 0 100 0 0 0 0 0 0\n"
    "cpu1 100 0 50 50 0 0 0 0 0 0\n"
    "cpu2 100 0 50 400 200 0 0 0 0 0\n"
    "cpu3 100 0 0 350 0 0 0 0 40 0\n"
    "intr 1 2 3\n";
// cpu0 all busy, cpu1 all idle, cpu2 half idle and half waiting for input,
// cpu3 a quarter idle, its guest time, which user holds already, not counted twice.
const std::string kAfter =
    "cpu  900 0 200 1500 300 0 0 0 0 0\n"
    "cpu0 200 0 0 100 0 0 0 0 0 0\n"
    "cpu1 100 0 50 150 0 0 0 0 0 0\n"
    "cpu2 100 0 50 450 250 0 0 0 0 0\n"
    "cpu3 130 0 0 360 0 0 0 0 70 0\n"
    "cpu4 0 0 0 100 0 0 0 0 0 0\n"
    "ctxt 5\n";

TEST(IdleCores, AreTheIdleAndIoWaitShareOfEachUsableProcessor) {
  const struct {
    std::vector<int> cpus;
    double idle;
  } cases[] = {
      {{0}, 0.0},  {{1}, 1.0},           {{2}, 1.0},                  // idle and iowait: nothing runs there
      {{3}, 0.25}, {{0, 1, 2, 3}, 2.25}, {{1, 3}, 1.25}, {{4}, 0.0},  // not in the first reading: busy
      {{7}, 0.0},                                                     // in neither
      {{}, 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(IdleCoresBetween(kBefore, kAfter, c.cpus), c.idle) << c.cpus.size() << " processors";
  }
  EXPECT_DOUBLE_EQ(IdleCoresBetween(kAfter, kBefore, {1, 2}), 0.0) << "times that went back count as busy";
  EXPECT_DOUBLE_EQ(IdleCoresBetween("", kAfter, {1}), 0.0);
}

TEST(IdleCores, AreAtLeastOneAndAtMostTheUsableOnes) {
  const unsigned idle = IdleCores();
  EXPECT_GE(idle, 1u);
  EXPECT_LE(idle, UsableCores());
}

}  // namespace
}  // namespace quorvel::batch
