// The resources of a dialog exit: its dialog template and its help table, registered while the
// program starts. Declare one object in the program's resource file, with the controls in
// template order (which is the tab order) and the help panels of the controls:
//
//   const DialogExitResources kResources(IDD_SOFT, "Software Installation Parameters", 227, 194,
//                                        kControls, kHelpPanels);
//
// and compile that file into the program itself (see os2/pm/resource.h).
//
// What both exits' dialogs share is fixed here: code page 437, position (10, 10), a title bar, a
// system menu and a dialog border, visible at once, no initial focus item; and a help table
// with one item, for the dialog, that names the help subtable and the extended-help panel of
// the dialog's own number.
#pragma once

#include <cstddef>

#include "os2/help/helptable.h"
#include "os2/pm/resource.h"

class DialogExitResources {
 public:
  // controls and helpPanels must stay for the program's lifetime (constants of the program).
  DialogExitResources(USHORT dialog, const char* title, SHORT cx, SHORT cy,
                      const os2::pm::ControlTemplate* controls, std::size_t controlCount,
                      const os2::help::HelpSubItem* helpPanels, std::size_t helpPanelCount);

  template <std::size_t kControls, std::size_t kPanels>
  DialogExitResources(USHORT dialog, const char* title, SHORT cx, SHORT cy,
                      const os2::pm::ControlTemplate (&controls)[kControls],
                      const os2::help::HelpSubItem (&helpPanels)[kPanels])
      : DialogExitResources(dialog, title, cx, cy, controls, kControls, helpPanels, kPanels) {}

  DialogExitResources(const DialogExitResources&) = delete;
  DialogExitResources& operator=(const DialogExitResources&) = delete;

 private:
  const os2::help::HelpItem helpItem_;  // before the registrations that point to it
  const os2::pm::DialogResource dialog_;
  const os2::help::HelpTableResource helpTable_;
  const os2::help::HelpSubTableResource helpSubTable_;
};
