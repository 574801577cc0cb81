/*
 * Checks that when an object repeats a key, parsing succeeds and the later value replaces the
 * earlier one whole, so two nested objects under one key are not merged.
 */
#include "host/json.h"

#include <gtest/gtest.h>

#include <string>

namespace kvhost {
namespace {

TEST(ParseJson, AKeyGivenTwiceKeepsItsLastValue) {
  struct Case {
    const char* text;
    const char* dumped;
  } cases[] = {
      {R"({"a":"x","a":"y"})", R"({"a":"y"})"},
      {R"({"a":[1],"a":[2]})", R"({"a":[2]})"},
      {R"({"a":{"b":1},"a":{"c":2}})", R"({"a":{"c":2}})"},
  };
  for (const Case& c : cases) {
    Json j;
    std::string error;
    ASSERT_TRUE(ParseJson(c.text, j, error)) << c.text << ": " << error;
    EXPECT_EQ(j.Dump(), c.dumped) << c.text;
  }
}

}  // namespace
}  // namespace kvhost
