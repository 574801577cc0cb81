// The resources of kvsoft: dialog template 7100 (the software installation parameters) and
// help table 7100 with its subtable. Code page 437.
#include <iterator>

#include "os2/help/helptable.h"
#include "os2/pm/resource.h"

namespace {

using os2::pm::ControlClass;
using os2::pm::ControlTemplate;
using os2::pm::DialogTemplate;
using os2::pm::kNoId;

constexpr ULONG kLabel = SS_TEXT | DT_LEFT | DT_TOP | WS_VISIBLE;
constexpr ULONG kField = ES_LEFT | ES_MARGIN | ES_AUTOSCROLL | ES_SBCS | WS_TABSTOP | WS_VISIBLE;
constexpr ULONG kList = CBS_DROPDOWNLIST | WS_TABSTOP | WS_VISIBLE;
constexpr ULONG kButton = BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE;

// Template order is the tab order.
const ControlTemplate kControls7100[] = {
    {ControlClass::Static, "Network name", kNoId, 10, 175, 95, 8, kLabel | WS_GROUP},
    {ControlClass::EntryField, "", 7106, 112, 175, 101, 8, kField},
    {ControlClass::Static, "Workstation name ", kNoId, 10, 158, 95, 8, kLabel},
    {ControlClass::EntryField, "", 7107, 112, 158, 101, 8, kField},
    {ControlClass::Static, "Country ", kNoId, 10, 141, 95, 8, kLabel},
    {ControlClass::ComboBox, "", 7108, 110, 119, 105, 30, kList},
    {ControlClass::Button, "Compression", 7101, 10, 122, 100, 10, BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE},
    {ControlClass::Static, "Base type", 7111, 10, 105, 95, 8, kLabel},
    {ControlClass::ComboBox, "", 7116, 111, 83, 105, 30, kList},
    {ControlClass::Static, "Mobility (optional)", 7118, 10, 73, 95, 8, kLabel},
    {ControlClass::ComboBox, "", 7119, 110, 51, 105, 30, kList},
    {ControlClass::Static, "LAA (optional)", 7112, 10, 40, 95, 8, kLabel},
    {ControlClass::EntryField, "", 7117, 112, 40, 101, 8, kField},
    {ControlClass::Button, "~OK", 7102, 22, 9, 40, 14, kButton | BS_DEFAULT | WS_GROUP},
    {ControlClass::Button, "Cancel", 7103, 92, 9, 40, 14, kButton},
    {ControlClass::Button, "Help", 7104, 161, 9, 40, 14, kButton | BS_HELP},
};

const DialogTemplate kDialog7100 = {
    7100, "Software Installation Parameters", 437, 10, 10, 227, 194,
    FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER, WS_VISIBLE, kNoId,
    kControls7100, std::size(kControls7100),
};

const os2::help::HelpItem kHelpItems7100[] = {{7100, 7100, 7100}};

const os2::help::HelpSubItem kHelpSubItems7100[] = {
    {7106, 7106}, {7107, 7107}, {7108, 7108}, {7101, 7101}, {7116, 7116},
    {7119, 7119}, {7117, 7117}, {7102, 7102}, {7103, 7103}, {7104, 7100},
};

const os2::pm::DialogResource kDialogResource7100(kDialog7100);
const os2::help::HelpTableResource kHelpTable7100({7100, kHelpItems7100, std::size(kHelpItems7100)});
const os2::help::HelpSubTableResource kHelpSubTable7100({7100, kHelpSubItems7100, std::size(kHelpSubItems7100)});

}  // namespace
