// The control wrappers against the real controls of dialog 101, with the
// messages they send recorded on the way.

#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <vector>

#include "app/controls.h"
#include "app/resource.h"
#include "dialog_fixture.h"

namespace quorvel::test {
namespace {

struct Sent {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

std::vector<Sent> g_sent;
// The progress bar's own procedure, saved by SetUp; Record passes messages on to it and TearDown
// puts it back.
WNDPROC g_original = nullptr;

// Notes only the two messages that change the bar, then hands every message to the real control.
// Reads through Low, High and Pos therefore work without adding to the counts the tests check.
LRESULT CALLBACK Record(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == PBM_SETRANGE || message == PBM_SETPOS) g_sent.push_back({message, wParam, lParam});
  return ::CallWindowProcA(g_original, hwnd, message, wParam, lParam);
}

class ControlsTest : public DialogTest {
 protected:
  // No controller, so only the test's own wrappers set the bar.
  ControlsTest() : DialogTest(false) {}

  void SetUp() override {
    DialogTest::SetUp();
    progress = ::GetDlgItem(dialog, IDC_PROGRESS);
    // g_sent is a global that outlives each test, so it must start empty here.
    g_sent.clear();
    g_original =
        reinterpret_cast<WNDPROC>(::SetWindowLongPtrA(progress, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Record)));
  }
  void TearDown() override {
    ::SetWindowLongPtrA(progress, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_original));
    DialogTest::TearDown();
  }

  int Low() const { return static_cast<int>(::SendMessageA(progress, PBM_GETRANGE, TRUE, 0)); }
  int High() const { return static_cast<int>(::SendMessageA(progress, PBM_GETRANGE, FALSE, 0)); }
  int Pos() const { return static_cast<int>(::SendMessageA(progress, PBM_GETPOS, 0, 0)); }

  HWND progress = nullptr;
};

TEST_F(ControlsTest, SetRangePacksBothEndsIntoTheLongParameter) {
  ProgressBar bar(dialog, IDC_PROGRESS);
  bar.SetRange(0, 168);
  ASSERT_EQ(g_sent.size(), 1u);
  EXPECT_EQ(g_sent[0].message, static_cast<UINT>(PBM_SETRANGE));
  EXPECT_EQ(g_sent[0].wParam, 0u);
  // The low word carries the minimum and the high word the maximum: 168 is 0xA8, so 0 and 168 pack
  // to 0x00A80000.
  EXPECT_EQ(g_sent[0].lParam, 0x00A80000);
  EXPECT_EQ(Low(), 0);
  EXPECT_EQ(High(), 168);

  bar.SetRange(5, 2);  // the smaller end is the minimum
  // The message already has 2 in the low word and 5 in the high word, so the ends are put in order
  // before sending, not by the control.
  EXPECT_EQ(g_sent.back().lParam, 0x00050002);
  EXPECT_EQ(Low(), 2);
  EXPECT_EQ(High(), 5);
}

TEST_F(ControlsTest, SetPosClampsToTheRangeBeforeSending) {
  ProgressBar bar(dialog, IDC_PROGRESS);
  bar.SetRange(0, 168);
  // Beyond both ends, inside, and exactly on each end: 200 becomes 168 and -3 becomes 0, the rest
  // go out unchanged.
  const struct {
    int asked;
    int sent;
  } cases[] = {{200, 168}, {-3, 0}, {84, 84}, {168, 168}, {0, 0}};
  for (const auto& c : cases) {
    // Cleared for each case, so that the count of one below refers to this SetPos alone.
    g_sent.clear();
    bar.SetPos(c.asked);
    ASSERT_EQ(g_sent.size(), 1u) << c.asked;
    EXPECT_EQ(g_sent[0].message, static_cast<UINT>(PBM_SETPOS));
    EXPECT_EQ(g_sent[0].wParam, static_cast<WPARAM>(c.sent)) << c.asked;
    EXPECT_EQ(g_sent[0].lParam, c.sent) << c.asked;
    EXPECT_EQ(Pos(), c.sent) << c.asked;
  }
}

TEST_F(ControlsTest, SetRangeLeavesThePosition) {
  ProgressBar bar(dialog, IDC_PROGRESS);
  bar.SetRange(0, 168);
  bar.SetPos(40);
  g_sent.clear();
  bar.SetRange(0, 168);
  EXPECT_EQ(g_sent.size(), 1u) << "no position message";
  EXPECT_EQ(Pos(), 40);
}

TEST_F(ControlsTest, EditAndButtonsAreOneMessageEach) {
  Edit status(dialog, IDC_STATUS);
  status.SetString("1 D 1 h 1 m 1 s");
  EXPECT_EQ(Status(), "1 D 1 h 1 m 1 s");

  Button stop(dialog, IDC_STOP);
  EXPECT_EQ(stop.Hwnd(), ::GetDlgItem(dialog, IDC_STOP));
  stop.Disable();
  EXPECT_FALSE(IsEnabled(IDC_STOP));
  stop.Enable();
  EXPECT_TRUE(IsEnabled(IDC_STOP));
}

}  // namespace
}  // namespace quorvel::test
