#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "support/scratch.h"
#include "variant.h"

namespace quorvel::test {

inline constexpr bool kTimeVariant = std::is_same_v<ProgramThreshold, TimeThreshold>;

// The caption each program must show, spelled out here rather than taken
// from the build's own header.
inline const char* ExpectedCaption() {
  return kTimeVariant ? "Quorvel 1.0 - function of time, InConc: 0.036, OutConc: 0.34, Dc: 1e-11, Timelimit: 7days"
                      : "Quorvel 1.0 - Classic Liesegang, InConc: 0.036, OutConc: 0.34, Dc: 1e-11, Timelimit: 7days";
}

// The 7-day log that quorvel-batch writes for this program's variant.
inline std::string ReferenceLog() {
  return std::string(QUORVEL_TEST_DATA) + (kTimeVariant ? "/reference-time.log" : "/reference-classic.log");
}

// Dialog 101 from the program's own resources, in a scratch folder that is
// the current directory, so the run's log lands there.
class DialogTest : public ::testing::Test {
 protected:
  // With DialogProc, as the program runs it; with a procedure that handles
  // nothing, for tests that build their own controller on the dialog.
  explicit DialogTest(bool withController = true) : _withController(withController) {}

  void SetUp() override;
  void TearDown() override;

  // Pumps the thread's messages as the program's loop does.
  void Pump(DWORD milliseconds);
  bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMilliseconds);

  std::string Status() const;
  std::string LogPath() const { return dir->File("ccdata_temp_result.txt"); }
  bool IsEnabled(int id) const { return ::IsWindowEnabled(::GetDlgItem(dialog, id)) != FALSE; }
  void Click(int id) { ::SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
  // Whether the log is closed: nobody else can open it while a run holds it.
  bool LogCanBeOpened() const;

  HWND dialog = nullptr;
  bool quitPosted = false;
  WPARAM quitCode = 0;
  std::unique_ptr<ScratchDir> dir;

 private:
  bool _withController;
  std::string _previousDirectory;
};

}  // namespace quorvel::test
