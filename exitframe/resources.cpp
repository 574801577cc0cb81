/*
 * Fills in one dialog template and its two help tables from a single dialog number and passes each
 * to its registration member during construction, so no later call is needed.
 */
#include "exitframe/resources.h"

namespace {

constexpr USHORT kCodePage = 437;
constexpr SHORT kX = 10, kY = 10;

}  // namespace

// The dialog number fills all three fields of helpItem_, so number 5 gives {5, 5, 5}. The counts
// must match their arrays, which arrive here as bare pointers; the array overload deduces them.
DialogExitResources::DialogExitResources(USHORT dialog, const char* title, SHORT cx, SHORT cy,
                                         const os2::pm::ControlTemplate* controls,
                                         std::size_t controlCount,
                                         const os2::help::HelpSubItem* helpPanels,
                                         std::size_t helpPanelCount)
    : helpItem_{dialog, dialog, dialog},
      dialog_(os2::pm::DialogTemplate{dialog, title, kCodePage, kX, kY, cx, cy,
                                      FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER, WS_VISIBLE,
                                      os2::pm::kNoId, controls, controlCount}),
      helpTable_({dialog, &helpItem_, 1}),
      helpSubTable_({dialog, helpPanels, helpPanelCount}) {}
