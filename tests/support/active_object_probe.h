#pragma once

#include "threads/active.h"

namespace quorvel {

// Watches an active object's thread without asking it to end.
struct ActiveObjectProbe {
  // True once the thread has ended by itself; gives up after 30 s.
  static bool EndedByItself(ActiveObject& object) {
    for (int slice = 0; slice < 15; ++slice) {
      if (object._thread.WaitForDeath()) return true;
    }
    return false;
  }
};

}  // namespace quorvel
