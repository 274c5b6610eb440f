#pragma once

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::test {

// Answers every message box captioned "Quorvel" that this process shows
// until it is joined, and keeps what each said.
class MessageBoxWatcher {
 public:
  struct Box {
    std::string text;
    HWND owner = nullptr;
  };

  MessageBoxWatcher() : _thread([this] { Watch(); }) {}
  ~MessageBoxWatcher() { Join(); }
  // Called once the boxes expected have been answered: the box blocks the
  // thread that shows it until then.
  void Join() {
    _stop = true;
    if (_thread.joinable()) _thread.join();
  }

  std::vector<Box> boxes;

 private:
  void Watch() {
    std::vector<HWND> answered;
    for (int i = 0; i < 6000 && !_stop; ++i) {
      const HWND box = OwnBox();
      if (box != nullptr && std::find(answered.begin(), answered.end(), box) == answered.end()) {
        char buffer[1024] = "";
        ::GetDlgItemTextA(box, 0xFFFF, buffer, sizeof buffer);  // the message text
        boxes.push_back({buffer, ::GetWindow(box, GW_OWNER)});
        answered.push_back(box);
        ::PostMessageA(box, WM_COMMAND, IDOK, 0);
      }
      ::Sleep(10);
    }
  }
  // Other test programs may run at the same time: only this process's box counts.
  static HWND OwnBox() {
    HWND found = nullptr;
    while ((found = ::FindWindowExA(nullptr, found, "#32770", "Quorvel")) != nullptr) {
      DWORD process = 0;
      ::GetWindowThreadProcessId(found, &process);
      if (process == ::GetCurrentProcessId() && ::IsWindowVisible(found)) return found;
    }
    return nullptr;
  }

  std::atomic<bool> _stop{false};
  std::thread _thread;
};

}  // namespace quorvel::test
