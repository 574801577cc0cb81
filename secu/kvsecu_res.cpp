// The resources of kvsecu: dialog template 8300 (the security installation parameters) and
// help table 8300 with its subtable. Code page 437.
#include <iterator>

#include "os2/help/helptable.h"
#include "os2/pm/resource.h"

namespace {

using os2::pm::ControlClass;
using os2::pm::ControlTemplate;
using os2::pm::DialogTemplate;
using os2::pm::kNoId;

constexpr ULONG kLabel = SS_TEXT | DT_LEFT | DT_TOP | WS_VISIBLE;

// Template order is the tab order. Only the code field, the check box and the help button are
// tab stops; OK and Cancel are reached with the arrow keys from the help button, and Enter
// presses OK from anywhere.
const ControlTemplate kControls8300[] = {
    {ControlClass::Static, "Universally Administered Address (UAA):", 8305, 16, 140, 215, 8, kLabel | WS_GROUP},
    {ControlClass::Static, "not available", 8306, 15, 130, 175, 8, kLabel},
    {ControlClass::Static, "Workstation name:", 8308, 15, 115, 210, 8, kLabel},
    {ControlClass::Static, "(provided by the base station operator)", 8311, 15, 75, 210, 8, kLabel},
    {ControlClass::Static, "not available", 8309, 15, 105, 210, 8, kLabel},
    {ControlClass::Static, "Workstation Security Code:", 8310, 15, 85, 210, 8, kLabel},
    // Unreadable: the code never shows in clear, one mask character stands for each character.
    {ControlClass::EntryField, "", 8301, 17, 57, 141, 8,
     ES_LEFT | ES_MARGIN | ES_AUTOSCROLL | ES_SBCS | ES_UNREADABLE | WS_TABSTOP | WS_VISIBLE},
    {ControlClass::Button, "Enable Data Masking", 8302, 15, 35, 210, 10,
     BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE},
    {ControlClass::Button, "~OK", 8303, 5, 5, 40, 14, BS_PUSHBUTTON | BS_DEFAULT | WS_GROUP | WS_VISIBLE},
    {ControlClass::Button, "Cancel", 8304, 55, 5, 40, 14, BS_PUSHBUTTON | WS_VISIBLE},
    {ControlClass::Button, "Help", 8307, 105, 5, 40, 14, BS_PUSHBUTTON | BS_HELP | WS_TABSTOP | WS_VISIBLE},
};

const DialogTemplate kDialog8300 = {
    8300, "Security Installation Parameters", 437, 10, 10, 231, 155,
    FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER, WS_VISIBLE, kNoId,
    kControls8300, std::size(kControls8300),
};

const os2::help::HelpItem kHelpItems8300[] = {{8300, 8300, 8300}};

const os2::help::HelpSubItem kHelpSubItems8300[] = {
    {8301, 8301}, {8302, 8302}, {8303, 8303}, {8304, 8304}, {8307, 8300},
};

const os2::pm::DialogResource kDialogResource8300(kDialog8300);
const os2::help::HelpTableResource kHelpTable8300({8300, kHelpItems8300, std::size(kHelpItems8300)});
const os2::help::HelpSubTableResource kHelpSubTable8300({8300, kHelpSubItems8300, std::size(kHelpSubItems8300)});

}  // namespace
