#include "tools/run/snapshots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "model/grid.h"
#include "model/logfile.h"
#include "model/run.h"
#include "tools/files/files.h"
#include "tools/run/snapshots_platform.h"
#include "tools/text/number_text.h"

namespace quorvel::run {
namespace {

namespace fs = std::filesystem;

// Rows waiting for the writer: enough to ride out a slow write, little
// memory: 64 rows of a column of up to 8192 cells, fewer of a longer one,
// in 16 MB at most (at least two rows, so that one is written while the
// next is taken).
constexpr std::size_t kQueuedRows = 64;
constexpr std::size_t kQueuedBytes = std::size_t{16} << 20;
// Made durable in pieces of this size while the run goes on.
constexpr std::size_t kSettleBytes = std::size_t{1} << 20;
// Room for run.json, a few hundred bytes in fact.
constexpr std::uint64_t kRecordRoom = 4096;

std::string PathIn(const std::string& folder, const std::string& name) { return (fs::path(folder) / name).string(); }
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The files of a set by their names in the folder: t, a, b, c and p, x, then run.json.
std::vector<std::string> SetNames() {
  std::vector<std::string> names{std::string(analysis::kSnapshotTimes) + ".npy"};
  for (const char* quantity : analysis::kSnapshotQuantities) names.push_back(std::string(quantity) + ".npy");
  names.push_back(kSnapshotPositionsName);
  names.push_back(kSnapshotRecordName);
  return names;
}

// The names this process gives a file of the set besides its own, "NAME.PID-ROLE.part": those of
// OutputFile's temporary files, "NAME.PID-N-XXXXXXXX.part", have the same form.
std::string OwnName(const std::string& path, const char* role) {
  return path + "." + std::to_string(platform::ProcessId()) + "-" + role + ".part";
}

// The process that made a file of such a name, if it is one.
bool MadeBy(const std::string& file, std::uint64_t& process) {
  constexpr char kEnd[] = ".part";
  constexpr std::size_t kEndLength = sizeof kEnd - 1;
  if (file.size() <= kEndLength || file.compare(file.size() - kEndLength, kEndLength, kEnd) != 0) return false;
  for (const std::string& name : SetNames()) {
    if (file.compare(0, name.size() + 1, name + ".") != 0) continue;
    std::size_t at = name.size() + 1;
    process = 0;
    const std::size_t first = at;
    while (at < file.size() && at - first < 19 && file[at] >= '0' && file[at] <= '9') {
      process = process * 10 + static_cast<std::uint64_t>(file[at++] - '0');
    }
    return at > first && at < file.size() - kEndLength && file[at] == '-';
  }
  return false;
}

std::string Bytes(std::uint64_t bytes) {
  const char* const units[] = {"bytes", "kB", "MB", "GB", "TB", "PB"};
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  while (value >= 1000.0 && unit + 1 < sizeof units / sizeof *units) {
    value /= 1000.0;
    ++unit;
  }
  char text[64];
  if (unit == 0) {
    std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
  } else {
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  }
  return text;
}

// Seconds as one writes them, without an exponent: multiples of the step up to the longest run.
std::string Seconds(double seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "%.15g", seconds);
  return text;
}

std::string Counted(std::uint64_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// x.npy: each cell's position, computed as the log's are, so that a row plots against it as it is.
std::string PositionsNpy(const ColumnGrid& grid) {
  std::vector<double> positions(static_cast<std::size_t>(grid.cells));
  for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = grid.PositionOf(static_cast<double>(i));
  std::string bytes = analysis::NpyHeader(positions.size(), 0);
  analysis::AppendLittleEndian(positions.data(), positions.size(), bytes);
  return bytes;
}

RunEnd EndOf(const Simulated& simulated) {
  if (simulated.invalid) return RunEnd::LeftValidRange;
  if (simulated.stopped) return RunEnd::Interrupted;
  if (simulated.log.fault != LogFault::None) return RunEnd::LogFailed;
  return RunEnd::Complete;
}

// How the run ended, for a commit that failed after it: its results stand whatever became of its snapshots.
std::string RunTold(const Simulated& simulated, const std::string& log) {
  const std::string at = PlainText(simulated.time) + " s of simulated time";
  const std::string whole = log.empty() ? "" : ", and its log is whole in " + Quoted(log);
  switch (EndOf(simulated)) {
    case RunEnd::Complete:
      return "the run itself completed" + whole;
    case RunEnd::Interrupted:
      return "the run itself was interrupted at " + at + whole;
    case RunEnd::LeftValidRange:
      return "the run itself left the model's valid range at " + at + whole;
    case RunEnd::LogFailed:
      break;
  }
  return "the run itself ended at " + at;
}

}  // namespace

std::vector<std::string> SnapshotFolderPaths(const std::string& folder) {
  if (folder.empty()) return {};
  std::vector<std::string> paths{folder};
  for (const std::string& name : SetNames()) paths.push_back(PathIn(folder, name));
  paths.push_back(PathIn(folder, kSnapshotLockName));
  return paths;
}

SnapshotSetSize SnapshotSetSizeOf(double timelimit, double every, const ColumnGrid& grid) {
  const auto steps = static_cast<std::uint64_t>(std::llround(std::max(0.0, timelimit) / grid.timeStep));
  const auto stride = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::llround(every / grid.timeStep)));
  const auto cells = static_cast<std::uint64_t>(grid.cells);
  SnapshotSetSize size;
  size.rows = 1 + steps / stride + (steps % stride != 0 ? 1 : 0);
  const std::uint64_t arrays = std::size(analysis::kSnapshotQuantities);
  size.bytes = (2 + arrays) * analysis::kNpyHeaderBytes + size.rows * sizeof(double) * (1 + arrays * cells) +
               sizeof(double) * cells + kRecordRoom;
  return size;
}

Result<> CheckSnapshotSpace(const std::string& folder, double timelimit, double every, std::size_t sets,
                            const ColumnGrid& grid) {
  if (folder.empty() || sets == 0) return {};
  std::error_code fault;
  fs::path existing = fs::absolute(folder, fault);
  if (fault) return {};
  while (!fs::is_directory(existing, fault) && existing.has_relative_path()) existing = existing.parent_path();
  std::uint64_t free = 0;
  long error = 0;
  if (!platform::FreeBytes(existing.string(), free, error)) return {};
  const SnapshotSetSize size = SnapshotSetSizeOf(timelimit, every, grid);
  const double needed = static_cast<double>(size.bytes) * static_cast<double>(sets);
  if (needed <= static_cast<double>(free)) return {};
  const std::string each = Counted(size.rows, "row") + " (t = 0, every " + Seconds(every) + " s of " +
                           Seconds(timelimit) + " s, and the end)";
  const std::string what = sets == 1 ? "the run's snapshots are " + each + ", " + Bytes(size.bytes)
                                     : "the snapshots of the " + Counted(sets, "run") + " to go are " + each +
                                           " each, " + Bytes(size.bytes) + " each and " +
                                           Bytes(static_cast<std::uint64_t>(needed)) + " in all";
  return Fail("--snapshots: " + what + ", and the file system of " + Quoted(folder) + " has " + Bytes(free) +
              " free; choose a longer --snapshot-every, a shorter --timelimit or another folder");
}

SnapshotFiles::SnapshotFiles(std::string folder, const ColumnGrid& grid) : _folder(std::move(folder)), _grid(grid) {
  for (const std::string& name : SetNames()) {
    _paths.push_back(PathIn(_folder, name));
    _staged.push_back(OwnName(_paths.back(), "next"));
  }
  _arrays.push_back(std::make_unique<analysis::NpyWriter>(_staged[0], 0));
  for (std::size_t i = 1; i <= std::size(analysis::kSnapshotQuantities); ++i) {
    _arrays.push_back(std::make_unique<analysis::NpyWriter>(_staged[i], grid.cells));
  }
}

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
  if (fault) return Fail("cannot create the snapshot folder " + Quoted(_folder) + ": " + fault.message());
  if (Result<> taken = _folderLock.TakeSnapshots(_folder); !taken) return taken;
  RemoveUnfinished();
  for (const auto& array : _arrays) {
    if (Result<> opened = array->Open(); !opened) return Named(opened);
  }
  // Each slot sized for a row, so that copying one in allocates nothing.
  analysis::ColumnState empty;
  empty.grid = _grid;
  for (std::vector<double>* species : {&empty.a, &empty.b, &empty.c, &empty.p}) {
    species->assign(static_cast<std::size_t>(_grid.cells), 0.0);
  }
  const std::size_t rowBytes = 4 * sizeof(double) * static_cast<std::size_t>(_grid.cells);
  _slots.assign(std::clamp<std::size_t>(kQueuedBytes / rowBytes, 2, kQueuedRows), empty);
  _writer = std::thread([this] { Write(); });
  return {};
}

// A run killed while it wrote left its files under the names of its own;
// none of them is of any use. Only those of processes that have ended go:
// a live one is, through a lock of an earlier version or none, still at work.
void SnapshotFiles::RemoveUnfinished() {
  std::uint64_t count = 0;
  std::uint64_t bytes = 0;
  std::error_code fault;
  for (fs::directory_iterator entry(_folder, fault), end; !fault && entry != end; entry.increment(fault)) {
    std::uint64_t process = 0;
    if (!MadeBy(entry->path().filename().string(), process)) continue;
    if (process == platform::ProcessId() || platform::ProcessRuns(process)) continue;
    std::error_code unknown;
    const fs::file_status status = entry->symlink_status(unknown);
    if (unknown || fs::is_directory(status)) continue;
    std::uint64_t size = 0;
    if (fs::is_regular_file(status)) size = entry->file_size(unknown);
    if (unknown) size = 0;
    std::error_code kept;
    if (fs::remove(entry->path(), kept)) {
      ++count;
      bytes += size;
    }
  }
  if (count == 0) return;
  _cleaned = "removed " + Counted(count, "unfinished file") + " (" + std::to_string(bytes) + " bytes, " + Bytes(bytes) +
             ") that runs no longer running left in the snapshot folder " + Quoted(_folder);
}

Result<> SnapshotFiles::Named(Result<> result) const {
  if (result) return result;
  std::string message = result.Error();
  for (std::size_t i = 0; i < _paths.size(); ++i) {
    const std::string staged = Quoted(_staged[i]);
    for (std::size_t at = message.find(staged); at != std::string::npos; at = message.find(staged, at)) {
      message.replace(at, staged.size(), Quoted(_paths[i]));
    }
  }
  return Fail(message);
}

Result<> SnapshotFiles::Take(const analysis::ColumnState& state) {
  std::size_t slot = 0;
  {
    std::unique_lock<std::mutex> lock(_lock);
    _changed.wait(lock, [this] { return _queued < _slots.size() || !_failure.empty(); });
    if (!_failure.empty()) return Fail(_failure);
    if (!_writer.joinable() || _closing) return Fail("the snapshots in " + Quoted(_folder) + " are not open");
    slot = (_first + _queued) % _slots.size();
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
      if (_queued == 0 || _abandoned) return;
      slot = _first;
    }
    const Result<> written = Named(WriteRow(_slots[slot]));
    std::lock_guard<std::mutex> lock(_lock);
    if (!written) {
      _failure = written.Error();
      _queued = 0;
      _changed.notify_all();
      return;
    }
    _first = (_first + 1) % _slots.size();
    --_queued;
    _changed.notify_all();
  }
}

Result<> SnapshotFiles::WriteRow(const analysis::ColumnState& state) {
  const double* const rows[] = {&state.time, state.a.data(), state.b.data(), state.c.data(), state.p.data()};
  for (std::size_t i = 0; i < _arrays.size(); ++i) {
    if (Result<> appended = _arrays[i]->Append(rows[i]); !appended) return appended;
  }
  _unsettled += sizeof(double) * (1 + 4 * static_cast<std::size_t>(_grid.cells));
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

void SnapshotFiles::Abandon() {
  _arrays.clear();  // their temporary files go with them
  for (const std::string& staged : _staged) {
    std::error_code ignored;
    fs::remove(staged, ignored);
  }
}

Result<> SnapshotFiles::Commit(const std::string& record) {
  if (_arrays.empty()) return Fail("the snapshots in " + Quoted(_folder) + " are not open");
  if (Result<> drained = Drain(); !drained) {
    Abandon();
    return drained;
  }
  // Written whole and durable under their own names first: a write, a sync
  // or a quota that fails here leaves the earlier set untouched.
  for (const auto& array : _arrays) {
    if (Result<> committed = Named(array->Commit()); !committed) {
      Abandon();
      return committed;
    }
  }
  const std::size_t positions = _paths.size() - 2;  // x.npy, before run.json
  if (Result<> written = Named(analysis::WriteAtomically(_staged[positions], PositionsNpy(_grid))); !written) {
    Abandon();
    return written;
  }
  if (Result<> written = Named(analysis::WriteAtomically(_staged.back(), record)); !written) {
    Abandon();
    return written;
  }
  _arrays.clear();
  const Result<> installed = Install();
  if (!installed) Abandon();
  return installed;
}

Result<> SnapshotFiles::Install() {
  // Renames alone, within the folder: the earlier set goes aside under names
  // of its own, run.json first, then each array gives way to the new one,
  // and the new run.json comes last. Until that one is there, the folder
  // holds no run.json, never a set that looks complete and is mixed.
  std::vector<std::pair<std::string, std::string>> renamed;
  std::vector<std::string> aside;
  std::string failure;
  // A failure names the file of the set it was for.
  const auto rename = [&](const std::string& from, const std::string& to, const std::string& file) {
    long error = 0;
    if (!platform::Rename(from, to, error)) {
      failure = "cannot write " + Quoted(file) + ": " + SystemErrorText(error);
      return false;
    }
    renamed.emplace_back(from, to);
    return true;
  };
  const auto setAside = [&](const std::string& path) {
    std::error_code absent;
    if (!fs::exists(fs::symlink_status(path, absent))) return true;
    aside.push_back(OwnName(path, "earlier"));
    return rename(path, aside.back(), path);
  };
  const std::size_t record = _paths.size() - 1;
  bool done = setAside(_paths[record]);
  for (std::size_t i = 0; done && i < record; ++i) {
    done = setAside(_paths[i]) && rename(_staged[i], _paths[i], _paths[i]);
  }
  done = done && rename(_staged[record], _paths[record], _paths[record]);
  long error = 0;
  if (done && !platform::SyncFolder(_folder, error)) {
    failure = "cannot write " + Quoted(_paths[record]) + ": " + SystemErrorText(error);
    done = false;
  }
  if (!done) {
    // Back as it was: the new files to their own names, the earlier set to its.
    for (auto undo = renamed.rbegin(); undo != renamed.rend(); ++undo) {
      platform::Rename(undo->second, undo->first, error);
    }
    platform::SyncFolder(_folder, error);
    return Fail(failure);
  }
  for (const std::string& earlier : aside) {
    std::error_code ignored;
    fs::remove(earlier, ignored);
  }
  return {};
}

Result<> SnapshotFiles::Commit(const Provenance& provenance, const RunParameters& run, double every,
                               const Simulated& simulated, const std::string& log) {
  const SnapshotRecord record{provenance, run, every, Rows(), simulated.time, EndOf(simulated), simulated.invalid};
  const Result<> committed = Commit(SnapshotRecordJson(record));
  if (committed) return committed;
  return Fail(committed.Error() + "; none of this run's snapshots were kept, and an earlier set in " + Quoted(_folder) +
              " stands as it was; " + RunTold(simulated, log));
}

}  // namespace quorvel::run
