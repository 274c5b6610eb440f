#include "app/controller.h"

#include <commctrl.h>

#include <cmath>
#include <optional>
#include <string>

#include "app/offscreen.h"
#include "app/plot.h"
#include "app/resource.h"
#include "model/elapsed.h"
#include "model/run.h"

namespace quorvel {
namespace {

constexpr int kFieldStyle = WS_CHILD | BS_OWNERDRAW;  // 0x4000000B: shown only once created

}  // namespace

Controller::Controller(HWND hwnd)
    : _start(hwnd, IDC_START),
      _stop(hwnd, IDC_STOP),
      _status(hwnd, IDC_STATUS),
      _progress(hwnd, IDC_PROGRESS),
      _hwnd(hwnd) {
  ::InitCommonControls();

  const auto instance = reinterpret_cast<HINSTANCE>(::GetWindowLongPtrA(hwnd, GWLP_HINSTANCE));
  field = ::CreateWindowExA(0, "BUTTON", "x", kFieldStyle, 10, 10, kPlottedCells, kPlotRows, hwnd, nullptr, instance,
                            nullptr);
  if (field == nullptr) ::MessageBoxA(hwnd, "Field Creation falied.", "Error", MB_OK);
  ::ShowWindow(field, SW_SHOW);
  ::UpdateWindow(field);

  _progress.SetRange(0, 168);
  _progress.SetPos(0);
  _stop.Disable();

  inpen = ::CreatePen(PS_SOLID, 0, ColorRef(kPlotColours.inner));
  outpen = ::CreatePen(PS_SOLID, 0, ColorRef(kPlotColours.outer));
  cpen = ::CreatePen(PS_SOLID, 0, ColorRef(kPlotColours.intermediate));
  ppen = ::CreatePen(PS_SOLID, 0, ColorRef(kPlotColours.precipitate));
  ccpen = ::CreatePen(PS_SOLID, 0, ColorRef(kPlotColours.threshold));
  gelpen = ::CreatePen(PS_SOLID, 0, ColorRef(kPlotColours.gel));
  solid = ::CreateSolidBrush(ColorRef(kPlotColours.background));
}

Controller::~Controller() {
  if (dummy) StopWorker("The window was closed during the run");
  ::DeleteObject(gelpen);
  ::DeleteObject(inpen);
  ::DeleteObject(outpen);
  ::DeleteObject(cpen);
  ::DeleteObject(ppen);
  ::DeleteObject(ccpen);
  ::DeleteObject(solid);
}

void Controller::Command(HWND /*hwnd*/, int controlID, int /*command*/) {
  switch (controlID) {
    case IDC_START:
      Start();
      break;
    case IDC_STOP:
      Stop();
      break;
    case IDM_EXIT:
      ::SendMessageA(_hwnd, WM_CLOSE, 0, 0);
      break;
    default:
      break;
  }
}

void Controller::Start() {
  _start.Disable();
  _stop.Enable();
  dummy.reset();  // the worker of an earlier run; its destruction stops it first
  {
    Lock lock(sh);
    sh.finished = false;
    sh.violation.reset();
  }
  _validRangeTold = false;
  sh.SetStartParameters(BuiltInRun());  // the threshold is the program's own
  _progress.SetRange(0, static_cast<int>(std::round(168.0)));
  dummy = std::make_unique<Worker>(sh);
  _endOfRunTold = false;
  ::SetTimer(_hwnd, kRefreshTimer, kRefreshMs, nullptr);
  WarnIfLogMissing();
}

// The run goes on without its log, but the user must know that its result
// is not being recorded, most often because the previous result is still
// open in another program.
void Controller::WarnIfLogMissing() {
  if (dummy->Log().Created()) return;
  const std::string text = std::string("The band-onset log \"") + kLogFileName +
                           "\" cannot be created: " + SystemErrorText(dummy->Log().CreateError()) +
                           ".\n\nThe run goes on, but the band onsets of this run will not be recorded. "
                           "Close any program that has the file open, then start again.";
  ::MessageBoxA(_hwnd, text.c_str(), "Quorvel", MB_OK | MB_ICONWARNING);
}

// A log that failed after its creation holds the run's result only up to
// the failure; the status line says so only until the next repaint, so the
// user is told once, however the run ended.
void Controller::WarnIfLogIncomplete(const char* ending) {
  if (_endOfRunTold) return;
  _endOfRunTold = true;
  const LogStatus log = dummy->Log().Status();
  if (log.fault != LogFault::Write) return;
  const std::string text = std::string(ending) + ", but " + LogFaultText(kLogFileName, log) +
                           ".\n\nThe log holds the band onsets up to that point only.";
  ::MessageBoxA(_hwnd, text.c_str(), "Quorvel", MB_OK | MB_ICONWARNING);
}

// The run goes on, as it always has, but the user must know that what it
// shows and logs from that moment on is no result of the model.
void Controller::WarnIfLeftValidRange() {
  if (_validRangeTold) return;
  std::optional<Violation> violation;
  {
    Lock lock(sh);
    violation = sh.violation;
  }
  if (!violation) return;
  _validRangeTold = true;  // before the box, whose own message loop runs the timer
  std::string text = "The run has left the valid range of the model: " + ViolationText(*violation) +
                     ".\n\nThe run goes on, but what it shows and logs from then on is not physical.";
  // The log is kept as the step has always written it, negative amounts too.
  if (violation->quantity == 'B') {
    text += " A cell that had no precipitate yet is logged as a band onset even where its amount is negative.";
  }
  ::MessageBoxA(_hwnd, text.c_str(), "Quorvel", MB_OK | MB_ICONWARNING);
}

void Controller::Stop() {
  _stop.Disable();
  _start.Enable();
  if (dummy) StopWorker("The run was stopped");
}

void Controller::StopWorker(const char* ending) {
  ::KillTimer(_hwnd, kRefreshTimer);
  dummy->Kill();
  WarnIfLogIncomplete(ending);
  dummy.reset();  // closes the log
}

void Controller::Timer(unsigned TimerID) {
  if (TimerID != kRefreshTimer) return;
  {
    Lock lock(sh);
    sh.message = SharedObject::kSnapshot;
  }
  WarnIfLeftValidRange();
  if (field == nullptr) return;
  RECT r;
  ::GetClientRect(field, &r);
  ::InvalidateRect(field, &r, FALSE);
}

void Controller::OwnerDraw(int /*id*/) {
  RECT r;
  ::GetClientRect(field, &r);
  OffscreenPicture picture(field, r);
  ::SelectObject(picture.Dc(), solid);
  ::FillRect(picture.Dc(), &r, solid);
  bool finished = false;
  {
    Lock lock(sh);
    char text[40];
    FormatTime(text, sh.cdata.time);
    _status.SetString(text);
    _progress.SetPos(static_cast<int>(std::round(sh.cdata.time / 3600.0)));
    if (sh.finished) {
      ::KillTimer(_hwnd, kRefreshTimer);
      ShowFinished();
      sh.finished = false;
      _stop.Disable();
      _start.Enable();
      finished = true;
    }
    PaintSnapshot(picture.Dc(), r, sh.cdata, {outpen, inpen, cpen, ppen, ccpen, gelpen});
  }
  picture.CopyToWindow(r);
  if (finished) {
    WarnIfLeftValidRange();
    WarnIfLogIncomplete("The run has finished");
  }
}

// Called once the worker has raised `finished`, so its log is settled.
void Controller::ShowFinished() {
  const LogStatus log = dummy ? dummy->Log().Status() : LogStatus{};
  if (log.fault == LogFault::Write) {
    const std::string text = "Finished. Log incomplete: " + SystemErrorText(log.error);
    _status.SetString(text.c_str());
  } else {
    _status.SetString("Finished.");
  }
}

void Controller::FormatTime(char* buf, double time) { FormatElapsed(buf, 40, time); }

}  // namespace quorvel
