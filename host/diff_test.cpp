/*
 * Checks the exact text of both diff functions. A table of old and new texts runs through
 * UnifiedDiff, one test per row, while the FileDiff tests cover when the note on line ends appears
 * and what diff follows it. Where no note is due, FileDiff is held against UnifiedDiff's own
 * output.
 */
#include "host/diff.h"

#include <gtest/gtest.h>

namespace kvhost {
namespace {

struct DiffCase {
  const char* name;
  const char* old_text;
  const char* new_text;
  const char* expected;  // without the two header lines
};

class DiffTest : public ::testing::TestWithParam<DiffCase> {};

TEST_P(DiffTest, MatchesDiffU) {
  const DiffCase& c = GetParam();
  std::string got = UnifiedDiff(c.old_text, c.new_text, "a", "b", 3);
  // Equal texts give no headers either, so an empty expectation stands for wholly empty output.
  std::string want = *c.expected ? std::string("--- a\n+++ b\n") + c.expected : "";
  EXPECT_EQ(got, want);
}

// Expected outputs as GNU diff -u prints them.
const DiffCase kCases[] = {
    {"equal", "x\ny\n", "x\ny\n", ""},
    {"one_changed_line", "a\nb\nc\n", "a\nB\nc\n", "@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n"},
    {"into_empty_file", "", "a\nb\n", "@@ -0,0 +1,2 @@\n+a\n+b\n"},
    {"to_empty_file", "a\n", "", "@@ -1 +0,0 @@\n-a\n"},
    {"added_at_top", "1\n2\n3\n4\n5\n6\n", "0\n1\n2\n3\n4\n5\n6\n", "@@ -1,3 +1,4 @@\n+0\n 1\n 2\n 3\n"},
    {"two_hunks",
     "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n", "1\nX\n3\n4\n5\n6\n7\n8\n9\n10\nY\n12\n",
     "@@ -1,5 +1,5 @@\n 1\n-2\n+X\n 3\n 4\n 5\n@@ -8,5 +8,5 @@\n 8\n 9\n 10\n-11\n+Y\n 12\n"},
    {"close_changes_merge", "1\n2\n3\n4\n5\n6\n7\n8\n", "1\nX\n3\n4\n5\n6\nY\n8\n",
     "@@ -1,8 +1,8 @@\n 1\n-2\n+X\n 3\n 4\n 5\n 6\n-7\n+Y\n 8\n"},
    {"no_final_newline", "a\nb", "a\nc", "@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+c\n\\ No newline at end of file\n"},
    {"crlf_shown_without_cr", "a\r\nb\r\n", "a\r\nc\r\n", "@@ -1,2 +1,2 @@\n a\n-b\n+c\n"},
};

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, DiffTest, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kvhost

namespace kvhost {
namespace {

// With CR LF reduced to LF both texts are equal, so the diff part is empty and brings no headers.
TEST(FileDiff, ChangedLineEndsAloneAreOneNote) {
  EXPECT_EQ(FileDiff("a\nb\n", "a\r\nb\r\n", "C:\\X", "old", "new"), "C:\\X: line ends become CR LF\n");
}

TEST(FileDiff, LineEndsAndRealChangesShowOnlyTheRealOnes) {
  // Compared with their ends, all three old lines would show as changed; without them only "new"
  // is added, three lines becoming four.
  EXPECT_EQ(FileDiff("a\nb\nc\n", "new\r\na\r\nb\r\nc\r\n", "C:\\X", "old", "new"),
            "C:\\X: line ends become CR LF\n--- old\n+++ new\n@@ -1,3 +1,4 @@\n+new\n a\n b\n c\n");
  // A file that mixed both becomes CR LF throughout.
  EXPECT_EQ(FileDiff("a\r\nb\n", "a\r\nb\r\n", "C:\\X", "old", "new"), "C:\\X: line ends become CR LF\n");
}

TEST(FileDiff, SameLineEndsAreAPlainDiff) {
  EXPECT_EQ(FileDiff("a\r\n", "b\r\n", "C:\\X", "old", "new"), UnifiedDiff("a\r\n", "b\r\n", "old", "new"));
  // An empty old text has no line ends to change, so a new CR LF file gets no note.
  EXPECT_EQ(FileDiff("", "a\r\n", "C:\\X", "old", "new"), UnifiedDiff("", "a\r\n", "old", "new"));
  EXPECT_EQ(FileDiff("a\n", "a\n", "C:\\X", "old", "new"), "");
}

}  // namespace
}  // namespace kvhost
