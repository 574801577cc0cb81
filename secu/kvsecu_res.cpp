// The resources of kvsecu: dialog template 8300 (the security installation parameters) and
// help table 8300 with its subtable, as data.
// What both exits' dialogs share (code page, position, frame, help table item) is in
// exitframe/resources.h.
#include "exitframe/resources.h"
#include "secu/kvsecu_res.h"

namespace {

using os2::pm::ControlClass;
using os2::pm::ControlTemplate;
using os2::pm::kNoId;

constexpr ULONG kLabel = SS_TEXT | DT_LEFT | DT_TOP | WS_VISIBLE;

// Template order is the tab order. Only the code field, the check box and the help button are
// tab stops; OK and Cancel are reached with the arrow keys from the help button, and Enter
// presses OK from anywhere.
const ControlTemplate kControls8300[] = {
    {ControlClass::Static, "Universally Administered Address (UAA):", IDC_UAA_LABEL, 16, 140, 215, 8, kLabel | WS_GROUP},
    {ControlClass::Static, "not available", IDC_UAA, 15, 130, 175, 8, kLabel},
    {ControlClass::Static, "Workstation name:", IDC_STATION_LABEL, 15, 115, 210, 8, kLabel},
    {ControlClass::Static, "(provided by the base station operator)", IDC_OPERATOR_NOTE, 15, 75, 210, 8, kLabel},
    {ControlClass::Static, "not available", IDC_STATION_NAME, 15, 105, 210, 8, kLabel},
    {ControlClass::Static, "Workstation Security Code:", IDC_CODE_LABEL, 15, 85, 210, 8, kLabel},
    // Unreadable: the code never shows in clear, one mask character stands for each character.
    {ControlClass::EntryField, "", IDC_SECURITY_CODE, 17, 57, 141, 8,
     ES_LEFT | ES_MARGIN | ES_AUTOSCROLL | ES_SBCS | ES_UNREADABLE | WS_TABSTOP | WS_VISIBLE},
    {ControlClass::Button, "Enable Data Masking", IDC_DATA_MASKING, 15, 35, 210, 10,
     BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE},
    {ControlClass::Button, "~OK", IDC_OK, 5, 5, 40, 14, BS_PUSHBUTTON | BS_DEFAULT | WS_GROUP | WS_VISIBLE},
    {ControlClass::Button, "Cancel", IDC_CANCEL, 55, 5, 40, 14, BS_PUSHBUTTON | WS_VISIBLE},
    {ControlClass::Button, "Help", IDC_HELP, 105, 5, 40, 14, BS_PUSHBUTTON | BS_HELP | WS_TABSTOP | WS_VISIBLE},
};

// The help panel of each control: its own number; the Help button's is the dialog's.
const os2::help::HelpSubItem kHelpSubItems8300[] = {
    {IDC_SECURITY_CODE, IDC_SECURITY_CODE}, {IDC_DATA_MASKING, IDC_DATA_MASKING},
    {IDC_OK, IDC_OK},                       {IDC_CANCEL, IDC_CANCEL},
    {IDC_HELP, IDD_SECU},
};

const DialogExitResources kResources(IDD_SECU, "Security Installation Parameters", 231, 155,
                                     kControls8300, kHelpSubItems8300);

}  // namespace
