/*
 * Checks a worker thread from outside, through the record it shares with the test. A test sets the
 * start parameters, constructs the Worker on that record, then posts codes into `message` or waits
 * for `finished`, and the worker answers by clearing the code, exporting a state or ending. The
 * record is shared between two threads, so it is read and written under a Lock once the worker
 * exists. Exported states are compared with those of a Calculator stepped alone.
 */
#include "app/dummy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "support/active_object_probe.h"
#include "support/scratch.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using Worker = DummyThread<TimeThreshold>;

class WorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sh = std::make_unique<SharedObject>();
    sh->SetStartParameters(BuiltInRun());
  }

  // Polls the record under the lock until `done` holds; false after 60 s.
  bool WaitFor(const std::function<bool(const SharedObject&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      {
        // The lock's scope ends before the sleep, since a lock held through it would keep the
        // worker from the record it is to change.
        Lock lock(*sh);
        if (done(*sh)) return true;
      }
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }

  void Post(int message) {
    Lock lock(*sh);
    sh->message = message;
  }
  int Message() {
    Lock lock(*sh);
    return sh->message;
  }
  double SnapshotTime() {
    Lock lock(*sh);
    return sh->cdata.time;
  }

  // What a calculator stepped alone from the same parameters exports after
  // `steps` iterations of the worker's loop.
  std::unique_ptr<ConcData> Reference(long steps) {
    RunParameters run = BuiltInRun();
    run.timelimit = sh->timelimit;  // the one parameter a test changes
    auto calc = std::make_unique<Calculator<TimeThreshold>>(run, dir.File("reference.txt").c_str());
    // One Do and one Swap make a step, so 100 steps of 2.5 s bring the clock to 250 s.
    for (long s = 0; s < steps; ++s) {
      calc->Do();
      calc->Swap();
    }
    auto cd = std::make_unique<ConcData>();
    calc->Export(cd.get());
    return cd;
  }

  test::ScratchDir dir;
  // Declared after `dir` because its initialiser uses it, and members are initialised in the order
  // of declaration.
  std::string log = dir.File("ccdata_temp_result.txt");
  std::unique_ptr<SharedObject> sh;
};

TEST_F(WorkerTest, ServesARequestAtTheTopOfTheLoopOnceAndOnlyWhenAsked) {
  auto worker = std::make_unique<Worker>(*sh, log.c_str());
  {
    Lock lock(*sh);  // several requests before the worker looks
    sh->message = SharedObject::kSnapshot;
    sh->message = SharedObject::kSnapshot;
  }
  ASSERT_TRUE(WaitFor([](const SharedObject& s) { return s.message == SharedObject::kNothing; }));
  const double served = SnapshotTime();
  Post(1);  // not a request: seen cleared, the worker has looked again since
  ASSERT_TRUE(WaitFor([](const SharedObject& s) { return s.message == SharedObject::kNothing; }));
  EXPECT_EQ(SnapshotTime(), served) << "exported again without a request";
  worker.reset();

  // Between two steps: the older generation, with the clock of the newer.
  std::unique_ptr<ConcData> got;
  {
    Lock lock(*sh);
    got = std::make_unique<ConcData>(sh->cdata);
  }
  // The clock gives the number of steps back: 250.0 / 2.5 is 100, and rounding absorbs a last-bit
  // error in the quotient.
  const long steps = std::lround(got->time / 2.5);
  ASSERT_GE(steps, 0);
  const auto expected = Reference(steps);
  // Compared byte by byte, so even a difference in the last bit of one number fails.
  EXPECT_EQ(std::memcmp(got.get(), expected.get(), sizeof(ConcData)), 0) << "at " << got->time << " s";
}

TEST_F(WorkerTest, ExportsTheFinalStateBeforeRaisingFinished) {
  // Set without the lock, which is possible because no worker exists yet.
  sh->timelimit = 250.0;  // 100 steps
  auto worker = std::make_unique<Worker>(*sh, log.c_str());
  ASSERT_TRUE(WaitFor([](const SharedObject& s) { return s.finished; }));
  std::unique_ptr<ConcData> got;
  {
    Lock lock(*sh);
    got = std::make_unique<ConcData>(sh->cdata);
  }
  EXPECT_EQ(got->time, 250.0);
  const auto expected = Reference(100);  // the finishing step is not swapped
  EXPECT_EQ(std::memcmp(got.get(), expected.get(), sizeof(ConcData)), 0);

  worker->Kill();  // the thread has ended: returns at once
  const LogStatus status = worker->Log().Status();
  EXPECT_EQ(status.fault, LogFault::None);
  LogFile again;
  // The worker object is still alive here, so the log has to be released by the end of the run and
  // not just by the destructor.
  again.Create(log.c_str());
  EXPECT_TRUE(again.Created()) << "the finished run still holds its log";
}

TEST_F(WorkerTest, KillLeavesWithoutExportingAndTheLogIsClosed) {
  auto worker = std::make_unique<Worker>(*sh, log.c_str());
  Post(1);  // seen cleared: the worker is in its loop
  ASSERT_TRUE(WaitFor([](const SharedObject& s) { return s.message == SharedObject::kNothing; }));
  worker->Kill();
  {
    Lock lock(*sh);
    EXPECT_EQ(sh->cdata.time, 0.0);
    EXPECT_FALSE(sh->finished);
  }
  worker.reset();
  LogFile again;
  again.Create(log.c_str());
  EXPECT_TRUE(again.Created());
}

TEST_F(WorkerTest, CodeFiveEndsTheLoop) {
  sh->timelimit = kMaxTimelimit;  // far more steps than the test waits for
  auto worker = std::make_unique<Worker>(*sh, log.c_str());
  // An answered request shows that the loop is running before the code to leave is posted.
  Post(SharedObject::kSnapshot);
  ASSERT_TRUE(WaitFor([](const SharedObject& s) { return s.message == SharedObject::kNothing; }))
      << "the worker reads its mailbox";
  Post(SharedObject::kLeave);
  ASSERT_TRUE(ActiveObjectProbe::EndedByItself(*worker));
  // Other codes are cleared when seen, so a code still in place tells leaving from an ordinary
  // look.
  EXPECT_EQ(Message(), SharedObject::kLeave) << "the worker took it as a plain look";
  Lock lock(*sh);
  EXPECT_FALSE(sh->finished) << "it left the run, which had not reached its limit";
}

TEST_F(WorkerTest, OtherCodesAreClearedWithoutExport) {
  auto worker = std::make_unique<Worker>(*sh, log.c_str());
  // Each code is waited for before the next is posted, as the mailbox holds a single number and a
  // second post would overwrite the first.
  for (int code : {1, 7, -3}) {
    Post(code);
    ASSERT_TRUE(WaitFor([](const SharedObject& s) { return s.message == SharedObject::kNothing; }));
  }
  EXPECT_EQ(SnapshotTime(), 0.0);
}

TEST_F(WorkerTest, RunWithoutItsLogStillFinishes) {
  // Ten steps of 2.5 s.
  sh->timelimit = 25.0;
  const std::string unwritable = dir.File("missing-folder/ccdata_temp_result.txt");
  auto worker = std::make_unique<Worker>(*sh, unwritable.c_str());
  // Asked before any waiting, so the attempt to create the log must already be over when the
  // constructor returns.
  EXPECT_FALSE(worker->Log().Created());
  ASSERT_TRUE(WaitFor([](const SharedObject& s) { return s.finished; }));
  worker->Kill();
  EXPECT_EQ(worker->Log().Status().fault, LogFault::Create);
}

}  // namespace
}  // namespace quorvel
