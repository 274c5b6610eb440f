/*
 * Orders and remembers a progress bar's range, then holds each position within it before sending
 * it; until SetRange is called the range is 0 to 0.
 */
#include "app/controls.h"

#include <commctrl.h>

#include <algorithm>

namespace quorvel {

void ProgressBar::SetRange(int minimum, int Maximum) {
  _Min = std::min(minimum, Maximum);
  _Max = std::max(minimum, Maximum);
  ::SendMessageA(_hWnd, PBM_SETRANGE, 0, MAKELPARAM(_Min, _Max));
}

void ProgressBar::SetPos(int i) {
  if (i < _Min) {
    _Pos = _Min;
  } else if (i > _Max) {
    _Pos = _Max;
  } else {
    _Pos = i;
  }
  ::SendMessageA(_hWnd, PBM_SETPOS, static_cast<WPARAM>(_Pos), static_cast<LPARAM>(_Pos));
}

}  // namespace quorvel
