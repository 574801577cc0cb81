// Dialog templates held as program resources.
//
// On OS/2 the resource compiler binds a dialog template into the executable and WinLoadDlg
// finds it by its identifier. Here a template is a constant table in the program's resource
// file, registered while the program's static objects are constructed:
//
//   const os2::pm::ControlTemplate kItems[] = {
//       {os2::pm::ControlClass::Static, "Name", os2::pm::kNoId, 10, 40, 60, 8, SS_TEXT | WS_GROUP | WS_VISIBLE},
//       ...
//   };
//   const os2::pm::DialogTemplate kDialog = {100, "Title", 437, 10, 10, 200, 80,
//                                            FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER, WS_VISIBLE,
//                                            os2::pm::kNoId, kItems, std::size(kItems)};
//   const os2::pm::DialogResource kDialogResource(kDialog);
//
// Compile the resource file into the program itself, not into a static library: the linker
// leaves out an object file of a library that nothing references, and its registration with it.
//
// Positions and sizes are dialog units with the origin at the lower-left corner of the dialog;
// texts are code page 437 bytes. The registration keeps a copy of the DialogTemplate; the
// control table and the texts it points to must stay (they are constants of the program).
#pragma once

#include <cstddef>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>

#include "os2/pm/pmdef.h"

namespace os2::pm {

// The identifier of a control that has none (the resource compiler's -1).
inline constexpr USHORT kNoId = 0xFFFFu;

// The window classes of the controls that dialogs of this layer may hold. Push buttons and
// check boxes are both of the button class; their style (BS_*) tells which.
enum class ControlClass : USHORT { Static, EntryField, ComboBox, Button };

struct ControlTemplate {
  ControlClass cls;
  const char* text;  // initial text, "" for none
  USHORT id;         // kNoId for a control without identifier
  SHORT x, y;        // lower-left corner
  SHORT cx, cy;      // size
  ULONG style;       // WS_*, and SS_/DT_*, ES_*, CBS_* or BS_* of its class
};

struct DialogTemplate {
  USHORT id;
  const char* title;
  USHORT codepage;
  SHORT x, y;  // position relative to the desktop's lower-left corner
  SHORT cx, cy;
  ULONG frameFlags;  // FCF_*
  ULONG style;       // WS_* and FS_* of the frame
  USHORT idFocus;    // the control that gets the focus first, kNoId for none
  const ControlTemplate* items;  // in template order, which is the tab order
  std::size_t count;

  static constexpr const char* kResourceKind = "os2 pm: dialog template";
};

// The program's resources of one kind (dialog templates; os2/help's help tables) by their
// identifier, registered while the program's static objects are constructed and kept for its
// lifetime. T has an `id` and names its kind in kResourceKind for the message about a resource
// defined twice: a second resource of the kind with the same identifier is refused (with that
// message on standard error) and the first one stays. The registration keeps a copy of the
// resource; what it points to must stay (the program's constants).
template <typename T>
class ResourceRegistration {
 public:
  explicit ResourceRegistration(const T& resource) {
    if (!Table().emplace(resource.id, resource).second)
      std::fprintf(stderr, "%s %u is defined twice; the first one counts\n", T::kResourceKind,
                   static_cast<unsigned>(resource.id));
  }
  ResourceRegistration(const ResourceRegistration&) = delete;
  ResourceRegistration& operator=(const ResourceRegistration&) = delete;

  // The registered resource with this identifier, nullptr when there is none.
  static const T* Find(ULONG id) {
    auto it = Table().find(id);
    return it == Table().end() ? nullptr : &it->second;
  }

 private:
  // Kept by value: a registration may name its resource as a temporary.
  static std::map<ULONG, T>& Table() {
    static std::map<ULONG, T> table;
    return table;
  }
};

using DialogResource = ResourceRegistration<DialogTemplate>;

// The registered template with this identifier, nullptr when there is none.
const DialogTemplate* FindDialogTemplate(ULONG id);

// An identifier in decimal, as scripts and help libraries write them: one to five digits, 0 to
// 65535. False, with id unchanged, for anything else.
bool ParseDecimalId(std::string_view text, USHORT& id);

// Checks a template against what this layer implements: known classes, styles and sizes.
// Returns "" when it can be used, else a message that names the control and the flag.
std::string CheckTemplate(const DialogTemplate& dlg);

}  // namespace os2::pm
