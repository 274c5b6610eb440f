#pragma once

#include <cstdint>
#include <memory>

namespace quorvel {

// One operating-system thread, created suspended: it runs nothing until
// Resume. Destruction does not stop the thread: its owner waits for the end
// (WaitForDeath) first.
class Thread {
 public:
  using Procedure = std::uint32_t (*)(void* arg);

  static constexpr unsigned kDeathWaitMs = 2000;

  Thread(Procedure procedure, void* arg);
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  void Resume();

  // Waits for the thread to end, at most kDeathWaitMs. True once it has
  // ended (at once for a thread that could not be created).
  bool WaitForDeath();

  // The code the thread ended with; valid once WaitForDeath returned true.
  std::uint32_t ExitCode() const;

  // Ends the calling thread with the code; never returns.
  [[noreturn]] static void Exit(std::uint32_t code);

  struct Native;  // the platform's thread object

 private:
  std::unique_ptr<Native> _handle;
};

// A recursive, process-local lock, taken only through Lock.
class Mutex {
 public:
  Mutex();
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

 private:
  friend class Lock;
  void Acquire();
  void Release();

  struct Native;
  std::unique_ptr<Native> _critSection;
};

// Holds its mutex from construction to destruction.
class Lock {
 public:
  explicit Lock(Mutex& mutex) : _mutex(mutex) { _mutex.Acquire(); }
  ~Lock() { _mutex.Release(); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  Mutex& _mutex;
};

}  // namespace quorvel
