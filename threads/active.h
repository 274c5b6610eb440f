#pragma once

#include <atomic>
#include <cstdint>

#include "threads/thread.h"

namespace quorvel {

// An object that runs its own Loop on a thread of its own.
//
// Contract for subclasses: the most derived constructor ends with
// _thread.Resume(), so the thread never sees a partly built object; Loop
// returns soon after _isDying becomes non-zero; the most derived destructor
// begins with Kill(), so the thread has ended before any member it uses goes.
class ActiveObject {
 public:
  ActiveObject();
  virtual ~ActiveObject();
  ActiveObject(const ActiveObject&) = delete;
  ActiveObject& operator=(const ActiveObject&) = delete;

  // Asks the thread to end and waits until it has. The wait is made in
  // slices of Thread::kDeathWaitMs and never given up, since returning
  // earlier would let the owner destroy what the thread still uses.
  void Kill();

 protected:
  virtual void InitThread() = 0;
  virtual void Loop() = 0;
  virtual void FlushThread() = 0;  // wakes the thread if it may be waiting

  static std::uint32_t ThreadEntry(void* pArg);

  friend struct ActiveObjectProbe;  // tests: whether the thread ended by itself

  std::atomic<int> _isDying;
  Thread _thread;
};

}  // namespace quorvel
