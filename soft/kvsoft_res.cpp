// The resources of kvsoft: dialog template 7100 (the software installation parameters) and
// help table 7100 with its subtable, as data.
// What both exits' dialogs share (code page, position, frame, help table item) is in
// exitframe/resources.h.
#include "exitframe/resources.h"
#include "soft/kvsoft_res.h"

namespace {

using os2::pm::ControlClass;
using os2::pm::ControlTemplate;
using os2::pm::kNoId;

constexpr ULONG kLabel = SS_TEXT | DT_LEFT | DT_TOP | WS_VISIBLE;
constexpr ULONG kField = ES_LEFT | ES_MARGIN | ES_AUTOSCROLL | ES_SBCS | WS_TABSTOP | WS_VISIBLE;
constexpr ULONG kList = CBS_DROPDOWNLIST | WS_TABSTOP | WS_VISIBLE;
constexpr ULONG kButton = BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE;

// Template order is the tab order.
const ControlTemplate kControls7100[] = {
    {ControlClass::Static, "Network name", kNoId, 10, 175, 95, 8, kLabel | WS_GROUP},
    {ControlClass::EntryField, "", IDC_NETWORK_NAME, 112, 175, 101, 8, kField},
    {ControlClass::Static, "Workstation name ", kNoId, 10, 158, 95, 8, kLabel},
    {ControlClass::EntryField, "", IDC_STATION_NAME, 112, 158, 101, 8, kField},
    {ControlClass::Static, "Country ", kNoId, 10, 141, 95, 8, kLabel},
    {ControlClass::ComboBox, "", IDC_COUNTRY, 110, 119, 105, 30, kList},
    {ControlClass::Button, "Compression", IDC_COMPRESSION, 10, 122, 100, 10, BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE},
    {ControlClass::Static, "Base type", IDC_BASE_TYPE_LABEL, 10, 105, 95, 8, kLabel},
    {ControlClass::ComboBox, "", IDC_BASE_TYPE, 111, 83, 105, 30, kList},
    {ControlClass::Static, "Mobility (optional)", IDC_MOBILITY_LABEL, 10, 73, 95, 8, kLabel},
    {ControlClass::ComboBox, "", IDC_MOBILITY, 110, 51, 105, 30, kList},
    {ControlClass::Static, "LAA (optional)", IDC_LAA_LABEL, 10, 40, 95, 8, kLabel},
    {ControlClass::EntryField, "", IDC_LAA, 112, 40, 101, 8, kField},
    {ControlClass::Button, "~OK", IDC_OK, 22, 9, 40, 14, kButton | BS_DEFAULT | WS_GROUP},
    {ControlClass::Button, "Cancel", IDC_CANCEL, 92, 9, 40, 14, kButton},
    {ControlClass::Button, "Help", IDC_HELP, 161, 9, 40, 14, kButton | BS_HELP},
};

// The help panel of each control: its own number; the Help button's is the dialog's.
const os2::help::HelpSubItem kHelpSubItems7100[] = {
    {IDC_NETWORK_NAME, IDC_NETWORK_NAME}, {IDC_STATION_NAME, IDC_STATION_NAME},
    {IDC_COUNTRY, IDC_COUNTRY},           {IDC_COMPRESSION, IDC_COMPRESSION},
    {IDC_BASE_TYPE, IDC_BASE_TYPE},       {IDC_MOBILITY, IDC_MOBILITY},
    {IDC_LAA, IDC_LAA},                   {IDC_OK, IDC_OK},
    {IDC_CANCEL, IDC_CANCEL},             {IDC_HELP, IDD_SOFT},
};

const DialogExitResources kResources(IDD_SOFT, "Software Installation Parameters", 227, 194,
                                     kControls7100, kHelpSubItems7100);

}  // namespace
