/*
 * Compares the dialog templates and help tables found by id with tables of expected values, using
 * GoogleTest checks. Lookups and counts are asserted before the pointers or indexes that depend on
 * them are used; a failed assertion leaves just the function it stands in, while the plain value
 * checks go on, so one run can show several differences. The last check parses the help library in
 * the source folder and looks there for the panels that the help table refers to.
 */
#include "tests/support/resource_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "os2/help/helptable.h"
#include "os2/help/library.h"
#include "os2/pm/resource.h"

namespace kvtest {

namespace {

using os2::pm::ControlClass;

// Reads the kind out of the class and the style bits. A combination that ControlKind has no value
// for gives "?", which the other overload does not return, so the row fails.
const char* KindName(const os2::pm::ControlTemplate& c) {
  ULONG kind = c.style & 0x0Fu;
  switch (c.cls) {
    case ControlClass::Static: return (c.style & 0xFFu) == SS_TEXT ? "static" : "?";
    case ControlClass::EntryField: return "entry";
    case ControlClass::ComboBox: return (c.style & 0x0Fu) == CBS_DROPDOWNLIST ? "drop-down list" : "?";
    case ControlClass::Button:
      if (kind == BS_AUTOCHECKBOX) return "automatic check box";
      if (kind != BS_PUSHBUTTON) return "?";
      // A push button with both the help and the default bit has no ControlKind, so it becomes
      // "?".
      if (c.style & BS_HELP) return (c.style & BS_DEFAULT) ? "?" : "help push button";
      return (c.style & BS_DEFAULT) ? "default push button" : "push button";
  }
  return "?";
}

const char* KindName(ControlKind k) {
  switch (k) {
    case ControlKind::Static: return "static";
    case ControlKind::Entry: return "entry";
    case ControlKind::DropDownList: return "drop-down list";
    case ControlKind::AutoCheck: return "automatic check box";
    case ControlKind::Push: return "push button";
    case ControlKind::DefaultPush: return "default push button";
    case ControlKind::HelpPush: return "help push button";
  }
  return "";
}

}  // namespace

void CheckDialogTemplate(const DialogTable& table) {
  const os2::pm::DialogTemplate* d = os2::pm::FindDialogTemplate(table.id);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->id, table.id);
  EXPECT_STREQ(d->title, table.title);
  EXPECT_EQ(d->codepage, 437);
  EXPECT_EQ(d->x, 10);
  EXPECT_EQ(d->y, 10);
  EXPECT_EQ(d->cx, table.cx);
  EXPECT_EQ(d->cy, table.cy);
  EXPECT_EQ(d->frameFlags, FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER);
  EXPECT_EQ(d->style & WS_VISIBLE, WS_VISIBLE);
  EXPECT_EQ(d->idFocus, os2::pm::kNoId);
  EXPECT_EQ(os2::pm::CheckTemplate(*d), "");
  // Must come before the loop, which indexes d->items by the positions of table.rows.
  ASSERT_EQ(d->count, table.rows.size());
  for (std::size_t i = 0; i < table.rows.size(); ++i) {
    const ControlRow& r = table.rows[i];
    const os2::pm::ControlTemplate& c = d->items[i];
    // Adds the row, counted from 1, to the failures reported in this pass. r.text is appended to a
    // std::string, so it must not be null.
    SCOPED_TRACE("row " + std::to_string(i + 1) + ", control " + std::to_string(r.id) + " \"" + r.text + "\"");
    EXPECT_EQ(c.id, r.id);
    EXPECT_STREQ(KindName(c), KindName(r.kind));
    EXPECT_STREQ(c.text, r.text);
    EXPECT_EQ(c.x, r.x);
    EXPECT_EQ(c.y, r.y);
    EXPECT_EQ(c.cx, r.cx);
    EXPECT_EQ(c.cy, r.cy);
    EXPECT_EQ((c.style & WS_GROUP) != 0, r.group);
    EXPECT_EQ((c.style & WS_TABSTOP) != 0, r.tabstop);
    // Masking with both bits checks two things at once: visible is set and disabled is clear.
    EXPECT_EQ(c.style & (WS_VISIBLE | WS_DISABLED), WS_VISIBLE);
    if (r.kind == ControlKind::Entry) {
      EXPECT_EQ(c.style & (ES_MARGIN | ES_AUTOSCROLL | ES_SBCS), ES_MARGIN | ES_AUTOSCROLL | ES_SBCS);
      // The comparison below fails both ways: for a listed field that shows its text and for an
      // unlisted one that hides it.
      bool hidden = std::find(table.unreadable.begin(), table.unreadable.end(), r.id) != table.unreadable.end();
      EXPECT_EQ((c.style & ES_UNREADABLE) != 0, hidden);
    }
  }
}

void CheckHelpTable(USHORT id, const std::vector<HelpRow>& rows) {
  const os2::help::HelpTableTemplate* t = os2::help::FindHelpTable(id);
  ASSERT_NE(t, nullptr);
  // Keeps the reads of items[0] below within the table.
  ASSERT_EQ(t->count, 1u);
  EXPECT_EQ(t->items[0].idAppWindow, id);
  EXPECT_EQ(t->items[0].idSubTable, id);
  EXPECT_EQ(t->items[0].idExtPanel, id);
  const os2::help::HelpSubTableTemplate* s = os2::help::FindHelpSubTable(id);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->count, rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(s->items[i].idControl, rows[i].control) << "row " << i + 1;
    EXPECT_EQ(s->items[i].idPanel, rows[i].panel) << "row " << i + 1;
  }
}

void CheckHelpLibraryHasPanelsOf(USHORT id) {
  const char* src = std::getenv("KV_SOURCE_DIR");
  // Asserted first, since building a std::string from a null pointer is undefined.
  ASSERT_NE(src, nullptr);
  std::ifstream in(std::string(src) + "/data/KVRIHPLB.HLP", std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  os2::help::HelpLibrary lib;
  std::string error;
  ASSERT_TRUE(os2::help::ParseHelpLibrary(bytes.str(), lib, error)) << error;
  // A set, so that a panel named by several controls is checked once: extended panel 7100 and two
  // rows for 7106 leave two ids.
  std::set<USHORT> wanted;
  const auto* t = os2::help::FindHelpTable(id);
  ASSERT_NE(t, nullptr);
  for (std::size_t i = 0; i < t->count; ++i) {
    wanted.insert(t->items[i].idExtPanel);
    const auto* s = os2::help::FindHelpSubTable(t->items[i].idSubTable);
    ASSERT_NE(s, nullptr);
    for (std::size_t k = 0; k < s->count; ++k) wanted.insert(s->items[k].idPanel);
  }
  for (USHORT panel : wanted) {
    // Ends the check at the first missing panel, because the two lines below look the panel up and
    // read its contents.
    ASSERT_TRUE(lib.panels.count(panel)) << "panel " << panel;
    EXPECT_FALSE(lib.panels[panel].title.empty()) << "panel " << panel;
    EXPECT_FALSE(lib.panels[panel].paragraphs.empty()) << "panel " << panel;
  }
}

}  // namespace kvtest
