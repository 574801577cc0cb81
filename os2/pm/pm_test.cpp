// The calls of pm.h that the other tests take for granted: initialisation, the message queue,
// message boxes.
#include "os2/pm/pm.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/pmtest_dialog.h"

namespace {

using pmtest::DialogTest;
using pmtest::Lines;
using pmtest::TestProc;

// ---- Initialisation and the queue ---------------------------------------------------------

TEST_F(DialogTest, UnreadableScriptMakesInitialisationFail) {
  // The path names a file the test does not create, and the failure must already show in the
  // result of WinInitialize, not later when a dialog asks for its first action.
  s.Set("OS2_PM_SCRIPT", s.dir() + "/missing.txt");
  testing::internal::CaptureStderr();
  EXPECT_EQ(WinInitialize(0), 0u);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot read the script"), std::string::npos);
  // The environment is changed between calls in one process, so each WinInitialize has to read
  // OS2_PM afresh; a value kept from the first call would fail the message check here.
  s.Set("OS2_PM", "bogus");
  testing::internal::CaptureStderr();
  EXPECT_EQ(WinInitialize(0), 0u);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("names no back end"), std::string::npos);
  s.Set("OS2_PM", "none");
  EXPECT_EQ(WinInitialize(0), 0u);
}

TEST_F(DialogTest, WithoutQueueThereAreNoWindows) {
  s.Set("OS2_PM", "script");
  HAB hab = WinInitialize(0);
  ASSERT_NE(hab, 0u);
  // Both refusals may write to standard error. The capture keeps that out of the test's output,
  // and the text itself is not checked.
  testing::internal::CaptureStderr();
  EXPECT_EQ(WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, TestProc, NULLHANDLE, 900, nullptr), 0u);
  EXPECT_EQ(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "t", "c", 0, MB_OK), MBID_ERROR);
  testing::internal::GetCapturedStderr();
  // The refused calls above must leave the session usable: the queue is still created afterwards.
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  EXPECT_NE(hmq, 0u);
  EXPECT_EQ(WinCreateMsgQueue(hab, 0), 0u);  // one queue a thread
  EXPECT_TRUE(WinDestroyMsgQueue(hmq));
  EXPECT_TRUE(WinTerminate(hab));
  // The first WinTerminate ended the handle's life, so the same value is refused the second time.
  EXPECT_FALSE(WinTerminate(hab));
}

// ---- Message boxes ------------------------------------------------------------------------

TEST_F(DialogTest, MessageBoxes) {
  s.Start();
  HWND hwnd = Load();
  struct Case {
    HWND owner;
    ULONG style;
    ULONG result;
    // Styles appear in decimal: MB_MOVEABLE | MB_ERROR is 0x4000 + 0x40 = 16448. The second case
    // passes a control as owner, yet the event must name its dialog, 900.
    const char* event;  // "" when none is written
  } cases[] = {
      {hwnd, MB_OK | MB_ERROR | MB_MOVEABLE, MBID_OK, "\"style\":16448,\"owner\":900"},
      {WinWindowFromID(hwnd, 902), MB_OK | MB_WARNING | MB_MOVEABLE, MBID_OK, "\"style\":16416,\"owner\":900"},
      {HWND_DESKTOP, MB_OK | MB_INFORMATION | MB_MOVEABLE, MBID_OK, "\"style\":16432,\"owner\":\"desktop\""},
      {NULLHANDLE, MB_OK, MBID_OK, "\"style\":0,\"owner\":\"desktop\""},
      {hwnd, 0x0001u /* OK and Cancel */, MBID_ERROR, ""},
      {hwnd, 0x0010u /* a query icon */, MBID_ERROR, ""},
  };
  testing::internal::CaptureStderr();
  // Events may exist before the first box, so each case is judged by growth: one more event for a
  // box shown, none for a refused style.
  std::size_t seen = s.Events().size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, c.owner, "Text", "Title", 0, c.style), c.result);
    Lines events = s.Events();
    if (*c.event) {
      // An assertion that ends the test, because back() on an empty list would be undefined.
      ASSERT_EQ(events.size(), seen + 1);
      EXPECT_EQ(events.back(), std::string("{\"ev\":\"msgbox\",\"title\":\"Title\",\"text\":\"Text\",") + c.event + "}");
    } else {
      EXPECT_EQ(events.size(), seen);
    }
    seen = events.size();
  }
  testing::internal::GetCapturedStderr();
}

}  // namespace
