// OS2_PM=tui: dialogs, message boxes and help windows on a character terminal (ncursesw).
//
// This file is the back end itself: what is on the screen at a time, and the loops that wait
// for the user. The terminal (start, stop, signals, keys) is backend_tui_terminal.cpp; how
// things look is backend_tui_draw.cpp.
//
// Keys: Tab and Shift+Tab, arrows, Enter (the default button, or the focused push button), Esc
// (cancel), F1 (help), Space (check box, push button, drop a list down), F4 or Alt+Down (a
// list), Alt+F4 (the system menu's Close), Alt and a letter (a button's mnemonic); keyboard.h
// and controls.h say what each does. When the terminal has fewer rows than a dialog's
// template, empty rows of the dialog go (layout.h); when even that, or a message box, does not
// fit, a notice says so and how to leave: Esc there does what it does in what the notice
// hides (cancels the dialog, closes the message box or help window), and the other keys are
// passed over until the terminal is large enough again. A terminal that goes away answers
// message boxes with OK and closes the dialog as the system menu's Close would (dismissing it
// with DID_CANCEL if its procedure ignores the close), so that the program still ends.
//
// Ctrl-C (the interrupt, see backend_tui_terminal.h) is the user's cancel: a waiting dialog
// is cancelled as by Esc; a message box is answered with its OK and a help window closed, and
// the dialog is cancelled as soon as it waits again. An interrupt that comes while nothing
// waits for the user (the program at work, a dialog being initialised) is kept for what waits
// next: the message boxes until then are answered with OK without being shown, and the next
// dialog that waits is cancelled.
//
// With OS2_PM_TRANSCRIPT set, this back end writes the same transcript as the script player.
#define NCURSES_WIDECHAR 1
#include <curses.h>

#include <string>
#include <vector>

#include "os2/pm/backend.h"
#include "os2/pm/backend_tui_draw.h"
#include "os2/pm/backend_tui_terminal.h"
#include "os2/pm/dialog.h"
#include "os2/pm/keyboard.h"
#include "os2/pm/layout.h"
#include "os2/pm/window_registry.h"

namespace os2::pm {

namespace {

// The smallest screen on which a message box or a help window can be shown.
constexpr int kMinBoxCols = 24;
constexpr int kMinBoxRows = 7;

class TuiBackend final : public Backend {
 public:
  const char* Name() const override { return "tui"; }
  bool Start(std::string& error) override { return terminal_.Start(error); }
  void Stop() override { terminal_.Stop(); }
  void Wait(Dialog& dlg) override;
  ULONG MessageBox(const MessageBoxRequest& box) override;
  void ShowHelp(const HelpWindowRequest& help) override;
  void Alarm() override { terminal_.Bell(); }

 private:
  // The notice that replaces everything when the screen is too small for it; "" when it fits.
  std::string TooSmallNotice() const;
  // An interrupt came and is not yet acted on.
  bool Interrupted() {
    if (terminal_.TakeInterrupt()) interrupted_ = true;
    return interrupted_;
  }
  // The dialog is cancelled for the interrupt.
  void CancelForInterrupt(Dialog& dlg) {
    interrupted_ = false;
    UserCancel(dlg);
  }
  // Draws everything that is up: the dialogs in the order they were made, then the message
  // boxes and help windows over them in the order they came.
  void Redraw();
  // Runs a message box or help window until the user closes it.
  void RunOverlay(Overlay& o);

  Terminal terminal_;
  bool tooSmall_ = false;
  bool interrupted_ = false;        // kept from an overlay for the dialog that waits next
  Dialog* modal_ = nullptr;         // the dialog whose modal loop waits
  std::vector<Overlay*> overlays_;  // in the order they came up
};

std::string TuiBackend::TooSmallNotice() const {
  // Everything shown must fit, or nothing but the notice is shown; its last words say what Esc
  // does to the window on top.
  std::string leave = " Make the terminal larger, or press Esc to cancel the dialog.";
  if (!overlays_.empty()) {
    leave = overlays_.back()->box ? " Make the terminal larger, or press Esc to close the message."
                                  : " Make the terminal larger, or press Esc to close the help.";
  }
  for (const auto& d : Dialogs()) {
    if (!d->OnScreen()) continue;
    CellSize s = DialogFrame(*d, LINES);
    if (s.cols > COLS || s.rows > LINES) {
      s = DialogFrame(*d, 0);
      return "The terminal is too small for the dialog \"" + d->title + "\": it needs at least " +
             std::to_string(s.cols) + " x " + std::to_string(s.rows) + " characters and has " + std::to_string(COLS) +
             " x " + std::to_string(LINES) + "." + leave;
    }
  }
  if (!overlays_.empty() && (COLS < kMinBoxCols || LINES < kMinBoxRows)) {
    return "The terminal is too small for a message: it needs at least " + std::to_string(kMinBoxCols) + " x " +
           std::to_string(kMinBoxRows) + " characters and has " + std::to_string(COLS) + " x " +
           std::to_string(LINES) + "." + leave;
  }
  return "";
}

void TuiBackend::Redraw() {
  terminal_.TakeScreen();
  erase();
  const Canvas canvas{terminal_.Utf8(), terminal_.Colors()};
  std::string notice = TooSmallNotice();
  tooSmall_ = !notice.empty();
  if (tooSmall_) {
    DrawNotice(canvas, notice);
    curs_set(0);
    refresh();
    return;
  }
  CursorSpot cursor;
  for (const auto& d : Dialogs()) {
    if (!d->OnScreen()) continue;
    bool active = d.get() == modal_ && overlays_.empty();
    ScrollIntoView(*d, active);
    CursorSpot s = DrawDialog(canvas, *d, active);
    if (s.Set()) cursor = s;
  }
  for (Overlay* o : overlays_) {
    BoxLayout layout = LayoutOverlay(*o);
    FitOverlay(*o, layout);
    CursorSpot s = DrawOverlay(canvas, *o, layout);
    if (s.Set()) cursor = s;
  }
  if (cursor.Set() && cursor.row < LINES && cursor.col < COLS) {
    move(cursor.row, cursor.col);
    curs_set(1);
  } else {
    curs_set(0);
  }
  refresh();
}

// ---- The modal loops --------------------------------------------------------------------------

void TuiBackend::Wait(Dialog& dlg) {
  if (Interrupted()) return CancelForInterrupt(dlg);
  Dialog* outer = modal_;
  modal_ = &dlg;
  Redraw();
  KeyEvent k;
  switch (terminal_.Read(k, true)) {
    case Terminal::Input::Key:
      if (!tooSmall_) UserKey(dlg, k);
      else if (k.key == Key::Esc) UserCancel(dlg);  // what the notice offers
      break;
    case Terminal::Input::Interrupt:
      CancelForInterrupt(dlg);
      break;
    case Terminal::Input::HangUp:
      // Nobody can answer any more: closed as by the system menu, and dismissed with DID_CANCEL
      // if the dialog procedure ignores that, so that the program ends.
      UserClose(dlg);
      if (!dlg.dismissed && !dlg.destroyed) DismissDialog(dlg, DID_CANCEL);
      break;
    case Terminal::Input::Resize:
    case Terminal::Input::Posted:
      break;
  }
  modal_ = outer;
}

void TuiBackend::RunOverlay(Overlay& o) {
  // After an interrupt the answer is the one a message box has, OK, and nobody reads help.
  if (Interrupted()) return;
  overlays_.push_back(&o);
  for (;;) {
    Redraw();
    KeyEvent k;
    Terminal::Input in = terminal_.Read(k, false);
    if (in == Terminal::Input::HangUp) break;  // the only answer there is
    if (in == Terminal::Input::Interrupt) {
      interrupted_ = true;  // the dialog is cancelled when it waits again
      break;
    }
    if (in != Terminal::Input::Key) continue;
    if (tooSmall_) {
      if (k.key == Key::Esc) break;  // what the notice offers
      continue;
    }
    bool done = false;
    switch (k.key) {
      case Key::Enter:
      case Key::Esc:
      case Key::Close:
        done = true;
        break;
      case Key::Char:
      case Key::Mnemonic:
        // A message box's only button, OK, also takes Space and its letter.
        done = o.box != nullptr && (k.ch == ' ' || k.ch == 'o' || k.ch == 'O');
        break;
      case Key::Up: --o.scroll; break;
      case Key::Down: ++o.scroll; break;
      case Key::PageUp: o.scroll -= o.page; break;
      case Key::PageDown: o.scroll += o.page; break;
      case Key::Home: o.scroll = 0; break;
      case Key::End: o.scroll = o.maxScroll; break;
      default: break;
    }
    if (done) break;
  }
  overlays_.pop_back();
  Redraw();
}

ULONG TuiBackend::MessageBox(const MessageBoxRequest& box) {
  Overlay o;
  o.box = &box;
  RunOverlay(o);
  return MBID_OK;
}

void TuiBackend::ShowHelp(const HelpWindowRequest& help) {
  Overlay o;
  o.help = &help;
  RunOverlay(o);
}

}  // namespace

std::unique_ptr<Backend> MakeTuiBackend() { return std::make_unique<TuiBackend>(); }

}  // namespace os2::pm
