/*
 * Thread wraps a kernel thread created suspended, Mutex a critical section.
 */
#include <windows.h>

#include "threads/thread.h"

namespace quorvel {

struct Thread::Native {
  Procedure procedure;
  void* arg;
  HANDLE handle = nullptr;
};

namespace {

DWORD WINAPI Trampoline(LPVOID native) {
  const auto* n = static_cast<const Thread::Native*>(native);
  return n->procedure(n->arg);
}

}  // namespace

Thread::Thread(Procedure procedure, void* arg) : _handle(new Native{procedure, arg}) {
  // The thread gets Native's address, so Native must outlive Trampoline's reading of procedure and
  // arg.
  _handle->handle = ::CreateThread(nullptr, 0, Trampoline, _handle.get(), CREATE_SUSPENDED, nullptr);
}

Thread::~Thread() {
  if (_handle->handle != nullptr) ::CloseHandle(_handle->handle);
}

void Thread::Resume() { ::ResumeThread(_handle->handle); }

// Only a timeout means still running: a null handle gives WAIT_FAILED, so Kill's loop ends.
bool Thread::WaitForDeath() { return ::WaitForSingleObject(_handle->handle, kDeathWaitMs) != WAIT_TIMEOUT; }

std::uint32_t Thread::ExitCode() const {
  // Stays 0 if the query fails, as on a null handle.
  DWORD code = 0;
  ::GetExitCodeThread(_handle->handle, &code);
  return code;
}

void Thread::Exit(std::uint32_t code) { ::ExitThread(code); }

struct Mutex::Native {
  CRITICAL_SECTION section;
};

Mutex::Mutex() : _critSection(new Native) { ::InitializeCriticalSection(&_critSection->section); }

Mutex::~Mutex() { ::DeleteCriticalSection(&_critSection->section); }

// The holder may enter again; each entry needs its own Release.
void Mutex::Acquire() { ::EnterCriticalSection(&_critSection->section); }

void Mutex::Release() { ::LeaveCriticalSection(&_critSection->section); }

}  // namespace quorvel
