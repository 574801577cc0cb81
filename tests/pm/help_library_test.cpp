// The installation's help library (data/KVRIHPLB.HLP) says what the dialogs do: what OK
// requires, in the order it checks, and what each field takes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "os2/help/library.h"

namespace {

// The panel's text, its paragraphs and lines joined, every run of blanks one blank.
std::string PanelText(const os2::help::HelpLibrary& lib, USHORT id) {
  auto p = lib.panels.find(id);
  if (p == lib.panels.end()) return "";
  std::string text;
  for (const std::string& para : p->second.paragraphs) {
    for (char ch : para + " ") {
      if (ch != ' ' || (!text.empty() && text.back() != ' ')) text += ch;
    }
  }
  return text;
}

TEST(InstallationHelp, PanelsSayWhatTheDialogsCheck) {
  const char* source = std::getenv("KV_SOURCE_DIR");
  std::ifstream in(std::string(source ? source : ".") + "/data/KVRIHPLB.HLP", std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  os2::help::HelpLibrary lib;
  std::string error;
  ASSERT_TRUE(os2::help::ParseHelpLibrary(bytes.str(), lib, error)) << error;

  struct Case {
    USHORT panel;
    const char* says;
  } cases[] = {
      // OK of the software dialog refuses an empty network name, workstation name, country and
      // base type; an empty mobility and an empty LAA pass.
      {7100, "Network name, Workstation name, Country and Base type must be given."},
      {7100, "Mobility and LAA are optional."},
      {7102, "network name, workstation name, country, base type, LAA."},
      {7106, "5 to 8 letters"},
      {7107, "5 to 8 letters and digits"},
      {7108, "one must be chosen"},
      {7116, "OK refuses an empty base type."},
      {7116, "Others sets it to Disabled, OS/2 Ethernet bridged to Low sensitivity."},
      {7119, "optional: it may stay empty"},
      {7117, "empty, or exactly 12 hexadecimal digits"},
      {7103, "Esc and Ctrl-C do the same."},
      // The security dialog's OK: 18 hexadecimal digits, then their check value.
      {8301, "exactly 18 hexadecimal digits"},
      {8301, "The last two digits are a check value of the first sixteen"},
      {8303, "not 18 hexadecimal digits, or its check value does not match"},
      {8304, "Esc and Ctrl-C do the same."},
  };
  for (const Case& c : cases) {
    EXPECT_NE(PanelText(lib, c.panel).find(c.says), std::string::npos)
        << "panel " << c.panel << " does not say: " << c.says << "\n" << PanelText(lib, c.panel);
  }
  EXPECT_EQ(PanelText(lib, 7100).find("Base type, Mobility and LAA are optional"), std::string::npos);
}

}  // namespace
