#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/grid.h"
#include "model/result.h"
#include "tools/files/files.h"

namespace quorvel::analysis {

// NumPy's .npy format, version 1.0, for arrays of little-endian doubles
// ('<f8') in C order, one or two dimensions. The header is always
// kNpyHeaderBytes long, its shape padded with spaces, so that a streamed
// file's header can be rewritten with the final count of rows in place; the
// data then starts at a multiple of 64 bytes, as NumPy aligns it.
inline constexpr std::size_t kNpyHeaderBytes = 128;

// The header of `rows` doubles, shape (rows,), for columns 0; of rows ×
// columns, shape (rows, columns), otherwise.
std::string NpyHeader(std::uint64_t rows, std::size_t columns);

// Appends the doubles as little-endian bytes, whatever the machine's order.
void AppendLittleEndian(const double* values, std::size_t count, std::string& bytes);

struct NpyArray {
  std::vector<std::uint64_t> shape;  // one or two dimensions
  std::vector<double> values;        // in C order
};

// An array of doubles from the bytes of a .npy file (version 1.0, 2.0 or
// 3.0), `name` naming it in the messages: "NAME: reason".
Result<NpyArray> ParseNpy(const std::string& bytes, const std::string& name);
// The same from a plain file; fails with "cannot read "PATH": reason" or the
// reason it is no such array. Read in pieces, its memory growing with what
// was read, never by the shape the header declares alone.
Result<NpyArray> ReadNpy(const std::string& path);

// A .npy file read a row at a time (a row of a two-dimensional array, a
// value of a one-dimensional one), so that memory stays small however many
// rows it holds. Open checks the header, and that the file is as long as its
// shape takes, as ReadNpy does and with its messages.
class NpyReader {
 public:
  explicit NpyReader(std::string path) : _file(std::move(path)) {}

  Result<> Open();
  const std::vector<std::uint64_t>& Shape() const { return _shape; }
  // The next `count` doubles, in C order.
  Result<> Read(double* values, std::size_t count);
  // The next row's doubles: Shape()[1] of them, or one.
  Result<> Next(double* row);

 private:
  InputFile _file;
  std::vector<std::uint64_t> _shape;
  std::string _bytes;  // the piece being read
};

// A .npy file written a row at a time, beside its target under a name of its
// own until Commit (see OutputFile), so that memory stays small however many
// rows a run takes.
class NpyWriter {
 public:
  // `columns` doubles a row; 0 for one double a row, a one-dimensional array.
  NpyWriter(std::string path, std::size_t columns) : _file(std::move(path)), _columns(columns) {}

  const std::string& Path() const { return _file.Path(); }
  std::uint64_t Rows() const { return _rows; }

  // Creates the file with the header of no rows; fails with "cannot create "PATH": reason".
  Result<> Open();
  // One row: `columns` doubles, or one for a one-dimensional array. Rows
  // are written in pieces of about a megabyte: a failed write fails the
  // Append that completes its piece, or Commit.
  Result<> Append(const double* row);
  // What was written so far made durable (OutputFile::Settle); rows still
  // pending stay in memory.
  Result<> Settle();
  // The header with the number of rows, then the file under its name.
  Result<> Commit();

 private:
  OutputFile _file;
  std::size_t _columns;
  std::uint64_t _rows = 0;
  std::string _bytes;  // the rows not written yet

  Result<> WritePending();
};

// What --snapshots writes into its folder: t.npy, the times in seconds, shape
// (n,); a.npy, b.npy, c.npy and p.npy, each (n, cells); and run.json.
inline constexpr const char* kSnapshotTimes = "t";
inline constexpr const char* kSnapshotQuantities[] = {"a", "b", "c", "p"};

struct Snapshots {
  std::vector<double> times;  // s, rising
  std::size_t cells = 0;
  // Row i (the state at times[i]), cell j at [i * cells + j].
  std::vector<double> a, b, c, p;
};

// The four quantities over time from a folder of snapshots, every file
// checked against the others and the column: as many rows as times, the
// times rising, a row per time of `cells` cells (the grid's the run stepped on).
Result<Snapshots> ReadSnapshots(const std::string& folder, int cells = kCellCount);

// One time of a folder of snapshots: the time and the cells' values of
// each quantity read, in the order of kSnapshotQuantities; null for one that
// was not asked for.
struct SnapshotRow {
  double time = 0.0;  // s
  const double* values[4] = {};
};

// A folder of snapshots read a row at a time, of the quantities `wanted`
// (by their place in kSnapshotQuantities) alone, so that memory stays small
// however long the run and whatever the headers declare. Open checks t.npy
// and each array read as ReadSnapshots checks them, before any row: first
// every header against the others (a shape that cannot be the set's is
// refused before any of its data is read), then the times, read through in
// pieces; Next then hands on one row after the other.
class SnapshotReader {
 public:
  SnapshotReader(std::string folder, const bool (&wanted)[4], int cells = kCellCount);

  Result<> Open();
  // The next row into `row`, its values valid until the next call; false
  // after the last. A time that does not rise past the row's (as Open found
  // them) fails: the file changed while it was read.
  Result<bool> Next(SnapshotRow& row);

 private:
  std::string Path(const char* name) const;

  std::string _folder;
  bool _wanted[4];
  std::size_t _cells;
  std::uint64_t _rows = 0;
  std::uint64_t _next = 0;
  double _last = 0.0;  // the time of the row handed on last
  std::unique_ptr<NpyReader> _times;
  std::vector<std::unique_ptr<NpyReader>> _arrays;
  std::vector<std::size_t> _quantities;  // of each of _arrays
  std::vector<double> _values;           // a row of each of _arrays
};

// The same folder handed to `take` a row at a time (see SnapshotReader).
Result<> ReadSnapshotRows(const std::string& folder, const bool (&wanted)[4],
                          const std::function<void(const SnapshotRow&)>& take, int cells = kCellCount);

}  // namespace quorvel::analysis
