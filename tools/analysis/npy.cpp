/*
 * Reads and writes .npy arrays of little-endian doubles, and walks a folder of snapshot arrays row
 * by row. Parsing from memory and reading from a file share one header parser and one length
 * check, so a shape is trusted only once the data's length agrees with it. The writer puts down a
 * header for zero rows, gathers rows in a buffer and replaces the header with the true count at
 * Commit. The snapshot reader keeps the times and the wanted arrays in step, and the last two
 * functions are loops over it. Readers and writers must be opened before use.
 */
#include "tools/analysis/npy.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>

#include "model/grid.h"

namespace quorvel::analysis {
namespace {

// The literal also ends in a zero byte, which kMagicBytes leaves out.
constexpr char kMagic[] = "\x93NUMPY";
constexpr std::size_t kMagicBytes = 6;
// The magic, the version and the length of the header text.
constexpr std::size_t kPreambleBytes = kMagicBytes + 2 + 2;

constexpr std::size_t kWriteBytes = std::size_t{1} << 20;

// A header longer than this is no header NumPy writes for doubles.
constexpr std::size_t kMaxHeaderBytes = 65536;

// Writes a Python tuple, where a single extent needs a trailing comma: (5,) but (5, 3).
std::string ShapeText(const std::vector<std::uint64_t>& shape) {
  std::string text = "(";
  for (std::size_t i = 0; i < shape.size(); ++i) text += (i == 0 ? "" : ", ") + std::to_string(shape[i]);
  return text + (shape.size() == 1 ? ",)" : ")");
}

// The header dictionary as NumPy writes it, a Python literal: string keys,
// and values that are strings, True or False, or tuples of whole numbers.
struct HeaderDict {
  // The fields are optional so that ParseHeader can tell a key that was absent from one that was
  // given.
  std::optional<std::string> descr;
  std::optional<bool> fortranOrder;
  std::optional<std::vector<std::uint64_t>> shape;
};

// Reads from left to right with one cursor, _at, which does not pass the end of the text. Peek
// skips blanks and looks, while Take also moves on when the character matches.
class DictReader {
 public:
  explicit DictReader(const std::string& text) : _text(text) {}

  Result<HeaderDict> Read() {
    HeaderDict dict;
    if (!Take('{')) return Fail("the header is no dictionary");
    // Each turn reads one key, a colon and a value. A comma before the closing brace is accepted,
    // as NumPy writes one there.
    while (!Take('}')) {
      const std::optional<std::string> key = String();
      if (!key || !Take(':')) return Fail("the header's dictionary is malformed");
      if (*key == "descr") {
        dict.descr = String();
        if (!dict.descr) return Fail("'descr' is no text");
      } else if (*key == "fortran_order") {
        if (Word("True")) {
          dict.fortranOrder = true;
        } else if (Word("False")) {
          dict.fortranOrder = false;
        } else {
          return Fail("'fortran_order' is neither True nor False");
        }
      } else if (*key == "shape") {
        dict.shape = Tuple();
        if (!dict.shape) return Fail("'shape' is no tuple of whole numbers");
      } else {
        return Fail("the header has a key '" + *key + "' that is not one of .npy's");
      }
      // The brace is only looked at here, because the loop's own Take has to consume it.
      if (!Take(',') && !Peek('}')) return Fail("the header's dictionary is malformed");
    }
    Skip();
    // Only the padding of spaces and line feeds may follow the dictionary.
    if (_at != _text.size()) return Fail("the header goes on after its dictionary");
    return dict;
  }

 private:
  void Skip() {
    while (_at < _text.size() && (_text[_at] == ' ' || _text[_at] == '\n')) ++_at;
  }
  bool Peek(char ch) {
    Skip();
    return _at < _text.size() && _text[_at] == ch;
  }
  bool Take(char ch) {
    if (!Peek(ch)) return false;
    ++_at;
    return true;
  }
  bool Word(const char* word) {
    Skip();
    const std::size_t length = std::strlen(word);
    // Matches a prefix only. "Truest" would pass here, but Read then finds neither a comma nor a
    // brace and refuses it.
    if (_text.compare(_at, length, word) != 0) return false;
    _at += length;
    return true;
  }
  std::optional<std::string> String() {
    Skip();
    if (_at >= _text.size() || (_text[_at] != '\'' && _text[_at] != '"')) return std::nullopt;
    const char quote = _text[_at];
    // The text ends at the next quote of the same kind; a backslash has no special meaning.
    const std::size_t end = _text.find(quote, _at + 1);
    if (end == std::string::npos) return std::nullopt;
    std::string text = _text.substr(_at + 1, end - _at - 1);
    _at = end + 1;
    return text;
  }
  std::optional<std::vector<std::uint64_t>> Tuple() {
    if (!Take('(')) return std::nullopt;
    std::vector<std::uint64_t> values;
    while (!Take(')')) {
      Skip();
      std::uint64_t value = 0;
      const std::size_t first = _at;
      while (_at < _text.size() && _text[_at] >= '0' && _text[_at] <= '9') {
        const auto digit = static_cast<std::uint64_t>(_text[_at] - '0');
        // Tests for overflow before it can happen. With value 1844674407370955161 the digit 5
        // gives exactly the largest 64-bit number and passes, while for 6 the bound falls to
        // 1844674407370955160 and the number is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
        ++_at;
      }
      // No digit was read, as for a minus sign or a lone comma.
      if (_at == first) return std::nullopt;
      values.push_back(value);
      if (!Take(',') && !Peek(')')) return std::nullopt;
    }
    return values;
  }

  // A reference, not a copy: the text must outlive the reader. ParseHeader passes a temporary,
  // which lasts until the end of the statement that also calls Read.
  const std::string& _text;
  std::size_t _at = 0;
};

// Builds the bits from the highest byte, the last one, down to the first, so the result does not
// depend on the machine's byte order. The bytes 00 00 00 00 00 00 F0 3F give 0x3FF0000000000000,
// which is 1.0. Copying with memcpy also allows data that is not aligned for a double.
double DoubleAt(const char* bytes) {
  std::uint64_t bits = 0;
  for (int k = 7; k >= 0; --k) bits = bits << 8 | static_cast<unsigned char>(bytes[k]);
  double value = 0.0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The length of the header text from the preamble, for versions 1.0 to 3.0.
Result<std::size_t> HeaderLength(const std::string& bytes) {
  // The size is tested first, since the code below reads bytes 6 to 9.
  if (bytes.size() < kPreambleBytes || bytes.compare(0, kMagicBytes, kMagic, kMagicBytes) != 0) {
    return Fail("not a .npy file (no \\x93NUMPY at its start)");
  }
  // The step through unsigned char matters where char is signed: a byte of 0x80 or more would
  // otherwise become a huge length.
  const auto byte = [&bytes](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(bytes[i])); };
  const std::size_t major = byte(6);
  // Version 1 stores the length in two bytes, lowest first: 0x76 0x00 is 118. Versions 2 and 3 use
  // four, hence the second size check below.
  if (major == 1) return byte(8) | byte(9) << 8;
  if (major != 2 && major != 3) return Fail("a .npy file of version " + std::to_string(major) + ", not 1, 2 or 3");
  if (bytes.size() < kPreambleBytes + 2) return Fail("cut short in its header");
  return byte(8) | byte(9) << 8 | byte(10) << 16 | byte(11) << 24;
}

struct Header {
  std::size_t dataStart = 0;
  std::vector<std::uint64_t> shape;
  std::uint64_t count = 0;  // doubles
};

// Where the header text begins, after the preamble of HeaderLength's bytes.
std::size_t TextStart(const std::string& bytes) {
  // Gives 10 for version 1 and 12 for versions 2 and 3. Call it only after HeaderLength has
  // accepted the bytes.
  return kPreambleBytes + (static_cast<unsigned char>(bytes[6]) == 1 ? 0 : 2);
}

// The bytes may be just the beginning of a file, as long as they hold the whole header. Whether
// the data fits the shape is left to LengthFault, which both callers ask next.
Result<Header> ParseHeader(const std::string& bytes) {
  const Result<std::size_t> length = HeaderLength(bytes);
  if (!length) return length.Failed();
  const std::size_t textStart = TextStart(bytes);
  // Comes before the test for a cut header, because NpyReader::Open loads only part of an
  // oversized one, which would then be reported as cut short.
  if (length.Value() > kMaxHeaderBytes) return Fail("a header of " + std::to_string(length.Value()) + " bytes");
  if (bytes.size() < textStart + length.Value()) return Fail("cut short in its header");
  const Result<HeaderDict> dict = DictReader(bytes.substr(textStart, length.Value())).Read();
  if (!dict) return dict.Failed();
  const HeaderDict& d = dict.Value();
  if (!d.descr || !d.fortranOrder || !d.shape) return Fail("the header lacks 'descr', 'fortran_order' or 'shape'");
  if (*d.descr != "<f8") return Fail("expected little-endian doubles ('<f8'), got '" + *d.descr + "'");
  if (*d.fortranOrder) return Fail("expected C order, got Fortran order");
  if (d.shape->empty() || d.shape->size() > 2) {
    return Fail("expected one or two dimensions, got the shape " + ShapeText(*d.shape));
  }
  Header header;
  header.dataStart = textStart + length.Value();
  header.shape = *d.shape;
  header.count = 1;
  for (const std::uint64_t extent : header.shape) {
    // No file on a disk holds more than 2^60 doubles.
    if (extent != 0 && header.count > (std::uint64_t{1} << 60) / extent) {
      return Fail("the shape " + ShapeText(header.shape) + " is more than any file holds");
    }
    // A zero extent makes the count zero, and it stays so: an empty array is valid.
    header.count *= extent;
  }
  return header;
}

// Why a file with `have` bytes after its header is not the array its shape
// says, if it is not.
std::optional<std::string> LengthFault(const Header& header, std::uint64_t have) {
  // The count is at most 2^60, so this is at most 2^63 and cannot overflow. A shape of (3, 4)
  // needs 96 bytes.
  const std::uint64_t need = header.count * 8;
  if (have == need) return std::nullopt;
  return std::string(have < need ? "cut short: " : "too long: ") + std::to_string(have) +
         " bytes of data where the shape " + ShapeText(header.shape) + " takes " + std::to_string(need);
}

bool MachineIsLittleEndian() {
  const std::uint16_t one = 1;
  unsigned char first = 0;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

}  // namespace

// Zero columns stand for a one-dimensional array of shape (rows,). The result has the same length,
// kNpyHeaderBytes, whatever the row count, and NpyWriter relies on that when it replaces the
// header in place.
std::string NpyHeader(std::uint64_t rows, std::size_t columns) {
  const std::vector<std::uint64_t> shape =
      columns == 0 ? std::vector<std::uint64_t>{rows} : std::vector<std::uint64_t>{rows, columns};
  std::string text = "{'descr': '<f8', 'fortran_order': False, 'shape': " + ShapeText(shape) + ", }";
  const std::size_t length = kNpyHeaderBytes - kPreambleBytes;
  // Room for any count of rows: the longest shape has two 20-digit extents.
  text.resize(length - 1, ' ');
  // The line feed takes the last byte, after the padding.
  text += '\n';
  std::string header(kMagic, kMagicBytes);
  header += '\x01';
  // Added as a character; as a string literal the zero byte would end the text and add nothing.
  header += '\x00';
  header += static_cast<char>(length & 0xff);
  header += static_cast<char>(length >> 8);
  return header + text;
}

// Adds 8 bytes per value after what the string already holds.
void AppendLittleEndian(const double* values, std::size_t count, std::string& bytes) {
  static const bool little = MachineIsLittleEndian();
  // On the usual machines a copy, without filling the room for it first.
  if (little) {
    bytes.append(reinterpret_cast<const char*>(values), 8 * count);
    return;
  }
  const std::size_t start = bytes.size();
  bytes.resize(start + 8 * count);
  char* out = &bytes[start];
  for (std::size_t i = 0; i < count; ++i) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &values[i], sizeof bits);
    // Lowest byte first, the reverse of DoubleAt.
    for (int k = 0; k < 8; ++k) *out++ = static_cast<char>(bits >> (8 * k) & 0xff);
  }
}

Result<NpyArray> ParseNpy(const std::string& bytes, const std::string& name) {
  const Result<Header> header = ParseHeader(bytes);
  if (!header) return Fail(name + ": " + header.Error());
  const Header& h = header.Value();
  // The subtraction cannot wrap, since ParseHeader has made sure that the bytes reach dataStart.
  // The check also comes before the allocation, so a shape cannot claim more memory than the data
  // accounts for.
  if (const std::optional<std::string> fault = LengthFault(h, bytes.size() - h.dataStart)) {
    return Fail(name + ": " + *fault);
  }
  NpyArray array;
  array.shape = h.shape;
  array.values.resize(static_cast<std::size_t>(h.count));
  const char* data = bytes.data() + h.dataStart;
  for (std::size_t i = 0; i < array.values.size(); ++i) array.values[i] = DoubleAt(data + 8 * i);
  return array;
}

Result<NpyArray> ReadNpy(const std::string& path) {
  NpyReader reader(path);
  if (Result<> opened = reader.Open(); !opened) return opened.Failed();
  NpyArray array;
  array.shape = reader.Shape();
  std::uint64_t count = 1;
  // Cannot overflow: Open has already held this product to 2^60.
  for (const std::uint64_t extent : array.shape) count *= extent;
  // A piece at a time: a header may declare what a sparse file of its
  // length only pretends to hold.
  constexpr std::uint64_t kPiece = std::uint64_t{1} << 16;
  while (array.values.size() < count) {
    const std::size_t start = array.values.size();
    // For 100000 doubles the pieces are 65536 and 34464. An empty array skips the loop altogether.
    const auto now = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, count - start));
    array.values.resize(start + now);
    if (Result<> read = reader.Read(&array.values[start], now); !read) return read.Failed();
  }
  return array;
}

// Leaves the file at the first double, ready for Read, and sets the shape only when all checks
// have passed.
Result<> NpyReader::Open() {
  if (Result<> opened = _file.Open(); !opened) return opened;
  // The preamble, then the header text of the length it gives (or as much as
  // is more than any header), as far as the file goes; the data follows.
  std::string start;
  // Extends start to the given end or to the file's, whichever comes first, and reads only the
  // bytes not yet there. A short file is no error here; the header checks report it.
  const auto readTo = [this, &start](std::uint64_t end) -> Result<> {
    const std::size_t have = start.size();
    const auto want = static_cast<std::size_t>(std::min(end, _file.Size()));
    if (want <= have) return {};
    start.resize(want);
    return _file.Read(&start[have], want - have);
  };
  // Twelve bytes, enough for the longer length field of versions 2 and 3.
  if (Result<> read = readTo(kPreambleBytes + 2); !read) return read;
  const Result<std::size_t> length = HeaderLength(start);
  if (!length) return Fail(_file.Path() + ": " + length.Error());
  // A header of version 1 shorter than the two bytes read beyond its
  // preamble is no dictionary, and ParseHeader refuses it.
  if (Result<> read = readTo(TextStart(start) + std::min(length.Value(), kMaxHeaderBytes + 1)); !read) return read;
  const Result<Header> header = ParseHeader(start);
  if (!header) return Fail(_file.Path() + ": " + header.Error());
  const Header& h = header.Value();
  if (const std::optional<std::string> fault = LengthFault(h, _file.Size() - h.dataStart)) {
    return Fail(_file.Path() + ": " + *fault);
  }
  _shape = h.shape;
  return {};
}

// Goes on from where the last read stopped. The caller provides room for count doubles, and after
// a failure the earlier pieces may already be filled in.
Result<> NpyReader::Read(double* values, std::size_t count) {
  constexpr std::size_t kPiece = 8192;  // doubles read at once
  while (count > 0) {
    const std::size_t now = std::min(count, kPiece);
    _bytes.resize(8 * now);
    if (Result<> read = _file.Read(&_bytes[0], _bytes.size()); !read) return read;
    for (std::size_t i = 0; i < now; ++i) values[i] = DoubleAt(&_bytes[8 * i]);
    values += now;
    count -= now;
  }
  return {};
}

Result<> NpyReader::Next(double* row) {
  // A row is the second extent, or a single double in a one-dimensional array. Rows are not
  // counted here, so the caller must know when to stop.
  return Read(row, _shape.size() == 2 ? static_cast<std::size_t>(_shape[1]) : 1);
}

Result<> NpyWriter::Open() {
  _rows = 0;
  if (Result<> opened = _file.Open(); !opened) return opened;
  // Holds the place of the final header, as the row count is not known yet.
  const std::string header = NpyHeader(0, _columns);
  return _file.Append(header.data(), header.size());
}

// Takes _columns doubles, or one when _columns is zero. Success may only mean that the row is in
// the buffer, so a write error can surface at a later row or in Commit.
Result<> NpyWriter::Append(const double* row) {
  AppendLittleEndian(row, _columns == 0 ? 1 : _columns, _bytes);
  ++_rows;
  // Rows go out a megabyte at a time: fewer, larger writes.
  if (_bytes.size() >= kWriteBytes) return WritePending();
  return {};
}

Result<> NpyWriter::WritePending() {
  const Result<> appended = _file.Append(_bytes.data(), _bytes.size());
  // Cleared after a failure too: those rows are not tried again, so the caller must heed the
  // error.
  _bytes.clear();
  return appended;
}

Result<> NpyWriter::Settle() { return _file.Settle(); }

Result<> NpyWriter::Commit() {
  // The buffered rows are already counted in _rows, so they must reach the file before the header
  // that declares them.
  if (Result<> written = WritePending(); !written) return written;
  return _file.CommitRewritingStart(NpyHeader(_rows, _columns));
}

SnapshotReader::SnapshotReader(std::string folder, const bool (&wanted)[4], int cells)
    : _folder(std::move(folder)), _cells(static_cast<std::size_t>(cells)) {
  std::copy(std::begin(wanted), std::end(wanted), std::begin(_wanted));
}

std::string SnapshotReader::Path(const char* name) const {
  return (std::filesystem::path(_folder) / (std::string(name) + ".npy")).string();
}

Result<> SnapshotReader::Open() {
  // The times come first because their number gives the row count that the other arrays must
  // match.
  _times = std::make_unique<NpyReader>(Path(kSnapshotTimes));
  if (Result<> opened = _times->Open(); !opened) return opened;
  if (_times->Shape().size() != 1) {
    return Fail(Path(kSnapshotTimes) + ": expected one time a row, shape (n,), got " + ShapeText(_times->Shape()));
  }
  _rows = _times->Shape()[0];
  _arrays.clear();
  _quantities.clear();
  for (std::size_t q = 0; q < 4; ++q) {
    if (!_wanted[q]) continue;
    _arrays.push_back(std::make_unique<NpyReader>(Path(kSnapshotQuantities[q])));
    // Links the packed index k to the quantity q: wanting the first and the third gives {0, 2}.
    _quantities.push_back(q);
    if (Result<> opened = _arrays.back()->Open(); !opened) return opened;
    const std::vector<std::uint64_t> expected{_rows, _cells};
    if (_arrays.back()->Shape() != expected) {
      return Fail(Path(kSnapshotQuantities[q]) + ": expected the shape " + ShapeText(expected) +
                  ", a row of the column's cells per time in t.npy, got " + ShapeText(_arrays.back()->Shape()));
    }
  }
  // The times read through once, a piece at a time, then again from the
  // start beside the rows.
  constexpr std::size_t kPiece = 8192;
  std::vector<double> piece(kPiece);
  double before = -HUGE_VAL;
  // The inner loop advances row, so it is the index in the whole file even across pieces.
  for (std::uint64_t row = 0; row < _rows;) {
    const auto now = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, _rows - row));
    if (Result<> read = _times->Read(piece.data(), now); !read) return read;
    for (std::size_t i = 0; i < now; ++i, ++row) {
      // Written as a negation so that a NaN after the first row is refused as well as an equal or
      // falling time.
      if (row > 0 && !(piece[i] > before)) {
        return Fail(Path(kSnapshotTimes) + ": the times do not rise at row " + std::to_string(row));
      }
      before = piece[i];
    }
  }
  _times = std::make_unique<NpyReader>(Path(kSnapshotTimes));
  if (Result<> opened = _times->Open(); !opened) return opened;
  if (_times->Shape() != std::vector<std::uint64_t>{_rows}) {
    return Fail(Path(kSnapshotTimes) + ": changed while it was read");
  }
  // One block of cells per wanted array, sized once here so that the pointers given out by Next
  // stay valid.
  _values.assign(_arrays.size() * _cells, 0.0);
  _next = 0;
  return {};
}

// Gives false once all rows are read. The row's pointers lead into _values, which the next call
// overwrites. After an error the arrays may stand at different rows, so reading should not go on.
Result<bool> SnapshotReader::Next(SnapshotRow& row) {
  if (_next == _rows) return false;
  if (Result<> read = _times->Next(&row.time); !read) return read.Failed();
  if (_next > 0 && !(row.time > _last)) return Fail(Path(kSnapshotTimes) + ": changed while it was read");
  _last = row.time;
  // A quantity that was not wanted stays null.
  for (std::size_t q = 0; q < 4; ++q) row.values[q] = nullptr;
  for (std::size_t k = 0; k < _arrays.size(); ++k) {
    if (Result<> next = _arrays[k]->Next(&_values[k * _cells]); !next) return next.Failed();
    row.values[_quantities[k]] = &_values[k * _cells];
  }
  ++_next;
  return true;
}

// Calls take once per row, in rising time. The values it sees last only for that call, and if a
// later row fails, the rows before it have already been handed over.
Result<> ReadSnapshotRows(const std::string& folder, const bool (&wanted)[4],
                          const std::function<void(const SnapshotRow&)>& take, int cells) {
  SnapshotReader reader(folder, wanted, cells);
  if (Result<> opened = reader.Open(); !opened) return opened;
  SnapshotRow row;
  for (;;) {
    const Result<bool> next = reader.Next(row);
    if (!next) return next.Failed();
    if (!next.Value()) return {};
    take(row);
  }
}

Result<Snapshots> ReadSnapshots(const std::string& folder, int cells) {
  Snapshots snapshots;
  snapshots.cells = static_cast<std::size_t>(cells);
  // Must follow the order of kSnapshotQuantities, since the index q below serves both.
  std::vector<double>* const rows[] = {&snapshots.a, &snapshots.b, &snapshots.c, &snapshots.p};
  const bool all[4] = {true, true, true, true};
  const Result<> read = ReadSnapshotRows(
      folder, all,
      [&](const SnapshotRow& row) {
        snapshots.times.push_back(row.time);
        // Copies each row to the end of its vector, so cell j of row r ends up at r * cells + j.
        for (std::size_t q = 0; q < 4; ++q) rows[q]->insert(rows[q]->end(), row.values[q], row.values[q] + cells);
      },
      cells);
  if (!read) return read.Failed();
  return snapshots;
}

}  // namespace quorvel::analysis
