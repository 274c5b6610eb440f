#pragma once

#include <windows.h>

namespace quorvel {

// A picture drawn off screen for one window and copied to it in one
// operation, so that the window never shows a half-drawn frame. Owns the
// window's device context, a compatible memory context and its bitmap; the
// bitmap is selected out again before it is deleted, so it is freed.
class OffscreenPicture {
 public:
  OffscreenPicture(HWND window, const RECT& size)
      : _window(window),
        _windowDc(::GetDC(window)),
        _dc(::CreateCompatibleDC(_windowDc)),
        _bitmap(::CreateCompatibleBitmap(_windowDc, size.right - size.left, size.bottom - size.top)),
        _previous(::SelectObject(_dc, _bitmap)) {}

  ~OffscreenPicture() {
    ::SelectObject(_dc, _previous);
    ::DeleteObject(_bitmap);
    ::DeleteDC(_dc);
    ::ReleaseDC(_window, _windowDc);
  }

  OffscreenPicture(const OffscreenPicture&) = delete;
  OffscreenPicture& operator=(const OffscreenPicture&) = delete;

  HDC Dc() const { return _dc; }

  void CopyToWindow(const RECT& r) const { ::BitBlt(_windowDc, r.left, r.top, r.right, r.bottom, _dc, 0, 0, SRCCOPY); }

 private:
  HWND _window;
  HDC _windowDc;
  HDC _dc;
  HBITMAP _bitmap;
  HGDIOBJ _previous;
};

}  // namespace quorvel
