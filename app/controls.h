#pragma once

#include <windows.h>

namespace quorvel {

// A dialog control, found by its id; each operation is one window message.
class SimpleControl {
 public:
  SimpleControl(HWND parent, int id) : _hWnd(::GetDlgItem(parent, id)) {}

  void Enable() { ::EnableWindow(_hWnd, TRUE); }
  void Disable() { ::EnableWindow(_hWnd, FALSE); }
  HWND Hwnd() const { return _hWnd; }

 protected:
  HWND _hWnd;
};

class Button : public SimpleControl {
 public:
  using SimpleControl::SimpleControl;
};

class Edit : public SimpleControl {
 public:
  using SimpleControl::SimpleControl;

  void SetString(const char* text) { ::SendMessageA(_hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)); }
};

// Keeps the range and position last sent, so that positions are clamped
// before they reach the control.
class ProgressBar : public SimpleControl {
 public:
  using SimpleControl::SimpleControl;

  void SetRange(int minimum, int Maximum);
  void SetPos(int i);

 private:
  int _Min = 0;
  int _Max = 0;
  int _Pos = 0;
};

}  // namespace quorvel
