/*
 * Decides who may work in a folder by taking byte locks on a lock file inside it, without waiting.
 * A Take method first has Open drop what the object held and open the lock file, then asks the
 * platform for its bytes and turns a refusal into a message. Byte 0 held alone claims the folder;
 * a task of a sweep shares byte 0 and owns byte k. The locks last as long as the open file, so the
 * object must outlive the work it guards.
 */
#include "tools/run/lock.h"

#include "model/logfile.h"
#include "tools/run/lock_platform.h"

namespace quorvel::run {
namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

FolderLock::~FolderLock() {
  if (_file != platform::kNoFile) platform::CloseLockFile(_file);  // lets every lock of it go
}

Result<> FolderLock::Open(const std::string& folder, const char* name) {
  // Closing first means that a second Take on the same object gives up its earlier locks, even if
  // the new one then fails.
  if (_file != platform::kNoFile) platform::CloseLockFile(_file);
  long error = 0;
  const std::string path = folder + "/" + name;
  _file = platform::OpenLockFile(path, error);
  if (_file == platform::kNoFile) return Fail("cannot create the lock " + Quoted(path) + ": " + SystemErrorText(error));
  return {};
}

Result<> FolderLock::TakeWhole(const std::string& folder) {
  return TakeAlone(folder, kLockName, "sweep folder", "sweep", "--out");
}

Result<> FolderLock::TakeRun(const std::string& folder, std::size_t k) {
  if (Result<> opened = Open(folder, kLockName); !opened) return opened;
  long error = 0;
  // Shared, so tasks 3 and 4 can both hold byte 0 while a whole sweep, which wants it alone, is
  // refused. A second task 3 passes here and finds byte 3 busy. Runs count from 1 because byte 0
  // is taken.
  platform::Taken taken = platform::LockByte(_file, 0, false, error);
  if (taken == platform::Taken::Busy) {
    return Fail("the sweep folder " + Quoted(folder) + " is in use by a whole sweep; wait until it has ended");
  }
  if (taken == platform::Taken::Yes) taken = platform::LockByte(_file, k, true, error);
  if (taken == platform::Taken::Busy) {
    return Fail("run " + std::to_string(k) + " of the sweep folder " + Quoted(folder) +
                " is in use by another task of the sweep");
  }
  if (taken == platform::Taken::Failed) {
    return Fail("cannot lock the sweep folder " + Quoted(folder) + ": " + SystemErrorText(error));
  }
  return {};
}

Result<> FolderLock::TakeSnapshots(const std::string& folder) {
  return TakeAlone(folder, kSnapshotLockName, "snapshot folder", "run", "--snapshots");
}

Result<> FolderLock::TakeAlone(const std::string& folder, const char* name, const char* what, const char* user,
                               const char* option) {
  if (Result<> opened = Open(folder, name); !opened) return opened;
  long error = 0;
  switch (platform::LockByte(_file, 0, true, error)) {
    case platform::Taken::Yes:
      return {};
    case platform::Taken::Busy:
      return Fail(std::string("the ") + what + " " + Quoted(folder) + " is in use by another " + user +
                  "; wait until it has ended, or choose another " + option);
    case platform::Taken::Failed:
      break;
  }
  return Fail(std::string("cannot lock the ") + what + " " + Quoted(folder) + ": " + SystemErrorText(error));
}

}  // namespace quorvel::run
