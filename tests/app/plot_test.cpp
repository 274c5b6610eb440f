// The plot read back pixel by pixel, and what a paint does to the status
// line, the progress bar and the buttons.

#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/controller.h"
#include "app/plot.h"
#include "app/resource.h"
#include "dialog_fixture.h"
#include "message_box_watcher.h"
#include "model/calculator.h"
#include "model/run.h"

namespace quorvel::test {
namespace {

const COLORREF kWhite = ColorRef(kPlotColours.background);
const COLORREF kBlack = ColorRef(kPlotColours.gel);
const COLORREF kRed = ColorRef(kPlotColours.inner);
const COLORREF kBlue = ColorRef(kPlotColours.outer);
const COLORREF kGreen = ColorRef(kPlotColours.intermediate);
const COLORREF kGrey = ColorRef(kPlotColours.precipitate);
const COLORREF kPurple = ColorRef(kPlotColours.threshold);

constexpr int kWidth = kPlottedCells;
constexpr int kHeight = kPlotRows;

// What PaintSnapshot draws on a white picture of the dialog's size, read
// back as colours, row by row from the top.
std::vector<COLORREF> Picture(const ConcData& snapshot) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = kWidth;
  info.bmiHeader.biHeight = -kHeight;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC dc = ::CreateCompatibleDC(nullptr);
  HBITMAP bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ previous = ::SelectObject(dc, bitmap);
  const RECT r{0, 0, kWidth, kHeight};
  HBRUSH background = ::CreateSolidBrush(kWhite);
  ::FillRect(dc, &r, background);
  const PlotPens pens{::CreatePen(PS_SOLID, 0, kBlue),   ::CreatePen(PS_SOLID, 0, kRed),
                      ::CreatePen(PS_SOLID, 0, kGreen),  ::CreatePen(PS_SOLID, 0, kGrey),
                      ::CreatePen(PS_SOLID, 0, kPurple), ::CreatePen(PS_SOLID, 0, kBlack)};
  PaintSnapshot(dc, r, snapshot, pens);
  ::GdiFlush();

  const auto* pixels = static_cast<const DWORD*>(bits);  // 0x00RRGGBB
  std::vector<COLORREF> colours(static_cast<std::size_t>(kWidth) * kHeight);
  for (std::size_t i = 0; i < colours.size(); ++i) {
    colours[i] = RGB((pixels[i] >> 16) & 0xFF, (pixels[i] >> 8) & 0xFF, pixels[i] & 0xFF);
  }
  ::SelectObject(dc, previous);
  for (HPEN pen : {pens.outer, pens.inner, pens.intermediate, pens.precipitate, pens.threshold, pens.gel}) {
    ::DeleteObject(pen);
  }
  ::DeleteObject(background);
  ::DeleteObject(bitmap);
  ::DeleteDC(dc);
  return colours;
}

// Reaches the controller's record, for what a paint does to the controls.
class PlotController : public Controller {
 public:
  using Controller::Controller;

  void SetSnapshot(const ConcData& cd, bool finished) {
    Lock lock(sh);
    sh.cdata = cd;
    sh.finished = finished;
  }
  bool Finished() {
    Lock lock(sh);
    return sh.finished;
  }
  void SetViolation(const Violation& violation) {
    Lock lock(sh);
    sh.violation = violation;
  }

  static std::string Format(double time) {
    char buf[40];
    FormatTime(buf, time);
    return buf;
  }
};

class PlotTest : public DialogTest {
 protected:
  PlotTest() : DialogTest(false) {}

  void SetUp() override {
    DialogTest::SetUp();
    controller = std::make_unique<PlotController>(dialog);
    snapshot = std::make_unique<ConcData>();
    std::memset(snapshot.get(), 0, sizeof(ConcData));
  }
  void TearDown() override {
    controller.reset();
    DialogTest::TearDown();
  }

  // The initial profile, as the worker exports it before the first step.
  void InitialProfile() {
    auto calc = std::make_unique<Calculator<ProgramThreshold>>(BuiltInRun(), dir->File("calc.txt").c_str());
    calc->Export(snapshot.get());
  }

  static COLORREF At(const std::vector<COLORREF>& picture, int x, int y) { return picture[y * kWidth + x]; }
  int ProgressPos() const { return static_cast<int>(::SendDlgItemMessageA(dialog, IDC_PROGRESS, PBM_GETPOS, 0, 0)); }

  std::unique_ptr<PlotController> controller;
  std::unique_ptr<ConcData> snapshot;
};

TEST_F(PlotTest, ZeroSnapshotIsWhiteWithTheGelLineAtZero) {
  const auto picture = Picture(*snapshot);
  for (int y = 0; y < 600; ++y) {
    ASSERT_EQ(At(picture, 0, y), kBlack) << "gel line, row " << y;
    for (int x = 1; x < 900; ++x) {
      // Zero values lie on row 600, one below the picture: row 599 stays white.
      ASSERT_EQ(At(picture, x, y), kWhite) << "at " << x << "," << y;
    }
  }
}

TEST_F(PlotTest, InitialProfileShowsTheInnerElectrolyteTheThresholdAndTheGelLine) {
  InitialProfile();
  const auto picture = Picture(*snapshot);
  // b = 0.036 at 9375 pixels per unit: 600 - round(337.5) = 262.
  for (int x = 200; x < 900; x += 50) EXPECT_EQ(At(picture, x, 262), kRed) << x;
  // The threshold at time 0: 600 - round(535.875) = 64, or 600 - round(168.75) = 431.
  const int thresholdRow = kTimeVariant ? 64 : 431;
  for (int x = 1; x < 900; x += 50) {
    if (x == 180) continue;
    EXPECT_EQ(At(picture, x, thresholdRow), kPurple) << x;
  }
  for (int y = 0; y < 600; ++y) ASSERT_EQ(At(picture, 180, y), kBlack) << "gel line, row " << y;
  EXPECT_EQ(At(picture, 500, 300), kWhite);
  EXPECT_EQ(At(picture, 100, 599), kWhite) << "a above the picture, b below it in the reservoir";
}

TEST_F(PlotTest, PrecipitateIsDrawnAsBarsAndTheIntermediateAsALine) {
  snapshot->ymult = 9375.0;
  snapshot->gelpos = 180.0;
  snapshot->p[0] = 0.01;                                   // cell 0 gets no bar
  snapshot->p[300] = 0.01;                                 // 600 - round(93.75) = 506, the end point left out
  for (int i = 400; i <= 420; ++i) snapshot->c[i] = 0.02;  // 600 - round(187.5) = 412
  snapshot->a[600] = 0.01;
  const auto picture = Picture(*snapshot);

  for (int y = 507; y < 600; ++y) ASSERT_EQ(At(picture, 300, y), kGrey) << "bar, row " << y;
  EXPECT_EQ(At(picture, 300, 506), kWhite);
  EXPECT_EQ(At(picture, 299, 550), kWhite);
  EXPECT_EQ(At(picture, 0, 599), kWhite);
  EXPECT_EQ(At(picture, 410, 412), kGreen);
  EXPECT_EQ(At(picture, 600, 506), kBlue);
}

// Values that do not fit a row, and NaNs, end up outside the picture.
TEST_F(PlotTest, ValuesFarOutOfRangeStayOutsideThePicture) {
  snapshot->ymult = 9375.0;
  snapshot->gelpos = 180.0;
  const double extremes[] = {1e300, -1e300, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity()};
  for (int i = 0; i < 4; ++i) {
    snapshot->b[700 + 50 * i] = extremes[i];
    snapshot->p[700 + 50 * i] = extremes[i] < 0 ? extremes[i] : 0.0;
  }
  const auto picture = Picture(*snapshot);
  for (int y = 100; y < 500; y += 10) {
    EXPECT_EQ(At(picture, 725, y), kWhite) << "between two far points, row " << y;
  }
}

TEST_F(PlotTest, PaintShowsTimeAndHoursAndTurnsTheEndIntoFinished) {
  ::SetTimer(dialog, 1, 50, nullptr);
  controller->_start.Disable();
  controller->_stop.Enable();

  snapshot->time = 90061.0;
  controller->SetSnapshot(*snapshot, false);
  controller->OwnerDraw(0);
  EXPECT_EQ(Status(), "1 D 1 h 1 m 1 s");
  EXPECT_EQ(ProgressPos(), 25);  // round(25.017) hours

  snapshot->time = 604800.0;
  controller->SetSnapshot(*snapshot, true);
  controller->OwnerDraw(0);
  EXPECT_EQ(Status(), "Finished.");
  EXPECT_EQ(ProgressPos(), 168);
  EXPECT_FALSE(controller->Finished()) << "the paint clears the flag";
  EXPECT_TRUE(IsEnabled(IDC_START));
  EXPECT_FALSE(IsEnabled(IDC_STOP));
  EXPECT_FALSE(::KillTimer(dialog, 1)) << "the refresh timer was stopped";

  controller->OwnerDraw(0);  // a later repaint
  EXPECT_EQ(Status(), "7 D 0 h 0 m 0 s");
  EXPECT_TRUE(IsEnabled(IDC_START));
}

// The worker has found the state outside the model's valid range: one box,
// owned by the dialog, at the next refresh; the run goes on.
TEST_F(PlotTest, LeavingTheValidRangeIsToldOnceAndTheRunGoesOn) {
  ::ShowWindow(dialog, SW_SHOW);
  controller->_start.Disable();
  controller->_stop.Enable();
  MessageBoxWatcher watcher;
  controller->Timer(1);  // nothing found yet
  controller->SetViolation({120.0, 161, 'p', -2.00502e-14, PositionOf(161)});
  controller->Timer(1);  // returns once the box has been answered
  controller->Timer(1);
  snapshot->time = 604800.0;
  controller->SetSnapshot(*snapshot, true);
  controller->OwnerDraw(0);  // the end of the run tells no more
  watcher.Join();
  ASSERT_EQ(watcher.boxes.size(), 1u);
  EXPECT_EQ(watcher.boxes[0].owner, dialog);
  EXPECT_EQ(watcher.boxes[0].text,
            "The run has left the valid range of the model: at 120 s of simulated time, p (the precipitate) is "
            "-2.00502e-14 in cell 161 (-0.001900 m).\n\nThe run goes on, but what it shows and logs from then on is "
            "not physical.");
  EXPECT_EQ(Status(), "Finished.");
}

// A negative precipitation amount: the log keeps it as a band onset, and the box says so.
TEST_F(PlotTest, ANegativeAmountIsToldWithWhatTheLogMakesOfIt) {
  ::ShowWindow(dialog, SW_SHOW);
  MessageBoxWatcher watcher;
  controller->SetViolation({185.0, 108, 'B', -1.31601e-47, PositionOf(108)});
  controller->Timer(1);
  watcher.Join();
  ASSERT_EQ(watcher.boxes.size(), 1u);
  EXPECT_EQ(watcher.boxes[0].text,
            "The run has left the valid range of the model: at 185 s of simulated time, B (the step's precipitation "
            "amount) is -1.31601e-47 in cell 108 (-0.007200 m).\n\nThe run goes on, but what it shows and logs from "
            "then on is not physical. A cell that had no precipitate yet is logged as a band onset even where its "
            "amount is negative.");
}

TEST_F(PlotTest, PaintBeforeTheFirstExportShowsZero) {
  controller->OwnerDraw(0);
  EXPECT_EQ(Status(), "0 D 0 h 0 m 0 s");
  EXPECT_EQ(ProgressPos(), 0);
}

TEST(FormatTime, DaysHoursMinutesSeconds) {
  const struct {
    double time;
    const char* text;
  } cases[] = {{0.0, "0 D 0 h 0 m 0 s"},  {90061.0, "1 D 1 h 1 m 1 s"},    {604800.0, "7 D 0 h 0 m 0 s"},
               {59.5, "0 D 0 h 1 m 0 s"}, {86399.4, "0 D 23 h 59 m 59 s"}, {557447.5, "6 D 10 h 50 m 48 s"}};
  for (const auto& c : cases) EXPECT_EQ(PlotController::Format(c.time), c.text) << c.time;
}

}  // namespace
}  // namespace quorvel::test
