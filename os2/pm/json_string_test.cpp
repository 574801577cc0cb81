#include "os2/pm/json_string.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using os2::pm::JsonString;

// One table for the three forms: what they share (quotes, backslashes, controls without a short
// escape, DEL) and where they part (the short escapes, bytes from 0x80 up).
TEST(JsonString, TheFormsShareTheirRuleAndPartOnlyWhereTheySay) {
  struct Case {
    std::string bytes, asBytes, escaped, text;
  } cases[] = {
      {"plain", "\"plain\"", "\"plain\"", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\"", "\"a\\\"b\\\\c\"", "\"a\\\"b\\\\c\""},
      {"\n\t", "\"\\n\\t\"", "\"\\u000a\\u0009\"", "\"\\n\\t\""},
      {"\r\b\f", "\"\\r\\b\\f\"", "\"\\u000d\\u0008\\u000c\"", "\"\\u000d\\u0008\\u000c\""},
      {std::string("\0\x1f\x7f", 3), "\"\\u0000\\u001f\\u007f\"", "\"\\u0000\\u001f\\u007f\"",
       "\"\\u0000\\u001f\\u007f\""},
      // UTF-8 as it is, any other byte the code page 437 character (0x82 is an e acute).
      {"\xc3\xa9\x82", "\"\\u00c3\\u00a9\\u0082\"", "\"\\u00c3\\u00a9\\u0082\"", "\"\xc3\xa9\xc3\xa9\""},
      {"", "\"\"", "\"\"", "\"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asBytes);
    EXPECT_EQ(JsonString(c.bytes), c.asBytes);
    EXPECT_EQ(JsonString(c.bytes, os2::pm::kJsonBytes), c.asBytes);
    EXPECT_EQ(JsonString(c.bytes, os2::pm::kJsonEscaped), c.escaped);
    EXPECT_EQ(JsonString(c.bytes, os2::pm::kJsonText), c.text);
  }
}

TEST(JsonString, AppendsToWhatIsThere) {
  std::string out = "{\"a\":";
  os2::pm::AppendJsonString(out, "x\n", os2::pm::kJsonBytes);
  EXPECT_EQ(out, "{\"a\":\"x\\n\"");
}

}  // namespace
