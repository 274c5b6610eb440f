/*
 * Creates the dialog for each test, pumps its messages and takes it down again. SetUp makes the
 * scratch folder current before it creates the dialog, so relative file names resolve there from
 * the start. PumpUntil does the pumping for Pump and TearDown too, and records a WM_QUIT instead
 * of ending on it.
 */
#include "dialog_fixture.h"

#include <commctrl.h>

#include "app/main.h"
#include "app/resource.h"

namespace quorvel::test {
namespace {

INT_PTR CALLBACK HandleNothing(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

}  // namespace

void DialogTest::SetUp() {
  ::InitCommonControls();
  dir = std::make_unique<ScratchDir>();
  char previous[MAX_PATH];
  ::GetCurrentDirectoryA(MAX_PATH, previous);
  _previousDirectory = previous;
  ASSERT_TRUE(::SetCurrentDirectoryA(dir->Path().string().c_str()));
  dialog = ::CreateDialogParamA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_QUORVEL), nullptr,
                                _withController ? DialogProc : HandleNothing, 0);
  ASSERT_NE(dialog, nullptr) << "error " << ::GetLastError();
}

void DialogTest::TearDown() {
  if (dialog != nullptr && ::IsWindow(dialog)) {
    if (_withController) {
      ::SendMessageA(dialog, WM_CLOSE, 0, 0);
    } else {
      ::DestroyWindow(dialog);
    }
  }
  // Drains the queue, so that a WM_QUIT posted on closing does not reach the next test on this
  // thread.
  Pump(0);
  ::SetCurrentDirectoryA(_previousDirectory.c_str());
  // Only after the directory is restored: Windows does not remove a folder that is a process's
  // current directory.
  dir.reset();
}

void DialogTest::Pump(DWORD milliseconds) {
  PumpUntil([] { return false; }, milliseconds);
}

bool DialogTest::PumpUntil(const std::function<bool()>& done, DWORD timeoutMilliseconds) {
  const DWORD start = ::GetTickCount();
  for (;;) {
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        quitPosted = true;
        quitCode = msg.wParam;
        continue;
      }
      // IsDialogMessageA dispatches what it handles itself, so only the rest is dispatched here.
      if (dialog == nullptr || !::IsWindow(dialog) || !::IsDialogMessageA(dialog, &msg)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
      }
    }
    if (done()) return true;
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms. A time-out of 0 still gives one drain and one test of done.
    if (::GetTickCount() - start >= timeoutMilliseconds) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

std::string DialogTest::Status() const {
  char text[256] = "";
  ::GetDlgItemTextA(dialog, IDC_STATUS, text, sizeof text);
  return text;
}

bool DialogTest::LogCanBeOpened() const {
  // Share mode 0 makes this fail while a run has the log open; a missing log also gives false.
  const HANDLE file = ::CreateFileA(LogPath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(file);
  return true;
}

}  // namespace quorvel::test
