// kvsecu's resources, row by row against the tables of dialog 8300 and help table 8300 they
// were made from (typed here once, numbers as the tables give them), and the help library's
// panels.
#include <gtest/gtest.h>

#include "tests/support/resource_check.h"

namespace {

using kvtest::ControlKind;

const kvtest::DialogTable kDialog8300 = {
    8300, "Security Installation Parameters", 231, 155,
    {
        {8305, ControlKind::Static, "Universally Administered Address (UAA):", 16, 140, 215, 8, true, false},
        {8306, ControlKind::Static, "not available", 15, 130, 175, 8, false, false},
        {8308, ControlKind::Static, "Workstation name:", 15, 115, 210, 8, false, false},
        {8311, ControlKind::Static, "(provided by the base station operator)", 15, 75, 210, 8, false, false},
        {8309, ControlKind::Static, "not available", 15, 105, 210, 8, false, false},
        {8310, ControlKind::Static, "Workstation Security Code:", 15, 85, 210, 8, false, false},
        {8301, ControlKind::Entry, "", 17, 57, 141, 8, false, true},
        {8302, ControlKind::AutoCheck, "Enable Data Masking", 15, 35, 210, 10, true, true},
        {8303, ControlKind::DefaultPush, "~OK", 5, 5, 40, 14, true, false},
        {8304, ControlKind::Push, "Cancel", 55, 5, 40, 14, false, false},
        {8307, ControlKind::HelpPush, "Help", 105, 5, 40, 14, false, true},
    },
    {8301},  // the security code never shows
};

TEST(KvsecuResources, Dialog8300) { kvtest::CheckDialogTemplate(kDialog8300); }

TEST(KvsecuResources, HelpTable8300) {
  kvtest::CheckHelpTable(8300, {{8301, 8301}, {8302, 8302}, {8303, 8303}, {8304, 8304}, {8307, 8300}});
}

TEST(KvsecuResources, HelpLibraryHasEveryPanelTheTableNames) { kvtest::CheckHelpLibraryHasPanelsOf(8300); }

}  // namespace
