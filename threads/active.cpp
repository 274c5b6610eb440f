/*
 * Runs InitThread, then Loop, on the object's own thread until Kill.
 */
#include "threads/active.h"

namespace quorvel {

ActiveObject::ActiveObject() : _isDying(0), _thread(ThreadEntry, this) {}

ActiveObject::~ActiveObject() = default;

void ActiveObject::Kill() {
  // Raised before the flush, so a woken Loop already sees it.
  ++_isDying;
  FlushThread();
  while (!_thread.WaitForDeath()) {
  }
}

std::uint32_t ActiveObject::ThreadEntry(void* pArg) {
  auto* self = static_cast<ActiveObject*>(pArg);
  self->InitThread();
  self->Loop();
  Thread::Exit(0);
}

}  // namespace quorvel
