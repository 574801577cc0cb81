// The transcript: its lines exactly as a dialog run writes them, and its JSON strings.
#include "os2/pm/transcript.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/pmtest_dialog.h"

namespace {

using pmtest::DialogTest;
using pmtest::Lines;
using pmtest::gExtra;

// Plays a script against the test dialog and compares the whole transcript, then checks the JSON
// escaping of single bytes. The hook in gExtra adds what the script alone would not cause: a text
// with special characters at the start, and a message box and a focus change when 906 is pressed.
TEST_F(DialogTest, TranscriptLinesAreExact) {
  gExtra = [](HWND hwnd, ULONG msg, MPARAM mp1, MPARAM) {
    if (msg == WM_INITDLG) {
      WinSetDlgItemText(hwnd, 901, "caf\x82 \"quoted\"\\");
    } else if (msg == WM_COMMAND && SHORT1FROMMP(mp1) == 906) {
      // The style in the expected event is the sum of these flags: 16384 for MB_MOVEABLE, 32 for
      // MB_WARNING and 0 for MB_OK make 16416.
      WinMessageBox(HWND_DESKTOP, hwnd, "line one\nline two", "Installation Warning", 0, MB_OK | MB_WARNING | MB_MOVEABLE);
      WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, 902));
      return true;
    }
    return false;
  };
  EXPECT_EQ(Play("# a comment\n\ntype 902 ab\ntype 903 xyz\nselect 904 Beta\ncheck 905 on\npress 906\n"), DID_CANCEL);
  const std::string initial =
      "{\"901\":\"caf\\u0082 \\\"quoted\\\"\\\\\",\"902\":\"\",\"903\":\"\","
      "\"904\":{\"text\":\"\",\"selected\":-1,\"items\":[\"Alpha\",\"Beta\",\"beta\",\"Gamma\"]},\"905\":0}";
  const std::string final =
      "{\"901\":\"caf\\u0082 \\\"quoted\\\"\\\\\",\"902\":\"ab\",\"903\":\"***\","
      "\"904\":{\"text\":\"Beta\",\"selected\":1,\"items\":[\"Alpha\",\"Beta\",\"beta\",\"Gamma\"]},\"905\":1}";
  EXPECT_EQ(s.Events(), (Lines{
                            "{\"ev\":\"dialog\",\"id\":900,\"title\":\"Test Dialog\",\"state\":" + initial + "}",
                            // What the script's line 7 led to names the line.
                            "{\"ev\":\"msgbox\",\"title\":\"Installation Warning\",\"text\":\"line one\\nline two\","
                            "\"style\":16416,\"owner\":900,\"line\":7}",
                            "{\"ev\":\"focus\",\"id\":902,\"line\":7}",
                            "{\"ev\":\"script-end\"}",
                            "{\"ev\":\"dismiss\",\"id\":900,\"result\":2,\"state\":" + final + "}",
                        }));
}

TEST(JsonString, EachByteIsTheCharacterOfTheSameNumber) {
  // Rows with a NUL or high bytes give their length, so that a NUL does not end the string early.
  struct Case {
    std::string bytes, json;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
      {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
      {std::string("\x80\xe9\xff", 3), "\"\\u0080\\u00e9\\u00ff\""},
      {std::string("a\0b", 3), "\"a\\u0000b\""},
  };
  for (const Case& c : cases) EXPECT_EQ(os2::pm::JsonString(c.bytes), c.json) << c.json;
}

}  // namespace
