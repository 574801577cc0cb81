#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/iureuse.h"

namespace {

TEST(Translations, MatchIgnoringCaseAndWriteTheTableSpelling) {
  struct Case {
    int (*translate)(char*);
    const char* name;
    const char* text;
    int result;
    const char* after;
  };
  const Case cases[] = {
      {IUMSG_TransFrameTypeFromEng, "FrameFrom", "tokenring", 0, "Others"},
      {IUMSG_TransFrameTypeFromEng, "FrameFrom", "ETHERNET", 0, "OS/2 Ethernet bridged"},
      {IUMSG_TransFrameTypeFromEng, "FrameFrom", "Token Ring", -1, "Token Ring"},
      {IUMSG_TransFrameTypeFromEng, "FrameFrom", "", -1, ""},
      {IUMSG_TransFrameTypeToEng, "FrameTo", "Others", 0, "TokenRing"},
      {IUMSG_TransFrameTypeToEng, "FrameTo", "os/2 ethernet bridged", 0, "Ethernet"},
      {IUMSG_TransFrameTypeToEng, "FrameTo", "TokenRing", -1, "TokenRing"},
      {IUMSG_TransMobilityTypeFromEng, "MobilityFrom", "OFF", 0, "Disabled"},
      {IUMSG_TransMobilityTypeFromEng, "MobilityFrom", "low_sensitivity", 0, "Low sensitivity"},
      {IUMSG_TransMobilityTypeFromEng, "MobilityFrom", "High_Sensitivity", 0, "High sensitivity"},
      {IUMSG_TransMobilityTypeFromEng, "MobilityFrom", "Offline", -1, "Offline"},
      {IUMSG_TransMobilityTypeToEng, "MobilityTo", "Low sensitivity", 0, "Low_Sensitivity"},
      {IUMSG_TransMobilityTypeToEng, "MobilityTo", "low SENSITIVITY", 0, "Low_Sensitivity"},
      {IUMSG_TransMobilityTypeToEng, "MobilityTo", "high sensitivity", 0, "High_Sensitivity"},
      {IUMSG_TransMobilityTypeToEng, "MobilityTo", "disabled", 0, "Off"},
      {IUMSG_TransMobilityTypeToEng, "MobilityTo", "", -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " \"" + c.text + "\"");
    char text[22];
    std::memset(text, '#', sizeof text);
    std::strcpy(text, c.text);
    EXPECT_EQ(c.result, c.translate(text));
    EXPECT_STREQ(c.after, text);
  }
}

TEST(Translations, ThereAndBackGivesTheKeyword) {
  char text[22] = "tokenRING";
  ASSERT_EQ(0, IUMSG_TransFrameTypeFromEng(text));
  ASSERT_EQ(0, IUMSG_TransFrameTypeToEng(text));
  EXPECT_STREQ("TokenRing", text);
}

}  // namespace
