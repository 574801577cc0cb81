#include "common/delete_list.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DeleteList, TheNameOnALineEndsAtItsFirstCrElseAtItsLf) {
  struct Case {
    std::string line, name;
  } cases[] = {
      {"A.TXT\r\n", "A.TXT"}, {"A.TXT\n", "A.TXT"},  {"A.TXT", "A.TXT"},     {"A\rB.TXT\n", "A"},
      {"\n", ""},             {"\r\n", ""},           {"A.TXT\r", "A.TXT"}, {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.line.substr(0, DelNameLength(c.line.data(), c.line.size())), c.name) << c.line;
}

TEST(DeleteList, ANameThatWouldLeaveTheDirectoryIsToldApart) {
  struct Case {
    const char* name;
    bool leaves;
  } cases[] = {
      {"A.TXT", false},      {"SUB\\A.TXT", false}, {"..A", false},      {"A..", false},  {"SUB/...", false},
      {"\\A.TXT", true},     {"/A.TXT", true},      {"C:A.TXT", true},   {"..", true},    {"..\\A.TXT", true},
      {"SUB\\..\\A", true},  {"SUB/../A", true},    {"SUB\\..", true},   {"A\\\\..", true},
  };
  for (const Case& c : cases) EXPECT_EQ(DelNameLeavesDirectory(c.name), c.leaves) << c.name;
}

}  // namespace
