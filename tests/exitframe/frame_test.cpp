// The frame of the dialog exits, one table over kvsoft and kvsecu: the set-up failures, the
// word to the host's owner window, the return code, and the help library and instance.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/kvsecu_machine.h"
#include "tests/support/kvsoft_machine.h"

namespace {

using kvtest::Summary;
using Lines = std::vector<std::string>;

struct DialogExit {
  const char* name;
  unsigned dialog;
  // A machine before the exit ran (the prerequisites of kvsoft would create NET.CFG on it), and
  // the NET.CFG of the exit's earlier step, which its dialog opens with and OK rewrites.
  std::function<std::unique_ptr<kvtest::ExitMachine>()> machine;
  std::string installed;
  Lines opening;           // the events up to the dialog's showing
  unsigned field;          // the field that has the focus after `to_field`
  std::string to_field;    // script lines that leave the focus on `field`
  std::string to_help;     // from `field` to the Help button
  std::string cancel, ok;  // script lines that end the dialog with 1, with 0
  Lines ok_events;         // the events of `ok` before the dismissal
};

std::string Box(const DialogExit& e, const std::string& text) {
  return kvtest::BoxLine(16448, "Installation Error", text, std::to_string(e.dialog));
}
std::string Dismiss(const DialogExit& e, int result) {
  return "dismiss " + std::to_string(e.dialog) + " " + std::to_string(result);
}
std::string Help(unsigned panel) { return "help " + std::to_string(panel); }

const char kUpdate[] =
    "The installation program will update your NET.CFG file. Your current NET.CFG will be copied to NET.KVR.";

const std::vector<DialogExit>& Exits() {
  static const std::vector<DialogExit> exits = {
      // From the network name, the first field, Shift+Tab goes round to the Help button.
      {"kvsoft", 7100, [] { return std::make_unique<kvsoft_test::SoftMachine>(); }, kvsoft_test::InstalledNetCfg(),
       {"dialog 7100"}, 7106, "type 7106 ABCDE\n", "key backtab\n", "press 7103\n", "press 7102\n",
       {kvtest::BoxLine(16432, "Installation Information", kUpdate, "7100")}},
      {"kvsecu", 8300, [] { return std::make_unique<kvsecu_test::SecuMachine>(); },
       kvsecu_test::Section(kvsecu_test::kCodeB, "encr"), {"focus 8301", "dialog 8300"}, 8301, "",
       // The check box, then the Help button: OK and Cancel are no tab stops.
       "key tab\nkey tab\n", "press 8304\n", "press 8303\n", {kvtest::BoxLine(16432, "Installation Information", kUpdate, "8300")}},
  };
  return exits;
}

// The exit's machine with the NET.CFG of its earlier step.
std::unique_ptr<kvtest::ExitMachine> Installed(const DialogExit& e) {
  auto m = e.machine();
  m->NetCfg(e.installed);
  return m;
}

Lines Join(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Started without a host, the exit finds no owner window: the dialog still runs, nothing is
// posted when it ends with 1, and the return code is still 1.
TEST(DialogExitFrame, WithoutOwnerNothingIsPosted) {
  for (const DialogExit& e : Exits()) {
    SCOPED_TRACE(e.name);
    auto m = Installed(e);
    m->Script(e.cancel);
    auto r = m->Run({e.name});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(Summary(r.events), Join({e.opening, {Dismiss(e, 1)}}));
  }
}

// Presentation Manager or the boot drive query failing: nothing is shown, nothing is posted,
// nothing changes on disk (no NET.CFG is created), and the return code is 1.
TEST(DialogExitFrame, SetUpFailuresShowNothingAndEndWithOne) {
  const std::pair<const char*, const char*> failures[] = {
      {"OS2_PM", "none"},         // Presentation Manager unavailable
      {"OS2_BOOTDRIVE", "1"},     // the boot drive query fails
      {"OS2_BOOTDRIVE", "CD"},
  };
  for (const DialogExit& e : Exits()) {
    for (const auto& [variable, value] : failures) {
      SCOPED_TRACE(std::string(e.name) + " with " + variable + "=" + value);
      auto m = e.machine();
      const auto before = m->Snapshot();
      m->Env(variable, value);
      auto r = m->RunExit(e.name, e.ok);
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_EQ(Summary(r.events), Lines{});
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(m->Snapshot(), before);
    }
  }
}

// The help library is taken from the first drive from C on that holds it: here D, whose
// library has the panel of the focused field, before F, whose library lacks it.
TEST(DialogExitFrame, HelpLibraryOfTheFirstDriveIsUsed) {
  for (const DialogExit& e : Exits()) {
    SCOPED_TRACE(e.name);
    auto m = Installed(e);
    m->Remove(kvtest::kHelpLibrary);
    m->Write(kvtest::HelpLibraryOn('D'), kvtest::HelpLibrary({static_cast<int>(e.dialog), static_cast<int>(e.field)}));
    m->Write(kvtest::HelpLibraryOn('F'), kvtest::HelpLibrary({static_cast<int>(e.dialog)}));
    auto r = m->RunExit(e.name, e.to_field + "key f1\n" + e.cancel);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Summary(r.events), Join({e.opening, {Help(e.field), Dismiss(e, 1), "post 602 delivered"}}));
  }
}

// A help request for a panel the library lacks reaches the dialog as the Help Manager's error:
// a message, and the dialog goes on. The Help button shows the dialog's own panel; OK then
// completes the dialog.
TEST(DialogExitFrame, MissingHelpPanelIsReportedAndTheDialogGoesOn) {
  for (const DialogExit& e : Exits()) {
    SCOPED_TRACE(e.name);
    auto m = Installed(e);
    const std::string before = m->NetCfg();
    m->Write(kvtest::kHelpLibrary, kvtest::HelpLibrary({static_cast<int>(e.dialog)}));
    auto r = m->RunExit(e.name, e.to_field + "key f1\n" + e.to_help + "key f1\n" + e.ok);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Summary(r.events),
              Join({e.opening, {Box(e, "Help error!"), Help(e.dialog)}, e.ok_events, {Dismiss(e, 0)}}));
    EXPECT_NE(m->NetCfg(), before);
  }
}

// Without a help library on any drive the help instance cannot be made: one message, then
// the dialog works without help.
TEST(DialogExitFrame, NoHelpLibraryStillRunsTheDialog) {
  for (const DialogExit& e : Exits()) {
    SCOPED_TRACE(e.name);
    auto m = Installed(e);
    const std::string before = m->NetCfg();
    m->Remove(kvtest::kHelpLibrary);
    auto r = m->RunExit(e.name, "key f1\n" + e.to_field + e.ok);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Summary(r.events),
              Join({e.opening, {Box(e, "Help facility creation failed!")}, e.ok_events, {Dismiss(e, 0)}}));
    EXPECT_NE(m->NetCfg(), before);
  }
}

}  // namespace
