// Program entry: a modeless dialog from template 101 and its message loop.

#include "app/main.h"

#include <commctrl.h>

#include "app/resource.h"

namespace quorvel {

std::unique_ptr<Controller> control;

namespace {

BOOL OnInitDialog(HWND hwnd) {
  control = std::make_unique<Controller>(hwnd);
  return TRUE;  // the dialog manager gives the focus to the first control
}

// Command, timer and owner-draw messages can still come while the dialog is
// being destroyed, after the controller has gone; they are answered and dropped.
BOOL OnCommand(HWND hwnd, WPARAM wParam) {
  if (control) control->Command(hwnd, LOWORD(wParam), HIWORD(wParam));
  return TRUE;
}

BOOL OnTimer(WPARAM wParam) {
  if (control) control->Timer(static_cast<unsigned>(wParam));
  return TRUE;
}

BOOL OnDrawItem(WPARAM wParam) {
  if (control) control->OwnerDraw(static_cast<int>(wParam));
  return TRUE;
}

BOOL OnClose(HWND hwnd) {
  control.reset();  // stops a running worker first
  ::DestroyWindow(hwnd);
  return TRUE;
}

BOOL OnDestroy() {
  ::PostQuitMessage(0);
  return TRUE;
}

}  // namespace

INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
  switch (message) {
    case WM_INITDIALOG:
      return OnInitDialog(hwnd);
    case WM_COMMAND:
      return OnCommand(hwnd, wParam);
    case WM_TIMER:
      return OnTimer(wParam);
    case WM_DRAWITEM:
      return OnDrawItem(wParam);
    case WM_CLOSE:
      return OnClose(hwnd);
    case WM_DESTROY:
      return OnDestroy();
    default:
      return FALSE;
  }
}

}  // namespace quorvel

int WINAPI WinMain(HINSTANCE hInst, HINSTANCE /*HPrevInst*/, LPSTR /*cmdParam*/, int cmdShow) {
  // Template 101 holds a progress bar: its class must exist before the dialog.
  ::InitCommonControls();

  HWND dialog = ::CreateDialogParamA(hInst, MAKEINTRESOURCEA(IDD_QUORVEL), nullptr, quorvel::DialogProc, 0);
  if (dialog == nullptr) {
    ::MessageBoxA(nullptr, "Window handle creation failure", "Error", MB_ICONWARNING | MB_OK);
    return 1;
  }
  ::ShowWindow(dialog, cmdShow);
  ::UpdateWindow(dialog);

  MSG msg;
  for (;;) {
    const BOOL got = ::GetMessageA(&msg, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(msg.wParam);
    if (got == -1) return -1;
    if (!::IsDialogMessageA(dialog, &msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageA(&msg);
    }
  }
}
