/*
 * Streams a run's states to one array file per quantity through a ring of rows that a writer
 * thread empties. Open must succeed before the first Take; Take copies a state into a free slot,
 * and Write appends the oldest one and then frees it. Commit ends the writer, puts the arrays
 * under their names and writes the record last. The ring's counters, the flags and the first
 * failure are shared under one lock, with one condition variable for both directions.
 */
#include "tools/sweep/snapshots.h"

#include <filesystem>
#include <system_error>

#include "model/grid.h"
#include "tools/analysis/files.h"

namespace quorvel::sweep {
namespace {

namespace fs = std::filesystem;

// Rows waiting for the writer: enough to ride out a slow write, little memory.
constexpr std::size_t kQueuedRows = 64;
// Made durable in pieces of this size while the run goes on.
constexpr std::size_t kSettleBytes = std::size_t{1} << 20;

std::string PathIn(const std::string& folder, const std::string& name) { return (fs::path(folder) / name).string(); }

// The order decides where several hold: a run that left the valid range and whose log also failed
// is reported as LeftValidRange.
RunEnd EndOf(const Simulated& simulated) {
  if (simulated.invalid) return RunEnd::LeftValidRange;
  if (simulated.stopped) return RunEnd::Interrupted;
  if (simulated.log.fault != LogFault::None) return RunEnd::LogFailed;
  return RunEnd::Complete;
}

}  // namespace

SnapshotFiles::SnapshotFiles(std::string folder) : _folder(std::move(folder)) {
  _arrays.push_back(
      std::make_unique<analysis::NpyWriter>(PathIn(_folder, std::string(analysis::kSnapshotTimes) + ".npy"), 0));
  for (const char* quantity : analysis::kSnapshotQuantities) {
    _arrays.push_back(
        std::make_unique<analysis::NpyWriter>(PathIn(_folder, std::string(quantity) + ".npy"), kCellCount));
  }
}

// Setting _abandoned before Drain makes the writer quit after the row in hand instead of writing
// the rest of the queue. After a Commit the thread is already joined, and Drain has nothing to
// wait for.
SnapshotFiles::~SnapshotFiles() {
  {
    std::lock_guard<std::mutex> lock(_lock);
    _abandoned = true;
  }
  static_cast<void>(Drain());
}

std::size_t SnapshotFiles::Rows() const {
  std::lock_guard<std::mutex> lock(_lock);
  return _taken;
}

Result<> SnapshotFiles::Open() {
  std::error_code fault;
  fs::create_directories(_folder, fault);
  if (fault) return Fail("cannot create the snapshot folder \"" + _folder + "\": " + fault.message());
  for (const auto& array : _arrays) {
    if (Result<> opened = array->Open(); !opened) return opened;
  }
  _slots.resize(kQueuedRows);
  _writer = std::thread([this] { Write(); });
  return {};
}

Result<> SnapshotFiles::Take(const ConcData& state) {
  std::size_t slot = 0;
  {
    std::unique_lock<std::mutex> lock(_lock);
    // A full ring blocks the caller until a row is written; a failure must wake it too, since the
    // writer has then ended and would free no slot.
    _changed.wait(lock, [this] { return _queued < kQueuedRows || !_failure.empty(); });
    if (!_failure.empty()) return Fail(_failure);
    if (!_writer.joinable() || _closing) return Fail("the snapshots in \"" + _folder + "\" are not open");
    // The slot stays right after the lock is released: the writer moves _first up and _queued down
    // together, so their sum is unchanged. With _first 63 and _queued 2 the slot is 65 % 64 = 1.
    slot = (_first + _queued) % kQueuedRows;
  }
  _slots[slot] = state;
  std::lock_guard<std::mutex> lock(_lock);
  ++_queued;
  ++_taken;
  _changed.notify_all();
  return {};
}

void SnapshotFiles::Write() {
  for (;;) {
    std::size_t slot = 0;
    {
      std::unique_lock<std::mutex> lock(_lock);
      _changed.wait(lock, [this] { return _queued > 0 || _closing; });
      // Closing alone does not end the loop while rows are queued, so Commit gets them all
      // written; only _abandoned drops them.
      if (_queued == 0 || _abandoned) return;
      slot = _first;
    }
    const Result<> written = WriteRow(_slots[slot]);
    std::lock_guard<std::mutex> lock(_lock);
    if (!written) {
      _failure = written.Error();
      _queued = 0;
      _changed.notify_all();
      return;
    }
    // The slot is released only now, after WriteRow has finished reading it; released earlier,
    // Take could overwrite it in a full ring.
    _first = (_first + 1) % kQueuedRows;
    --_queued;
    _changed.notify_all();
  }
}

Result<> SnapshotFiles::WriteRow(const ConcData& state) {
  // The order must match that of _arrays: the time first, then the quantities as the constructor
  // adds them.
  const double* const rows[] = {&state.time, state.a, state.b, state.c, state.p};
  for (std::size_t i = 0; i < _arrays.size(); ++i) {
    if (Result<> appended = _arrays[i]->Append(rows[i]); !appended) return appended;
  }
  _unsettled += sizeof(double) * (1 + 4 * kCellCount);
  if (_unsettled < kSettleBytes) return {};
  _unsettled = 0;
  for (const auto& array : _arrays) {
    if (Result<> settled = array->Settle(); !settled) return settled;
  }
  return {};
}

Result<> SnapshotFiles::Drain() {
  {
    std::lock_guard<std::mutex> lock(_lock);
    _closing = true;
    _changed.notify_all();
  }
  if (_writer.joinable()) _writer.join();
  std::lock_guard<std::mutex> lock(_lock);
  if (!_failure.empty()) return Fail(_failure);
  return {};
}

Result<> SnapshotFiles::Commit(const std::string& record) {
  // The writer thread uses the arrays until it is joined, so nothing here may touch them before
  // Drain returns.
  if (Result<> drained = Drain(); !drained) return drained;
  const std::string recordPath = PathIn(_folder, kSnapshotRecordName);
  std::error_code fault;
  fs::remove(recordPath, fault);
  if (fault) return Fail("cannot remove \"" + recordPath + "\": " + fault.message());
  // Those renamed already would stand beside an earlier run's others; the
  // one that failed may have been renamed before its folder failed to sync.
  const auto removeUpTo = [this](std::size_t count) {
    std::error_code ignored;
    for (std::size_t i = 0; i < count; ++i) fs::remove(_arrays[i]->Path(), ignored);
  };
  for (std::size_t i = 0; i < _arrays.size(); ++i) {
    if (Result<> committed = _arrays[i]->Commit(); !committed) {
      removeUpTo(i + 1);
      return committed;
    }
  }
  if (Result<> written = analysis::WriteAtomically(recordPath, record); !written) {
    removeUpTo(_arrays.size());
    return written;
  }
  return {};
}

Result<> SnapshotFiles::Commit(const Provenance& provenance, const RunParameters& run, double every,
                               const Simulated& simulated) {
  // Rows() counts rows taken, not written, but a failed write makes Commit fail before this record
  // reaches the disk.
  const SnapshotRecord record{provenance, run, every, Rows(), simulated.time, EndOf(simulated), simulated.invalid};
  return Commit(SnapshotRecordJson(record));
}

}  // namespace quorvel::sweep
