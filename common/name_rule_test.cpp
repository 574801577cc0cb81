#include "common/name_rule.h"

#include <gtest/gtest.h>

namespace {

TEST(NameRule, FiveToEightLettersOrDigits) {
  const struct {
    const char* name;
    bool valid;
  } kCases[] = {
      {"", false},          {"ABCD", false},      {"ABCDE", true},      {"Sales01", true},
      {"12345678", true},   {"ABCDEFGHI", false}, {"SALES 01", false},  {"SALES-01", false},
      {"SALES_1", false},   {"\tSALES", false},   {"SAL\xC9S01", false}, {"desk0042", true},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(KV_IsValidName(c.name), c.valid) << '"' << c.name << '"';
  }
}

}  // namespace
