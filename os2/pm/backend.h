// Internal to os2/pm: the back ends that show dialogs, message boxes and help windows. OS2_PM
// chooses one:
//
//   tui     the terminal (ncursesw), backend_tui*.cpp, a library of its own
//   script  the headless script player, backend_script.cpp (plays OS2_PM_SCRIPT)
//   none    Presentation Manager is not available: WinInitialize fails
//
//   gui     windows on the display (backend_gui*.cpp, built where GTK 3 is there); plays
//           OS2_PM_SCRIPT, when it is set, through its windows as the script player does
//
// Unset: tui when standard input and standard output are terminals, else none.
//
// The dialog model (dialog.h, controls.h, keyboard.h) does the work of the controls and the
// keyboard; a back end turns what the user does into model calls and shows the result.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "os2/pm/help_interface.h"
#include "os2/pm/pmdef.h"
#include "os2/pm/script.h"

namespace os2::pm {

struct Dialog;

struct MessageBoxRequest {
  std::string title;
  std::string text;
  ULONG style = 0;
  Dialog* owner = nullptr;  // the dialog it is modal to; nullptr for the desktop
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual const char* Name() const = 0;
  // Brings the back end up; false, with error set, when it cannot work here.
  virtual bool Start(std::string& error) = 0;
  // Gives back what Start took (the terminal). Called once, by WinTerminate.
  virtual void Stop() = 0;
  // True when the transcript goes to standard error while OS2_PM_TRANSCRIPT is unset.
  virtual bool TranscriptToStderr() const { return false; }
  // Waits for the next thing that happens to modal dialog dlg and plays it: one user action,
  // or a message posted from another process (then it returns at once, and the modal loop
  // dispatches it). The loop calls it until the dialog is dismissed.
  virtual void Wait(Dialog& dlg) = 0;
  // Shows a message box and returns when the user has answered it: MBID_OK.
  virtual ULONG MessageBox(const MessageBoxRequest& box) = 0;
  // Shows a help panel until the user closes it.
  virtual void ShowHelp(const HelpWindowRequest& help) = 0;
  // Tells the user that a key did nothing, as the system's alarm does: an entry field full to
  // its text limit. The terminal rings its bell; a headless back end has nobody to tell.
  virtual void Alarm() {}
};

// The player of OS2_PM_SCRIPT: the script back end, and the window back end when it is given a
// script. When the script has no more actions while a dialog waits (`script-end`), or a line
// cannot be played (`script-error`, and the rest of the script is dropped), the dialog is
// closed as by the system menu's Close; a dialog procedure that ignores the close would wait
// for ever: the player then dismisses the dialog itself with DID_CANCEL and says so on
// standard error, so that a run always ends.
class ScriptPlayer {
 public:
  ScriptPlayer();
  ~ScriptPlayer();
  // Reads the script at path; nullptr or "" is the empty script. False, with error set, when
  // it cannot be read.
  bool Load(const char* path, std::string& error);
  // Plays the next action on the waiting dialog dlg, the events it leads to naming its line.
  void Step(Dialog& dlg);

 private:
  // Clears the texts of the actions from `from` on: a script may hold a secret.
  void Forget(std::size_t from);

  std::vector<ScriptAction> actions_;
  std::size_t next_ = 0;
  bool over_ = false;
};

std::unique_ptr<Backend> MakeTuiBackend();
// OS2_PM=gui: windows on the display (backend_gui.cpp); nullptr when the build has none.
std::unique_ptr<Backend> MakeGuiBackend();
std::unique_ptr<Backend> MakeScriptBackend();
// reason: why there is no Presentation Manager, for WinInitialize to tell; "" says nothing.
std::unique_ptr<Backend> MakeNoneBackend(std::string reason);

// The back end that OS2_PM names; nullptr, with error set, for an unknown name.
std::unique_ptr<Backend> SelectBackend(std::string& error);

// The back end WinInitialize brought up, nullptr before and after.
Backend* ActiveBackend();

}  // namespace os2::pm
