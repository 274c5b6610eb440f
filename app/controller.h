#pragma once

#include <windows.h>

#include <memory>

#include "app/controls.h"
#include "app/dummy.h"
#include "variant.h"

namespace quorvel {

// The dialog's logic: starts and stops the simulation worker on the Start and
// Stop buttons, asks it for a snapshot every 50 ms and draws the snapshot
// into the plot area. Runs on the user interface thread only.
class Controller {
 public:
  explicit Controller(HWND hwnd);
  ~Controller();
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  void Command(HWND hwnd, int controlID, int command);
  void Timer(unsigned TimerID);
  void OwnerDraw(int id);

  Button _start;
  Button _stop;
  Edit _status;
  ProgressBar _progress;

 protected:
  using Worker = DummyThread<ProgramThreshold>;

  static constexpr UINT_PTR kRefreshTimer = 1;
  static constexpr UINT kRefreshMs = 50;

  void Start();
  void Stop();
  // Stops and destroys the worker; `ending` says how the run ended, for the
  // warning about an incomplete log.
  void StopWorker(const char* ending);
  void WarnIfLogMissing();
  // The status text once the run has finished; says so if the log is incomplete.
  void ShowFinished();
  // Once per run, after its worker has ended and outside the shared lock.
  void WarnIfLogIncomplete(const char* ending);
  // Once per run, when the worker has found its state outside the model's
  // valid range; outside the shared lock.
  void WarnIfLeftValidRange();

  static void FormatTime(char* buf, double time);

  SharedObject sh;  // before the worker, which refers to it
  std::unique_ptr<Worker> dummy;
  bool _endOfRunTold = true;     // whether the user knows how the latest run's log ended
  bool _validRangeTold = false;  // whether the user knows that the latest run left the valid range
  HWND field = nullptr;
  HWND _hwnd;
  HPEN inpen;
  HPEN outpen;
  HPEN cpen;
  HPEN ppen;
  HPEN ccpen;
  HPEN gelpen;
  HBRUSH solid;
};

}  // namespace quorvel
