// The controller inside the real dialog, driven through its messages as the
// program's message loop drives it.

#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/main.h"
#include "app/resource.h"
#include "dialog_fixture.h"
#include "message_box_watcher.h"

namespace quorvel::test {
namespace {

constexpr DWORD kWholeRunMs = 120000;

class ControllerTest : public DialogTest {
 protected:
  HWND Field() const { return ::FindWindowExA(dialog, nullptr, "Button", "x"); }
  int ProgressPos() const { return static_cast<int>(::SendDlgItemMessageA(dialog, IDC_PROGRESS, PBM_GETPOS, 0, 0)); }
  // Start stays disabled until the paint that turns the run's end into "Finished.".
  bool RunToTheEnd() {
    return PumpUntil([this] { return IsEnabled(IDC_START) && Status() == "Finished."; }, kWholeRunMs);
  }
  bool TimerRunning() {
    // KillTimer fails for a timer that does not exist; put it back if it did.
    if (!::KillTimer(dialog, 1)) return false;
    ::SetTimer(dialog, 1, 50, nullptr);
    return true;
  }
  void ExpectIdleButtons() {
    EXPECT_TRUE(IsEnabled(IDC_START));
    EXPECT_FALSE(IsEnabled(IDC_STOP));
  }
};

TEST_F(ControllerTest, AfterConstruction) {
  ASSERT_NE(control, nullptr);
  ExpectIdleButtons();
  EXPECT_EQ(::SendDlgItemMessageA(dialog, IDC_PROGRESS, PBM_GETRANGE, TRUE, 0), 0);
  EXPECT_EQ(::SendDlgItemMessageA(dialog, IDC_PROGRESS, PBM_GETRANGE, FALSE, 0), 168);
  EXPECT_EQ(ProgressPos(), 0);
  EXPECT_FALSE(TimerRunning());

  const HWND field = Field();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(::GetDlgCtrlID(field), 0);
  EXPECT_EQ(static_cast<DWORD>(::GetWindowLongPtrA(field, GWL_STYLE)), 0x5000000Bu)
      << "child, owner-draw button, and shown once created";
  RECT r;
  ::GetWindowRect(field, &r);
  ::MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&r), 2);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 10);
  EXPECT_EQ(r.right - r.left, 900);
  EXPECT_EQ(r.bottom - r.top, 600);
  EXPECT_FALSE(::IsWindowVisible(field)) << "the dialog itself is not shown yet";
  ::ShowWindow(dialog, SW_SHOW);
  EXPECT_TRUE(::IsWindowVisible(field));
}

TEST_F(ControllerTest, WholeRunEndsFinishedWithTheReferenceLog) {
  ::ShowWindow(dialog, SW_SHOW);
  Click(IDC_START);
  EXPECT_FALSE(IsEnabled(IDC_START));
  EXPECT_TRUE(IsEnabled(IDC_STOP));
  EXPECT_TRUE(TimerRunning());

  ASSERT_TRUE(RunToTheEnd()) << "status: " << Status();
  ExpectIdleButtons();
  EXPECT_FALSE(TimerRunning());
  EXPECT_EQ(ProgressPos(), 168);
  EXPECT_TRUE(LogCanBeOpened()) << "the finished run closed its log";
  EXPECT_EQ(ReadFile(LogPath()), ReadFile(ReferenceLog()));

  // A later repaint shows the final time again and leaves the buttons alone.
  ::InvalidateRect(Field(), nullptr, FALSE);
  ASSERT_TRUE(PumpUntil([this] { return Status() == "7 D 0 h 0 m 0 s"; }, 5000)) << Status();
  ExpectIdleButtons();
}

TEST_F(ControllerTest, StopClosesTheLogWithTheFirstLinesOfAFullRun) {
  ::ShowWindow(dialog, SW_SHOW);
  Click(IDC_START);
  // Until the first band has formed, hours into a run of days.
  ASSERT_TRUE(PumpUntil([this] { return std::filesystem::file_size(LogPath()) > 0; }, kWholeRunMs));
  Click(IDC_STOP);
  ExpectIdleButtons();
  EXPECT_FALSE(TimerRunning());
  EXPECT_TRUE(LogCanBeOpened()) << "Stop must close the log";

  const std::string log = ReadFile(LogPath());
  const std::string full = ReadFile(ReferenceLog());
  EXPECT_FALSE(log.empty());
  EXPECT_LT(log.size(), full.size());
  EXPECT_EQ(full.compare(0, log.size(), log), 0) << "not the first lines of a full run:\n" << log;
}

TEST_F(ControllerTest, StartAgainAfterStopAndAfterFinishReplacesTheLog) {
  ::ShowWindow(dialog, SW_SHOW);
  Click(IDC_START);
  Pump(300);
  Click(IDC_STOP);

  Click(IDC_START);
  EXPECT_TRUE(IsEnabled(IDC_STOP));
  ASSERT_TRUE(RunToTheEnd());
  EXPECT_EQ(ReadFile(LogPath()), ReadFile(ReferenceLog())) << "after Stop";

  Click(IDC_START);  // the finished worker is destroyed and a new run begins
  EXPECT_FALSE(IsEnabled(IDC_START));
  EXPECT_TRUE(IsEnabled(IDC_STOP));
  EXPECT_EQ(std::filesystem::file_size(LogPath()) < ReadFile(ReferenceLog()).size(), true) << "replaced";
  ASSERT_TRUE(RunToTheEnd());
  EXPECT_EQ(ReadFile(LogPath()), ReadFile(ReferenceLog())) << "after a finished run";
}

TEST_F(ControllerTest, ClosingDuringARunStopsTheWorkerAndEndsTheLoop) {
  ::ShowWindow(dialog, SW_SHOW);
  Click(IDC_START);
  Pump(200);
  ::SendMessageA(dialog, WM_CLOSE, 0, 0);
  EXPECT_EQ(control, nullptr);
  EXPECT_FALSE(::IsWindow(dialog));
  Pump(0);
  EXPECT_TRUE(quitPosted);
  EXPECT_EQ(quitCode, 0u);
  EXPECT_TRUE(LogCanBeOpened());
}

TEST_F(ControllerTest, MessagesAfterTheControllerIsGoneAreAnsweredAndDropped) {
  const HWND gone = dialog;
  ::SendMessageA(dialog, WM_CLOSE, 0, 0);
  ASSERT_EQ(control, nullptr);
  EXPECT_TRUE(DialogProc(gone, WM_COMMAND, MAKEWPARAM(IDC_START, BN_CLICKED), 0));
  EXPECT_TRUE(DialogProc(gone, WM_TIMER, 1, 0));
  EXPECT_TRUE(DialogProc(gone, WM_DRAWITEM, 0, 0));
  EXPECT_FALSE(DialogProc(gone, WM_SIZE, 0, 0)) << "left to the dialog manager";
  EXPECT_EQ(control, nullptr);
  EXPECT_FALSE(std::filesystem::exists(LogPath())) << "a Start without a controller started a run";
}

TEST_F(ControllerTest, ExitCommandClosesTheDialog) {
  Click(IDM_EXIT);
  EXPECT_FALSE(::IsWindow(dialog));
  EXPECT_EQ(control, nullptr);
}

TEST_F(ControllerTest, LogHeldByAnotherProgramIsReportedAndTheRunGoesOn) {
  const HANDLE holder =
      ::CreateFileA(LogPath().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ::WriteFile(holder, "kept\n", 5, &written, nullptr);

  ::ShowWindow(dialog, SW_SHOW);
  MessageBoxWatcher watcher;
  Click(IDC_START);  // returns once the warning has been answered
  watcher.Join();
  ASSERT_EQ(watcher.boxes.size(), 1u) << "one warning";
  const MessageBoxWatcher::Box& box = watcher.boxes[0];
  EXPECT_EQ(box.owner, dialog);
  EXPECT_NE(box.text.find("ccdata_temp_result.txt"), std::string::npos) << box.text;
  EXPECT_NE(box.text.find("will not be recorded"), std::string::npos) << box.text;
  ::CloseHandle(holder);
  EXPECT_EQ(ReadFile(LogPath()), "kept\n") << "the other program's file was touched";
  EXPECT_TRUE(IsEnabled(IDC_STOP)) << "the run goes on";
  Click(IDC_STOP);
}

// The log as a link to /dev/full: it is created, but takes no line, as on a
// full disk. Wine runs Unix programs itself, so ln makes the link and rm
// removes it; neither Windows' DeleteFile nor remove_all can (the latter
// never returns), so the link goes before the scratch folder does. Wine
// gives no handle to wait on a Unix program, and no file attributes of a
// device link, so the link is watched for with FindFirstFile.
using UnixName = char*(CDECL*)(const WCHAR*);

class FullDiskLink {
 public:
  explicit FullDiskLink(std::string path) : _path(std::move(path)) {
    _made = RunUnix("/bin/ln -s /dev/full") && WaitUntilPresent(true);
  }
  ~FullDiskLink() {
    if (RunUnix("/bin/rm -f")) WaitUntilPresent(false);
  }
  FullDiskLink(const FullDiskLink&) = delete;
  FullDiskLink& operator=(const FullDiskLink&) = delete;

  bool Made() const { return _made; }

  // Wine's own translation of a Windows path into a Unix one; none on Windows.
  static UnixName WineUnixName() {
    const FARPROC found = ::GetProcAddress(::GetModuleHandleA("kernel32"), "wine_get_unix_file_name");
    return reinterpret_cast<UnixName>(reinterpret_cast<void*>(found));
  }

 private:
  bool RunUnix(const char* program) const {
    const UnixName unixName = WineUnixName();
    if (unixName == nullptr) return false;
    char* name = unixName(std::filesystem::path(_path).wstring().c_str());
    if (name == nullptr) return false;
    std::string command = std::string(program) + " \"" + name + "\"";
    ::HeapFree(::GetProcessHeap(), 0, name);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
      return false;
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return true;
  }
  bool Present() const {
    WIN32_FIND_DATAA found;
    const HANDLE search = ::FindFirstFileA(_path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    ::FindClose(search);
    return true;
  }
  bool WaitUntilPresent(bool present) const {
    for (int i = 0; i < 1000; ++i) {
      if (Present() == present) return true;
      ::Sleep(10);
    }
    return false;
  }

  std::string _path;
  bool _made = false;
};

// How a run with a log that failed after its creation ends, and the words
// the one warning about it starts with.
enum class Ending { Finished, Stopped, WindowClosed };
struct EndingCase {
  Ending ending;
  const char* words;
};
void PrintTo(const EndingCase& endingCase, std::ostream* out) { *out << '"' << endingCase.words << '"'; }

class LogFailsDuringTheRunTest : public ControllerTest, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(LogFailsDuringTheRunTest, IsToldOnceWhenTheRunEnds) {
  if (FullDiskLink::WineUnixName() == nullptr) {
    GTEST_SKIP() << "needs Wine, which runs Unix programs, to put the log on a full disk";
  }
  const FullDiskLink link(LogPath());
  ASSERT_TRUE(link.Made());
  ::ShowWindow(dialog, SW_SHOW);
  MessageBoxWatcher watcher;
  Click(IDC_START);
  ASSERT_TRUE(IsEnabled(IDC_STOP)) << "the log was created, so the run goes on";
  // Past the first band of either variant (4432.5 s at the latest), whose
  // line the log could not take.
  ASSERT_TRUE(PumpUntil([this] { return ProgressPos() >= 2; }, kWholeRunMs));
  switch (GetParam().ending) {
    case Ending::Finished:
      ASSERT_TRUE(PumpUntil([this] { return IsEnabled(IDC_START); }, kWholeRunMs));
      EXPECT_EQ(Status().rfind("Finished. Log incomplete: ", 0), 0u) << Status();
      ::SendMessageA(dialog, WM_CLOSE, 0, 0);  // after the end: nothing more to tell
      break;
    case Ending::Stopped:
      Click(IDC_STOP);
      ::SendMessageA(dialog, WM_CLOSE, 0, 0);
      break;
    case Ending::WindowClosed:
      ::SendMessageA(dialog, WM_CLOSE, 0, 0);
      break;
  }
  EXPECT_EQ(control, nullptr);
  watcher.Join();
  ASSERT_EQ(watcher.boxes.size(), 1u);
  const MessageBoxWatcher::Box& box = watcher.boxes[0];
  EXPECT_EQ(box.owner, dialog);
  EXPECT_EQ(box.text.rfind(std::string(GetParam().words) + ", but ", 0), 0u) << box.text;
  EXPECT_NE(box.text.find("ccdata_temp_result.txt"), std::string::npos) << box.text;
  EXPECT_NE(box.text.find("up to that point only"), std::string::npos) << box.text;
}

INSTANTIATE_TEST_SUITE_P(Endings, LogFailsDuringTheRunTest,
                         ::testing::Values(EndingCase{Ending::Finished, "The run has finished"},
                                           EndingCase{Ending::Stopped, "The run was stopped"},
                                           EndingCase{Ending::WindowClosed, "The window was closed during the run"}),
                         [](const ::testing::TestParamInfo<EndingCase>& endingCase) {
                           switch (endingCase.param.ending) {
                             case Ending::Finished:
                               return "Finished";
                             case Ending::Stopped:
                               return "Stopped";
                             case Ending::WindowClosed:
                               return "WindowClosed";
                           }
                           return "";
                         });

}  // namespace
}  // namespace quorvel::test
