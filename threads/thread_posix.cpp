#include <pthread.h>

#include <ctime>

#include "threads/thread.h"

namespace quorvel {

// POSIX has no suspended creation: the new thread waits at a gate that
// Resume opens. A thread never resumed is let through with `cancelled` set and
// ends without running its procedure, so that the destructor can join it.
struct Thread::Native {
  Procedure procedure;
  void* arg;
  pthread_t thread{};
  bool created = false;
  bool joined = false;
  std::uint32_t exitCode = 0;

  pthread_mutex_t gateLock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t gateOpened = PTHREAD_COND_INITIALIZER;
  bool open = false;
  bool cancelled = false;

  void OpenGate(bool cancel) {
    pthread_mutex_lock(&gateLock);
    open = true;
    cancelled = cancel;
    pthread_cond_signal(&gateOpened);
    pthread_mutex_unlock(&gateLock);
  }
};

namespace {

void* StartAtGate(void* native) {
  auto* n = static_cast<Thread::Native*>(native);
  pthread_mutex_lock(&n->gateLock);
  while (!n->open) pthread_cond_wait(&n->gateOpened, &n->gateLock);
  const bool cancelled = n->cancelled;
  pthread_mutex_unlock(&n->gateLock);
  if (cancelled) return nullptr;
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(n->procedure(n->arg)));
}

}  // namespace

Thread::Thread(Procedure procedure, void* arg) : _handle(new Native{procedure, arg}) {
  _handle->created = pthread_create(&_handle->thread, nullptr, StartAtGate, _handle.get()) == 0;
}

// Unlike a closed Windows handle, an unjoined POSIX thread must be joined or
// detached; joining here also keeps the gate alive for as long as the thread
// can touch it.
Thread::~Thread() {
  Native& n = *_handle;
  if (n.created && !n.joined) {
    pthread_mutex_lock(&n.gateLock);
    const bool neverResumed = !n.open;
    pthread_mutex_unlock(&n.gateLock);
    if (neverResumed) n.OpenGate(true);
    pthread_join(n.thread, nullptr);
  }
  pthread_cond_destroy(&n.gateOpened);
  pthread_mutex_destroy(&n.gateLock);
}

void Thread::Resume() {
  if (_handle->created) _handle->OpenGate(false);
}

bool Thread::WaitForDeath() {
  Native& n = *_handle;
  if (!n.created || n.joined) return true;
  timespec deadline{};
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += kDeathWaitMs / 1000;
  deadline.tv_nsec += (kDeathWaitMs % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  void* result = nullptr;
  if (pthread_timedjoin_np(n.thread, &result, &deadline) != 0) return false;
  n.joined = true;
  n.exitCode = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(result));
  return true;
}

std::uint32_t Thread::ExitCode() const { return _handle->exitCode; }

void Thread::Exit(std::uint32_t code) { pthread_exit(reinterpret_cast<void*>(static_cast<std::uintptr_t>(code))); }

struct Mutex::Native {
  pthread_mutex_t mutex;
};

Mutex::Mutex() : _critSection(new Native) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&_critSection->mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

Mutex::~Mutex() { pthread_mutex_destroy(&_critSection->mutex); }

void Mutex::Acquire() { pthread_mutex_lock(&_critSection->mutex); }

void Mutex::Release() { pthread_mutex_unlock(&_critSection->mutex); }

}  // namespace quorvel
