// OS2_PM=tui: dialogs, message boxes and help windows on a character terminal (ncursesw).
//
// This file is the back end itself: what is on the screen at a time, and the loops that wait
// for the user. The terminal (start, stop, signals, keys) is backend_tui_terminal.cpp; how
// things look is backend_tui_draw.cpp.
//
// Keys: Tab and Shift+Tab, arrows, Enter (the default button, or the focused push button), Esc
// (cancel), F1 (help), Space (check box, push button, drop a list down), F4 or Alt+Down (a
// list), Alt+F4 (the system menu's Close), Alt and a letter (a button's mnemonic); keyboard.h
// and controls.h say what each does. When the terminal is smaller than what is shown, a notice
// says so, and the keys wait until the terminal is large enough again. A terminal that goes
// away answers message boxes with OK and closes the dialog as the system menu's Close would
// (dismissing it with DID_CANCEL if its procedure ignores the close), so that the program
// still ends.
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

 private:
  // The notice that replaces everything when the screen is too small for it; "" when it fits.
  std::string TooSmallNotice() const;
  // Draws everything that is up: the dialogs in the order they were made, then the message
  // boxes and help windows over them in the order they came.
  void Redraw();
  // Runs a message box or help window until the user closes it.
  void RunOverlay(Overlay& o);

  Terminal terminal_;
  bool tooSmall_ = false;
  Dialog* modal_ = nullptr;         // the dialog whose modal loop waits
  std::vector<Overlay*> overlays_;  // in the order they came up
};

std::string TuiBackend::TooSmallNotice() const {
  // Everything shown must fit, or nothing but the notice is shown.
  for (const auto& d : Dialogs()) {
    if (!d->OnScreen()) continue;
    CellSize s = FrameCells(d->tmpl->cx, d->tmpl->cy);
    if (s.cols > COLS || s.rows > LINES) {
      return "The terminal is too small for the dialog \"" + d->title + "\": it needs " + std::to_string(s.cols) +
             " x " + std::to_string(s.rows) + " characters and has " + std::to_string(COLS) + " x " +
             std::to_string(LINES) + ". Please make the terminal larger.";
    }
  }
  if (!overlays_.empty() && (COLS < kMinBoxCols || LINES < kMinBoxRows)) {
    return "The terminal is too small for a message: it needs at least " + std::to_string(kMinBoxCols) + " x " +
           std::to_string(kMinBoxRows) + " characters. Please make the terminal larger.";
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
  Dialog* outer = modal_;
  modal_ = &dlg;
  Redraw();
  KeyEvent k;
  Terminal::Input in = terminal_.Read(k, true);
  if (in == Terminal::Input::Key && !tooSmall_) {
    UserKey(dlg, k);
  } else if (in == Terminal::Input::HangUp) {
    // Nobody can answer any more: closed as by the system menu, and dismissed with DID_CANCEL
    // if the dialog procedure ignores that, so that the program ends.
    UserClose(dlg);
    if (!dlg.dismissed && !dlg.destroyed) DismissDialog(dlg, DID_CANCEL);
  }
  modal_ = outer;
}

void TuiBackend::RunOverlay(Overlay& o) {
  overlays_.push_back(&o);
  for (;;) {
    Redraw();
    KeyEvent k;
    Terminal::Input in = terminal_.Read(k, false);
    if (in == Terminal::Input::HangUp) break;  // the only answer there is
    if (in != Terminal::Input::Key || tooSmall_) continue;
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
