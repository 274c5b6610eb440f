/*
 * Checks that doubles written as NumPy .npy arrays come back with the same bits, and that damaged
 * or disagreeing files are refused with a message telling the fault. Headers and little-endian
 * values are first compared with literal bytes; the same two helpers then build the good and the
 * spoilt inputs of the reading tests. A writer is opened, given its rows and committed, in that
 * order, and nothing may appear under the target name before the commit. The snapshot tests share
 * a fixture that fills a scratch folder with a set of arrays, spoils some, and reads them whole or
 * row by row.
 */
#include "tools/analysis/npy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "model/grid.h"
#include "support/scratch.h"

namespace quorvel::analysis {
namespace {

namespace fs = std::filesystem;

// Doubles are compared by their bits because == finds a NaN unequal to itself and 0.0 equal to
// -0.0, so it would report a kept NaN as changed and miss a lost sign.
std::uint64_t Bits(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The dictionary of a header, without its padding.
std::string DictOf(const std::string& header) {
  // Ten bytes come before the dictionary: six of magic, two of version and two of length.
  const std::string text = header.substr(10);
  // With no brace in the text, npos + 1 wraps to 0 and the result is empty, so the caller's
  // comparison fails and nothing is thrown.
  return text.substr(0, text.find('}') + 1);
}

TEST(NpyHeader, IsVersionOneOfAFixedLengthWithTheDataAlignedAsNumPyHasIt) {
  struct Case {
    std::uint64_t rows;
    std::size_t columns;
    const char* dict;
  };
  // A column count of 0 asks for one dimension, written (n,) with the comma Python needs in a
  // tuple of one. The greatest row count has 20 digits, the most a 64-bit number can take, and
  // must still fit the fixed length.
  const Case cases[] = {
      {0, 0, "{'descr': '<f8', 'fortran_order': False, 'shape': (0,), }"},
      {7, 0, "{'descr': '<f8', 'fortran_order': False, 'shape': (7,), }"},
      {3, 1800, "{'descr': '<f8', 'fortran_order': False, 'shape': (3, 1800), }"},
      {std::numeric_limits<std::uint64_t>::max(), 1800,
       "{'descr': '<f8', 'fortran_order': False, 'shape': (18446744073709551615, 1800), }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dict);
    const std::string header = NpyHeader(c.rows, c.columns);
    // Asserted, not just expected: the lines below index into the header and cut it at fixed
    // offsets.
    ASSERT_EQ(header.size(), kNpyHeaderBytes);
    EXPECT_EQ(header.size() % 64, 0u);
    // The length 8 is given because the version ends in a zero byte, where a plain C string would
    // stop after 7.
    EXPECT_EQ(header.substr(0, 8), std::string("\x93NUMPY\x01\x00", 8));
    // The header's length, little-endian: all that follows the preamble.
    EXPECT_EQ(static_cast<unsigned char>(header[8]) | static_cast<unsigned char>(header[9]) << 8,
              static_cast<int>(kNpyHeaderBytes - 10));
    EXPECT_EQ(DictOf(header), c.dict);
    const std::size_t end = 10 + std::strlen(c.dict);
    // The first byte after the dictionary that is no space has to be the last one, the newline, so
    // nothing else can hide in the padding.
    EXPECT_EQ(header.find_first_not_of(' ', end), header.size() - 1) << "padded with spaces";
    EXPECT_EQ(header.back(), '\n');
  }
}

TEST(NpyHeader, DoublesAreWrittenLittleEndian) {
  const double values[] = {1.0, -2.5};
  std::string bytes;
  AppendLittleEndian(values, 2, bytes);
  // 1.0 has the bits 3FF0000000000000 and -2.5 has C004000000000000, so the sign and exponent
  // bytes come last in each group of eight. The length 16 keeps the zero bytes in the string.
  EXPECT_EQ(bytes, std::string("\x00\x00\x00\x00\x00\x00\xf0\x3f\x00\x00\x00\x00\x00\x00\x04\xc0", 16));
}

// Values whose bits a careless conversion would change.
const std::vector<double> kAwkward = {0.0,
                                      -0.0,
                                      1.0 / 3.0,
                                      std::numeric_limits<double>::denorm_min(),
                                      std::numeric_limits<double>::max(),
                                      -std::numeric_limits<double>::infinity(),
                                      std::numeric_limits<double>::quiet_NaN(),
                                      6.02214076e23};

TEST(NpyWriter, RowsStreamedAndCommittedReadBackBitForBit) {
  test::ScratchDir dir;
  const std::size_t columns = kAwkward.size();
  NpyWriter writer(dir.File("a.npy"), columns);
  ASSERT_TRUE(writer.Open());
  std::vector<double> expected;
  for (int row = 0; row < 3; ++row) {
    std::vector<double> values = kAwkward;
    // The first value is the row's number, so that rows swapped or written twice would show in the
    // comparison.
    values[0] = row;
    ASSERT_TRUE(writer.Append(values.data()));
    expected.insert(expected.end(), values.begin(), values.end());
  }
  EXPECT_FALSE(fs::exists(dir.File("a.npy"))) << "under its name before it is complete";
  const Result<> committed = writer.Commit();
  ASSERT_TRUE(committed) << committed.Error();

  const std::string bytes = test::ReadFile(dir.File("a.npy"));
  // Three rows of eight values make 24 doubles, 192 bytes after the header.
  EXPECT_EQ(bytes.size(), kNpyHeaderBytes + 8 * expected.size());
  // The writer was told the columns but not the rows: the 3 in the shape has to come from the
  // count of appended rows.
  EXPECT_EQ(bytes.substr(0, kNpyHeaderBytes), NpyHeader(3, columns));
  const Result<NpyArray> read = ReadNpy(dir.File("a.npy"));
  ASSERT_TRUE(read) << read.Error();
  EXPECT_EQ(read.Value().shape, (std::vector<std::uint64_t>{3, columns}));
  ASSERT_EQ(read.Value().values.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(Bits(read.Value().values[i]), Bits(expected[i])) << i;
  // One entry in the folder means that the commit leaves no working file beside the array.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST(NpyWriter, WithoutACommitLeavesAnEarlierFileAsItWasAndNothingElse) {
  test::ScratchDir dir;
  test::WriteFile(dir.File("t.npy"), "earlier");
  {
    // With 0 columns a row is a single double, so Append is given the address of one time. The
    // inner scope destroys the writer with its row uncommitted, before the folder is looked at.
    NpyWriter writer(dir.File("t.npy"), 0);
    ASSERT_TRUE(writer.Open());
    const double time = 5.0;
    ASSERT_TRUE(writer.Append(&time));
  }
  EXPECT_EQ(test::ReadFile(dir.File("t.npy")), "earlier");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

// A valid file of two rows of two, edited into each kind of fault.
TEST(ReadNpy, RefusesWhatIsNoArrayOfDoublesInCOrderNamingTheFault) {
  const double values[] = {1.0, 2.0, 3.0, 4.0};
  std::string good = NpyHeader(2, 2);
  AppendLittleEndian(values, 4, good);
  // Edits the first match in the good file. Each replacement is as long as what it replaces, such
  // as "True " for "False", so the header's length field and the data's offset still hold and the
  // edit is the one fault. A text that is not found makes replace throw, so a case cannot pass on
  // an unedited file.
  const auto replaced = [&good](const std::string& from, const std::string& to) {
    std::string text = good;
    const std::size_t at = text.find(from);
    text.replace(at, from.size(), to);
    return text;
  };
  struct Case {
    const char* what;
    std::string bytes;
    const char* error;
  };
  // The good file holds four doubles, 32 bytes of data: one byte less gives the 31 of the first
  // message, and eight more give the 40 of the second.
  const Case cases[] = {
      {"cut short in its data", good.substr(0, good.size() - 1),
       "x.npy: cut short: 31 bytes of data where the shape (2, 2) takes 32"},
      {"a row too many", good + std::string(8, '\0'), "x.npy: too long: 40 bytes of data"},
      {"cut short in its header", good.substr(0, 40), "x.npy: cut short in its header"},
      {"no magic", "PK\x03\x04" + good.substr(4), "x.npy: not a .npy file"},
      {"big-endian", replaced("'<f8'", "'>f8'"), "x.npy: expected little-endian doubles ('<f8'), got '>f8'"},
      {"integers", replaced("'<f8'", "'<i8'"), "got '<i8'"},
      {"Fortran order", replaced("False", "True "), "x.npy: expected C order"},
      {"three dimensions", replaced("(2, 2), ", "(1,2,2),"), "expected one or two dimensions, got the shape (1, 2, 2)"},
      {"a shape of text", replaced("(2, 2)", "'2x2' "), "'shape' is no tuple of whole numbers"},
      {"no shape", replaced("'shape'", "'shope'"), "a key 'shope'"},
      {"version 4", replaced(std::string("\x01\x00", 2), std::string("\x04\x00", 2)), "version 4"},
  };
  // The same from the bytes and from a file of them, whose name then leads the message.
  test::ScratchDir dir;
  const std::string file = dir.File("x.npy");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result<NpyArray> parsed = ParseNpy(c.bytes, "x.npy");
    ASSERT_FALSE(parsed);
    // A part of the message is looked for, so a case may quote just the words that name its fault.
    EXPECT_NE(parsed.Error().find(c.error), std::string::npos) << parsed.Error();
    test::WriteFile(file, c.bytes);
    const Result<NpyArray> read = ReadNpy(file);
    ASSERT_FALSE(read);
    // The name given to ParseNpy is cut off and the path put in its place; the rest of the two
    // messages must be equal to the letter.
    EXPECT_EQ(read.Error(), file + parsed.Error().substr(std::string("x.npy").size()));
  }
  // The unedited bytes must be accepted, which shows that the refusals above come from the edits
  // and not from the file they start with.
  const Result<NpyArray> parsed = ParseNpy(good, "x.npy");
  ASSERT_TRUE(parsed) << parsed.Error();
  EXPECT_EQ(parsed.Value().values, std::vector<double>(values, values + 4));
  test::WriteFile(file, good);
  const Result<NpyArray> read = ReadNpy(file);
  ASSERT_TRUE(read) << read.Error();
  EXPECT_EQ(read.Value().shape, (std::vector<std::uint64_t>{2, 2}));
  EXPECT_EQ(read.Value().values, std::vector<double>(values, values + 4));
}

// A set of snapshots in a folder, each array written as given.
class SnapshotsFolder : public ::testing::Test {
 public:
  // The shape goes into the header unchecked against the number of values, so that a test can
  // write a file whose shape and data disagree.
  void Write(const char* name, std::uint64_t rows, std::size_t columns, const std::vector<double>& values) {
    std::string bytes = NpyHeader(rows, columns);
    AppendLittleEndian(values.data(), values.size(), bytes);
    test::WriteFile(dir.File(std::string(name) + ".npy"), bytes);
  }
  // A file of its header alone, then extended to the length the header
  // declares: a sparse file, of zeros, where the file system has them (a
  // file system that would have to allocate all of it may refuse).
  void Sparse(const char* name, std::uint64_t rows, std::size_t columns) {
    const std::string file = dir.File(std::string(name) + ".npy");
    test::WriteFile(file, NpyHeader(rows, columns));
    std::error_code error;
    // A column count of 0 still takes one double a row: 2^30 rows of times need 8 * 2^30 bytes, 8
    // GiB, after the header.
    fs::resize_file(file, kNpyHeaderBytes + 8 * rows * (columns == 0 ? 1 : columns), error);
    // A refusal by the file system is kept for the test to report and is no failure of the code
    // under test.
    if (error) noSparseFiles = error.message();
  }
  // Value i of quantity q is i + q / 4, so a value tells its row, its cell and its array. With
  // 1800 cells, row 2, cell 0 of p (q = 3) holds 3600.75, and a mixed-up array shows in the
  // fraction.
  void WriteSet(const std::vector<double>& times) {
    Write("t", times.size(), 0, times);
    for (std::size_t q = 0; q < 4; ++q) {
      std::vector<double> rows(times.size() * kCellCount);
      for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<double>(i) + static_cast<double>(q) * 0.25;
      Write(kSnapshotQuantities[q], times.size(), kCellCount, rows);
    }
  }
  Result<Snapshots> Read() const { return ReadSnapshots(dir.Path().string()); }

  test::ScratchDir dir;
  std::string noSparseFiles;  // why a sparse file could not be made
};

TEST_F(SnapshotsFolder, ReadsTheTimesAndTheRowsOfEachQuantity) {
  WriteSet({0.0, 5.0, 7.5});
  const Result<Snapshots> read = Read();
  ASSERT_TRUE(read) << read.Error();
  const Snapshots& s = read.Value();
  EXPECT_EQ(s.times, (std::vector<double>{0.0, 5.0, 7.5}));
  EXPECT_EQ(s.cells, static_cast<std::size_t>(kCellCount));
  ASSERT_EQ(s.p.size(), 3u * kCellCount);
  // Row 1, cell 1 of a: index 1801 holds 1801.0, as a is the quantity with no fraction added.
  EXPECT_EQ(s.a[kCellCount + 1], kCellCount + 1.0);
  EXPECT_EQ(s.p[2 * kCellCount], 2.0 * kCellCount + 0.75);
}

TEST_F(SnapshotsFolder, RefusesASetWhoseFilesDoNotAgree) {
  struct Case {
    const char* what;
    // A plain function pointer: the lambdas capture nothing and reach the folder through their
    // parameter, which needs the fixture's members to be public.
    void (*spoil)(SnapshotsFolder&);
    const char* error;
  };
  const Case cases[] = {
      {"a row fewer in b", [](SnapshotsFolder& f) { f.Write("b", 1, kCellCount, std::vector<double>(kCellCount)); },
       "b.npy: expected the shape (2, 1800), a row of the column's cells per time in t.npy, got (1, 1800)"},
      {"another column", [](SnapshotsFolder& f) { f.Write("c", 2, 900, std::vector<double>(1800)); },
       "c.npy: expected the shape (2, 1800)"},
      {"times of two dimensions",
       [](SnapshotsFolder& f) {
         // One column is not the same as none: 1 gives the shape (2, 1) and 0 gives (2,), though
         // the data bytes are equal.
         f.Write("t", 2, 1, {0.0, 5.0});
       },
       "t.npy: expected one time a row, shape (n,), got (2, 1)"},
      {"times that fall",
       [](SnapshotsFolder& f) {
         // Rows count from 0, so the second time, 0.0 after 5.0, is the one reported as row 1.
         f.Write("t", 2, 0, {5.0, 0.0});
       },
       "t.npy: the times do not rise at row 1"},
      {"no p", [](SnapshotsFolder& f) { fs::remove(f.dir.File("p.npy")); }, "cannot read \""},
      {"p a byte short",
       [](SnapshotsFolder& f) { fs::resize_file(f.dir.File("p.npy"), fs::file_size(f.dir.File("p.npy")) - 1); },
       "p.npy: cut short: 28799 bytes of data where the shape (2, 1800) takes 28800"},
      {"a byte more in a",
       [](SnapshotsFolder& f) { test::WriteFile(f.dir.File("a.npy"), test::ReadFile(f.dir.File("a.npy")) + "x"); },
       "a.npy: too long: 28801 bytes of data"},
      // Sparse files of the lengths their headers declare, 8 GiB of times
      // in a few bytes on the disk: refused by the other files' shapes
      // before any time is read, or by the first times, read in pieces,
      // never by memory taken for all the header declares.
      {"a sparse t of 2^30 times", [](SnapshotsFolder& f) { f.Sparse("t", std::uint64_t{1} << 30, 0); },
       "a.npy: expected the shape (1073741824, 1800), a row of the column's cells per time in t.npy, got (2, 1800)"},
      {"a sparse set of 2^24 rows",
       [](SnapshotsFolder& f) {
         // A sparse file reads as zeros, so the second time equals the first and is refused: times
         // have to rise strictly. The shapes agree here, which lets the read get as far as the
         // times.
         f.Sparse("t", std::uint64_t{1} << 24, 0);
         for (const char* q : kSnapshotQuantities) f.Sparse(q, std::uint64_t{1} << 24, kCellCount);
       },
       "t.npy: the times do not rise at row 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The whole set is written anew for each case, as the one before may have removed a file or
    // changed its shape.
    WriteSet({0.0, 5.0});
    c.spoil(*this);
    // Looked at after the spoiling, which is where a sparse file is tried. The reason is cleared
    // so that later cases are still run.
    if (!noSparseFiles.empty()) {
      std::cout << c.what << ": not tested here, no sparse file: " << noSparseFiles << "\n";
      noSparseFiles.clear();
      continue;
    }
    const Result<Snapshots> read = Read();
    ASSERT_FALSE(read);
    EXPECT_NE(read.Error().find(c.error), std::string::npos) << read.Error();
  }
}

// A row at a time, of the arrays asked for only: the others may be missing
// or spoilt, and are neither read nor handed on.
TEST_F(SnapshotsFolder, RowByRowHandsTheQuantitiesAskedForInTheirOrder) {
  WriteSet({0.0, 5.0, 7.5});
  fs::remove(dir.File("a.npy"));
  test::WriteFile(dir.File("b.npy"), "no array");
  // The flags follow the order a, b, c, p: the two arrays spoilt above are the two not asked for.
  const bool wanted[] = {false, false, true, true};
  std::vector<double> times;
  const Result<> read = ReadSnapshotRows(dir.Path().string(), wanted, [&](const SnapshotRow& row) {
    // The number of times taken so far is the index of this row, so the expected values also check
    // the order of the calls.
    const std::size_t i = times.size();
    times.push_back(row.time);
    EXPECT_EQ(row.values[0], nullptr);
    EXPECT_EQ(row.values[1], nullptr);
    // A failed assertion leaves the callback alone, before the null pointer is read below; the
    // rows after it are still handed on.
    ASSERT_NE(row.values[2], nullptr);
    ASSERT_NE(row.values[3], nullptr);
    for (std::size_t j : {std::size_t{0}, std::size_t{kCellCount - 1}}) {
      // In row 1 the last cell is number 1800 + 1799 = 3599, so c must hold 3599.5 there and p
      // 3599.75.
      const double first = static_cast<double>(i * kCellCount + j);
      EXPECT_EQ(row.values[2][j], first + 0.5) << "c, row " << i << ", cell " << j;
      EXPECT_EQ(row.values[3][j], first + 0.75) << "p, row " << i << ", cell " << j;
    }
  });
  ASSERT_TRUE(read) << read.Error();
  // Also shows that the callback ran three times; its own checks would pass if it were never
  // called.
  EXPECT_EQ(times, (std::vector<double>{0.0, 5.0, 7.5}));
}

// Every file asked for is checked before a row is handed on: a short last
// row fails the read before its first row is taken.
TEST_F(SnapshotsFolder, RowByRowHandsNothingOfASetThatIsCutShort) {
  WriteSet({0.0, 5.0, 7.5});
  // Eight bytes are one double, the last cell of the last row: the two rows before it are whole,
  // and still must not be handed on.
  fs::resize_file(dir.File("c.npy"), fs::file_size(dir.File("c.npy")) - 8);
  const bool wanted[] = {false, false, true, true};
  std::size_t handed = 0;
  const Result<> read = ReadSnapshotRows(dir.Path().string(), wanted, [&](const SnapshotRow&) { ++handed; });
  ASSERT_FALSE(read);
  EXPECT_NE(read.Error().find("c.npy: cut short: "), std::string::npos) << read.Error();
  EXPECT_EQ(handed, 0u);
}

// NumPy itself, where it is installed, reads the files as written.
TEST(NpyWriter, NumPyLoadsTheFile) {
  const std::string python = QUORVEL_PYTHON3;
  // A failed import and an interpreter that cannot be run both give a status other than 0, and the
  // test is skipped.
  if (std::system((python + " -c \"import numpy\" >/dev/null 2>&1").c_str()) != 0) {
    GTEST_SKIP() << python << " has no numpy";
  }
  test::ScratchDir dir;
  NpyWriter writer(dir.File("p.npy"), 3);
  ASSERT_TRUE(writer.Open());
  const double rows[2][3] = {{0.5, -0.0, 1.0 / 3.0}, {1e-300, 2.0, 6.02214076e23}};
  for (const auto& row : rows) ASSERT_TRUE(writer.Append(row));
  // The array has to be committed before Python starts, as until then there is nothing under its
  // name to load.
  ASSERT_TRUE(writer.Commit());
  // The script's exit status carries the verdict. Minus zero is compared as text, since == takes
  // it for 0.0, and the path is quoted for the shell in case it holds spaces.
  const std::string check = python +
                            " -c \"import numpy as np, sys; a = np.load(sys.argv[1]); "
                            "sys.exit(0 if a.shape == (2, 3) and a.dtype == '<f8' and a.flags.c_contiguous and "
                            "a[0, 2] == 1/3 and a[1, 2] == 6.02214076e23 and str(a[0, 1]) == '-0.0' else 1)\" \"" +
                            dir.File("p.npy") + "\"";
  EXPECT_EQ(std::system(check.c_str()), 0);
}

}  // namespace
}  // namespace quorvel::analysis
