// Internal to kvpmview, the window back end's view (backend_gui_wire.h): what its files share.
// These files, and no other of the project, include GTK.
//
// The view draws what the scene says and sends back what the user does; it decides nothing.
// Keys never reach GTK's own widgets: each window takes them first and sends them on, so the
// controls behave as the dialog model says (as in the terminal), and the next scene shows it.
// The widgets are GTK's own where accessibility wants them (an entry, a check button, push
// buttons, labels), each with its role, its label as its name and its state; how they look is
// drawn here, as Presentation Manager drew it: the system font's metrics, 3-D borders, the
// default button's thick border, the dotted focus mark.
//
// Geometry, as Presentation Manager maps dialog units: a horizontal unit is a quarter of the
// dialog font's average character width, a vertical one an eighth of its character height
// (ascent and descent); positions count from the lower left. A frame is placed at its template
// position on the desktop (where the display lets a program place its windows: X11, not
// Wayland), each control at its template rectangle. The frame's size is the template's in whole
// character cells, as on the terminal (layout.h): its top line holds the top border and the
// title bar, so that what the terminal shows under its title line no title bar hides.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <string>

#include "os2/pm/backend_gui_wire.h"

namespace os2::pm::view {

// The dialog font and its metrics, in pixels.
struct Metrics {
  int charWidth = 7;
  int charHeight = 15;
};
const Metrics& FontMetrics();
// Measures the dialog font; called once at the start.
void MeasureFont();
// The font's name for CSS and Pango.
inline constexpr const char* kFontFamily = "DejaVu Sans";
inline constexpr int kFontPoints = 9;

// Dialog units to pixels.
inline int PixelsX(int units) { return units * FontMetrics().charWidth / 4; }
inline int PixelsY(int units) { return units * FontMetrics().charHeight / 8; }

// The frame's parts, in pixels.
inline constexpr int kBorder = 3;  // a dialog border
int TitleBarHeight();

// Sends an event to the program; a program that has gone ends the view.
void Send(const wire::Event& ev);

// The UTF-8 text of code page 437 bytes; '~' marks a mnemonic when mnemonic is set, and
// underline then names the byte it marked (-1 for none) and leaves the '~' out.
std::string Utf8(const std::string& cp437, bool mnemonic = false, int* underline = nullptr);
// Markup of a mnemonic text: the marked letter underlined.
std::string MnemonicMarkup(const std::string& cp437);

// ---- Drawing as Presentation Manager draws -----------------------------------------------------

struct Rgb {
  double r, g, b;
};
inline constexpr Rgb kFace{0.8, 0.8, 0.8};  // the dialog background
inline constexpr Rgb kShadow{0.5, 0.5, 0.5};
inline constexpr Rgb kLight{1, 1, 1};
inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kTitle{0, 0, 0.5};  // an active title bar
inline constexpr Rgb kInactiveTitle{0.5, 0.5, 0.5};

void Fill(cairo_t* cr, double x, double y, double w, double h, Rgb c);
// A 3-D edge of `width` pixels: `topLeft` on the top and left sides, `bottomRight` on the others.
void Bevel(cairo_t* cr, int x, int y, int w, int h, int width, Rgb topLeft, Rgb bottomRight);
// The focus mark: a dotted rectangle.
void FocusMark(cairo_t* cr, int x, int y, int w, int h);

// The frame of a dialog, message box or help window: its border, and a title bar with the
// system menu (Close, Alt+F4) on its left, the title in the middle and the close button on its
// right. Dragging the title bar moves the window. onClose is sent the frame's serial.
struct Frame {
  GtkWidget* window = nullptr;
  GtkWidget* titleBar = nullptr;
  GtkWidget* title = nullptr;  // draws titleText
  std::string titleText;       // UTF-8
  GtkWidget* systemMenu = nullptr;
  bool active = false;
  bool sizeable = false;
  void (*onClose)(void* owner) = nullptr;
  void* owner = nullptr;
};
// Makes the window and its title bar (not yet placed: the caller puts titleBar into its
// layout). sizeable: a sizing border, which drags resize the window by.
void MakeFrame(Frame& f, const std::string& title, bool sizeable);
void SetFrameTitle(Frame& f, const std::string& title);
void SetFrameActive(Frame& f, bool active);
// Draws the frame's border around the window's whole area.
void DrawFrameBorder(const Frame& f, cairo_t* cr, int w, int h);
// Opens the system menu (Alt+Space, or a click on its button).
void PopUpSystemMenu(Frame& f, const GdkEvent* trigger);
// A press on the sizing border resizes the window: true when it was on the border.
bool StartResize(Frame& f, GdkEventButton* e);

// The desktop's lower left, for positions counted from there: the height of the monitor.
int DesktopHeight();

// The keys of the dialog model for a key press; false for a key that is none of them.
bool TranslateKey(const GdkEventKey* e, std::int32_t& key, std::int32_t& ch);

// ---- Windows ---------------------------------------------------------------------------------

class DialogWindow;
class OverlayWindow;

DialogWindow* NewDialogWindow(const wire::DialogView& v);
void UpdateDialogWindow(DialogWindow* w, const wire::DialogView& v);
void DestroyDialogWindow(DialogWindow* w);
GtkWindow* DialogGtkWindow(DialogWindow* w);

OverlayWindow* NewOverlayWindow(const wire::OverlayView& v, GtkWindow* owner);
void UpdateOverlayWindow(OverlayWindow* w, const wire::OverlayView& v, bool top);
void DestroyOverlayWindow(OverlayWindow* w);

}  // namespace os2::pm::view
