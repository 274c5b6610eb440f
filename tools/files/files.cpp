/*
 * Reads files whole, by their start or piece by piece, and writes result files through a temporary
 * one that is renamed into place, leaving every system call to the platform functions. Reads of a
 * start share one loop, which takes over the open descriptor and closes it. In OutputFile, Open
 * picks the way of writing, Append and Settle may follow, and a commit ends in Finish. Two members
 * carry its state between calls: _file tells whether it is open, and a non-empty _temporary that a
 * rename is still due. Failures after opening go through Discard, which resets both, so the
 * destructor can run it again harmlessly.
 */
#include "tools/files/files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <vector>

#include "model/logfile.h"
#include "tools/files/files_platform.h"

namespace quorvel::analysis {
namespace {

namespace fs = std::filesystem;

std::string CannotRead(const std::string& path, const std::string& reason) {
  return "cannot read \"" + path + "\": " + reason;
}

std::string CannotCreate(const std::string& path, const std::string& reason) {
  return "cannot create \"" + path + "\": " + reason;
}

std::string CannotWrite(const std::string& path, const std::string& reason) {
  return "cannot write \"" + path + "\": " + reason;
}

// The place a path names, its folders and links resolved as far as they exist.
std::string Place(const std::string& path) {
  std::error_code fault;
  fs::path place = fs::absolute(path, fault);
  if (!fault) place = fs::weakly_canonical(place, fault);
  // If either resolving step fails, the path as given is only tidied textually, so a relative one
  // stays relative.
  std::string text = (fault ? fs::path(path) : place).lexically_normal().string();
  if (platform::kNamesFoldCase) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  }
  return text;
}

// At most `limit` bytes of an open file, which it closes; `name` is the
// file as the errors call it.
Result<FileStart> ReadStart(std::intptr_t file, const std::string& name, std::size_t limit) {
  long error = 0;
  long ignored = 0;
  FileStart start;
  std::vector<char> buffer(65536);
  // With a limit of 100000, the first read asks for at most 65536 bytes; if it is filled, the next
  // asks for at most 34465. Reaching 100001 bytes proves that there is more: the extra byte is cut
  // off and `complete` turns false. A file of exactly 100000 bytes ends with a read of 0 and stays
  // complete.
  for (;;) {
    // One byte more than the limit tells whether the file goes on beyond it.
    const std::size_t room = std::min(buffer.size(), limit + 1 - start.bytes.size());
    const long long n = platform::ReadSome(file, buffer.data(), room, error);
    if (n < 0) {
      // The close gets an error variable of its own, so that the message below still reports why
      // the read failed.
      platform::Close(file, ignored);
      return Fail("cannot read " + name + ": " + SystemErrorText(error));
    }
    if (n == 0) break;
    start.bytes.append(buffer.data(), static_cast<std::size_t>(n));
    if (start.bytes.size() > limit) {
      start.bytes.resize(limit);
      start.complete = false;
      break;
    }
  }
  platform::Close(file, ignored);
  return start;
}

std::string LinkLeadsNowhere(long error) { return "its link leads to no file's name (" + SystemErrorText(error) + ")"; }

// The process that made a temporary file of OutputFile's for `name`,
// "NAME.PID-N-XXXXXXXX.part", if `file` is one.
bool TemporaryOf(const std::string& file, const std::string& name, std::uint64_t& process) {
  constexpr char kEnd[] = ".part";
  constexpr std::size_t kEndLength = sizeof kEnd - 1;
  // The length test comes first: it leaves at least one character between the dot and ".part", so
  // the subtraction that cuts out `middle` cannot wrap around.
  if (file.size() <= name.size() + 1 + kEndLength || file.compare(0, name.size(), name) != 0 ||
      file[name.size()] != '.' || file.compare(file.size() - kEndLength, kEndLength, kEnd) != 0) {
    return false;
  }
  // For the name "out.log", the file "out.log.412-0-1a2b3c4d.part" gives "412-0-1a2b3c4d" here,
  // and 412 becomes the process.
  const std::string middle = file.substr(name.size() + 1, file.size() - name.size() - 1 - kEndLength);
  const std::size_t first = middle.find('-');
  const std::size_t second = first == std::string::npos ? first : middle.find('-', first + 1);
  const auto digits = [](const std::string& text) {
    // At most 19 digits pass, and the largest such number still fits 64 bits, so std::stoull below
    // cannot throw.
    return !text.empty() && text.size() < 20 &&
           std::all_of(text.begin(), text.end(), [](unsigned char ch) { return ch >= '0' && ch <= '9'; });
  };
  if (second == std::string::npos || !digits(middle.substr(0, first)) ||
      !digits(middle.substr(first + 1, second - first - 1))) {
    return false;
  }
  const std::string noise = middle.substr(second + 1);
  if (noise.size() != 8 ||
      !std::all_of(noise.begin(), noise.end(), [](unsigned char ch) { return std::isxdigit(ch); })) {
    return false;
  }
  process = std::stoull(middle.substr(0, first));
  return true;
}

// The temporary files that processes which have died left beside `target`:
// nobody else would ever remove them. Those of a live process are its own
// work in progress.
void RemoveLeftovers(const std::string& target) {
  const fs::path place(target);
  const std::string name = place.filename().string();
  if (name.empty()) return;
  std::error_code fault;
  const fs::path folder = place.has_parent_path() ? place.parent_path() : fs::path(".");
  // An error in opening or walking the folder just ends the loop: the clean-up is a best effort
  // and never makes Open fail.
  for (fs::directory_iterator entry(folder, fault), end; !fault && entry != end; entry.increment(fault)) {
    std::uint64_t process = 0;
    if (!TemporaryOf(entry->path().filename().string(), name, process)) continue;
    // This process's own files are spared because another OutputFile may still be writing one. An
    // id that the system has since given to another process counts as running, so that leftover
    // stays for a later Open.
    if (process == platform::ProcessId() || platform::ProcessRuns(process)) continue;
    platform::Remove(entry->path().string());
  }
}

}  // namespace

std::uint64_t ThisProcess() { return platform::ProcessId(); }

bool ProcessRuns(std::uint64_t id) { return platform::ProcessRuns(id); }

Result<FileStart> ReadFileStart(const std::string& path, std::size_t limit, Readable readable) {
  long error = 0;
  // Only Readable::Anything may wait. With RegularOnly a FIFO without a writer opens at once and
  // is then refused by the check below, which asks the open file rather than the path, so it
  // judges the very file that would be read.
  const std::intptr_t file = platform::OpenToRead(path, readable == Readable::Anything, error);
  if (file == platform::kNoFile) return Fail(CannotRead(path, SystemErrorText(error)));
  if (readable == Readable::RegularOnly && !platform::IsRegular(file)) {
    long ignored = 0;
    platform::Close(file, ignored);
    return Fail(CannotRead(path, "not a regular file"));
  }
  return ReadStart(file, "\"" + path + "\"", limit);
}

Result<FileStart> ReadStandardInputStart(std::size_t limit) {
  long error = 0;
  const std::intptr_t file = platform::OpenStandardInput(error);
  if (file == platform::kNoFile) return Fail("cannot read standard input: " + SystemErrorText(error));
  // Waiting for lines typed there would outlast even Ctrl-C, which only
  // raises a flag while a read waits.
  if (platform::IsTerminal(file)) {
    long ignored = 0;
    platform::Close(file, ignored);
    return Fail("cannot read standard input: it is a terminal; give the file with < FILE or through a pipe");
  }
  return ReadStart(file, "standard input", limit);
}

Result<std::string> ReadWholeFile(const std::string& path, std::size_t limit, Readable readable) {
  Result<FileStart> start = ReadFileStart(path, limit, readable);
  if (!start) return start.Failed();
  if (!start.Value().complete) {
    return Fail(CannotRead(path, "longer than " + std::to_string(limit) + " bytes, more than such a file holds"));
  }
  return std::move(start.Value().bytes);
}

InputFile::~InputFile() {
  long ignored = 0;
  if (_file != platform::kNoFile) platform::Close(_file, ignored);
}

Result<> InputFile::Open() {
  long error = 0;
  _file = platform::OpenToRead(_path, false, error);
  if (_file == platform::kNoFile) return Fail(CannotRead(_path, SystemErrorText(error)));
  if (!platform::IsRegular(_file)) return Fail(CannotRead(_path, "not a regular file"));
  if (!platform::SizeOf(_file, _size, error)) return Fail(CannotRead(_path, SystemErrorText(error)));
  return {};
}

Result<> InputFile::Read(char* buffer, std::size_t size) {
  if (_file == platform::kNoFile) return Fail(CannotRead(_path, "it is not open"));
  // ReadSome may return fewer bytes than asked for, so the loop goes on until the buffer is full.
  // A size of 0 succeeds without reading.
  while (size > 0) {
    long error = 0;
    const long long n = platform::ReadSome(_file, buffer, size, error);
    if (n < 0) return Fail(CannotRead(_path, SystemErrorText(error)));
    if (n == 0) return Fail(CannotRead(_path, "it ended early, shorter than when it was opened"));
    buffer += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

bool SameFile(const std::string& x, const std::string& y) {
  std::error_code fault;
  // The equivalence test yields false when it cannot examine the paths, as when neither exists
  // yet; comparing the resolved places then decides.
  return fs::equivalent(x, y, fault) || Place(x) == Place(y);
}

OutputFile::~OutputFile() { Discard(); }

Result<> OutputFile::Open() {
  Discard();
  _appended = 0;
  _settled = 0;
  long error = 0;
  // This must come before KindOf: /dev/stdout redirected to a file would look like a regular file
  // there and be replaced instead of written at its place. An error of 0 means that the path names
  // no such descriptor, any other that one was named but could not be opened.
  _file = platform::OpenOwnDescriptor(_path, error);
  if (_file != platform::kNoFile) return {};
  if (error != 0) return Fail(CannotCreate(_path, SystemErrorText(error)));
  switch (platform::KindOf(_path)) {
    case platform::Kind::Folder:
      return Fail(CannotCreate(_path, "it is a folder"));
    case platform::Kind::Other:
      // A loop of links also arrives here, since its kind cannot be told; following the links
      // first gives that case its own message.
      if (!platform::FollowLinks(_path, _target, error)) return Fail(CannotCreate(_path, LinkLeadsNowhere(error)));
      return Fail(CannotCreate(_path, "it is neither a file, nor a device or pipe to write to"));
    case platform::Kind::Stream:
      // _temporary stays empty on this way, which is how Settle, CommitRewritingStart and Finish
      // know that the target is written in place.
      _file = platform::OpenStream(_path, error);
      break;
    case platform::Kind::Absent:
    case platform::Kind::Regular:
      // A link to a name that does not exist yet counts as absent, and the file is then created
      // where the link leads. _target has to be known before the next two steps, which both work
      // in its folder.
      if (!platform::FollowLinks(_path, _target, error)) return Fail(CannotCreate(_path, LinkLeadsNowhere(error)));
      RemoveLeftovers(_target);
      _file = platform::CreateBeside(_target, _temporary, error);
      break;
  }
  if (_file == platform::kNoFile) return Fail(CannotCreate(_path, SystemErrorText(error)));
  return {};
}

Result<> OutputFile::Commit(const std::string& content) {
  // Without a prior Open, Commit opens the file itself; after earlier Appends, `content` goes
  // behind what they wrote.
  if (_file == platform::kNoFile) {
    if (Result<> opened = Open(); !opened) return opened;
  }
  if (Result<> appended = Append(content.data(), content.size()); !appended) return appended;
  return Finish();
}

Result<> OutputFile::Append(const char* data, std::size_t size) {
  if (_file == platform::kNoFile) return Fail(CannotWrite(_path, "it is not open"));
  long error = 0;
  if (!platform::WriteAll(_file, data, size, error)) return Failed(error);
  _appended += size;
  return {};
}

Result<> OutputFile::Settle() {
  // The first pages stay cached: CommitRewritingStart rewrites the header
  // there, which would otherwise be read back from the disk. Each call lets
  // go of only the range it settled, never walking the whole file again.
  constexpr std::uint64_t kKeptStart = 65536;
  if (_file == platform::kNoFile || _temporary.empty() || _appended == _settled) return {};
  // With 1000000 bytes appended and none settled, the range starts at 65536 and spans 934464
  // bytes; at 1500000 the next call covers the 500000 from 1000000 on. Below 65536 bytes the size
  // is 0: the data is still made durable, but no page is let go.
  const std::uint64_t from = std::max(_settled, kKeptStart);
  long error = 0;
  if (!platform::Settle(_file, from, _appended > from ? _appended - from : 0, error)) return Failed(error);
  _settled = _appended;
  return {};
}

Result<> OutputFile::CommitRewritingStart(const std::string& start) {
  if (_file == platform::kNoFile) return Fail(CannotWrite(_path, "it is not open"));
  if (_temporary.empty()) {
    Discard();
    return Fail(CannotWrite(_path, "a device or pipe cannot be rewritten from its start"));
  }
  long error = 0;
  // The write goes to offset 0 and adds nothing to _appended; the flush in Finish makes it durable
  // even where Settle had already synced the old bytes.
  if (!platform::WriteAt(_file, 0, start.data(), start.size(), error)) return Failed(error);
  return Finish();
}

Result<> OutputFile::Finish() {
  const bool replacing = !_temporary.empty();
  long error = 0;
  // The content must be on the disk before the rename, or a power cut could leave the target's
  // name on an incomplete file.
  if (replacing && !platform::Flush(_file, error)) return Failed(error);
  const bool closed = platform::Close(_file, error);
  // Cleared even when the close failed, so that Discard does not close the same descriptor a
  // second time, when its number may already belong to another file.
  _file = platform::kNoFile;
  if (!closed) return Failed(error);
  if (!replacing) return {};
  if (!platform::Replace(_temporary, _target, error)) return Failed(error);
  // Forgotten only after the rename succeeded; until then Failed still needs the name to remove
  // the temporary file.
  _temporary.clear();
  return {};
}

Result<> OutputFile::Failed(long error) {
  Discard();
  return Fail(CannotWrite(_path, SystemErrorText(error)));
}

void OutputFile::Discard() {
  if (_file != platform::kNoFile) {
    long ignored = 0;
    platform::Close(_file, ignored);
    _file = platform::kNoFile;
  }
  if (_temporary.empty()) return;
  platform::Remove(_temporary);
  _temporary.clear();
}

std::string WrittenTo(const std::string& path) {
  std::string target;
  long error = 0;
  // FollowLinks changes `target` even when it fails, so a failure has to return `path` and not the
  // half-followed name.
  return platform::FollowLinks(path, target, error) ? target : path;
}

Result<> WriteAtomically(const std::string& path, const std::string& content) {
  // If Commit fails or is never reached, this object's cleanup removes the temporary file before
  // the function returns to its caller.
  OutputFile file(path);
  if (Result<> opened = file.Open(); !opened) return opened;
  return file.Commit(content);
}

}  // namespace quorvel::analysis
