#pragma once

#include "model/calculator.h"
#include "model/concdata.h"
#include "threads/active.h"
#include "threads/thread.h"

namespace quorvel {

// The one record both threads touch; every access while a worker runs is one
// Lock on it. The start parameters are the exception: they are written and
// read on the user interface thread before the worker's thread starts.
struct SharedObject : public Mutex {
  enum Message : int {
    kNothing = 0,   // written by the worker after each look at the mailbox
    kSnapshot = 3,  // the user interface asks for a snapshot in cdata
    kLeave = 5,     // the worker is to leave its loop
  };

  // The start parameters of a run, as the Start command writes them.
  void SetStartParameters(const RunParameters& run) {
    InConc = run.inConc;
    OutConc = run.outConc;
    Dc = run.dc;
    timelimit = run.timelimit;
  }

  ConcData cdata{};
  int message = kNothing;
  double InConc = 0.0;
  double OutConc = 0.0;
  double ccx = 0.0;
  double alpha = 0.0;
  double Dc = 0.0;
  double timelimit = 0.0;
  bool finished = false;  // the final snapshot is in cdata
  // The first value the worker found outside the model's valid range; the
  // run goes on, for the user interface to decide.
  std::optional<Violation> violation;
};

// The simulation worker: steps its calculator as fast as it can, serves
// snapshot requests at the top of each step, and exports the final state and
// raises `finished` in one locked region when the run reaches its limit.
template <class Threshold>
class DummyThread : public ActiveObject {
 public:
  // Builds the calculator from sh's start parameters (creating the log at
  // logPath) on the calling thread, then starts the worker thread.
  explicit DummyThread(SharedObject& _sh, const char* logPath = kLogFileName);
  ~DummyThread() override;

  void InitThread() override {}
  void Loop() override;
  void FlushThread() override {}  // the worker never waits but on the lock

  // Log().Created() may be read at any time; Log().Status() once the run has
  // finished (the record's `finished` seen under the lock) or Kill returned.
  const LogFile& Log() const { return calc.Log(); }

 private:
  SharedObject& sh;
  Calculator<Threshold> calc;
  bool violationPosted = false;
};

template <class Threshold>
DummyThread<Threshold>::DummyThread(SharedObject& _sh, const char* logPath)
    : sh(_sh), calc(sh.InConc, sh.OutConc, sh.ccx, sh.alpha, sh.Dc, sh.timelimit, logPath) {
  _thread.Resume();
}

template <class Threshold>
DummyThread<Threshold>::~DummyThread() {
  Kill();
}

template <class Threshold>
void DummyThread<Threshold>::Loop() {
  for (;;) {
    {
      Lock lock(sh);
      if (_isDying != 0) return;
      if (sh.message == SharedObject::kSnapshot) {
        calc.Export(&sh.cdata);
      } else if (sh.message == SharedObject::kLeave) {
        return;
      }
      sh.message = SharedObject::kNothing;
    }

    calc.Do();
    calc.Swap();

    if (!violationPosted && calc.LeftValidRange()) {
      violationPosted = true;
      Lock lock(sh);
      sh.violation = calc.LeftValidRange();
    }
    if (calc.Finished()) {
      Lock lock(sh);
      calc.Export(&sh.cdata);
      sh.finished = true;
      return;
    }
  }
}

}  // namespace quorvel
