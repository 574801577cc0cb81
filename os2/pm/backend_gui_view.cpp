// kvpmview: the window back end's view process (backend_gui_view.h). Started by the program
// with its socket as descriptor 3 (kvpmview 3); ends when the program closes it, and with the
// display connection (GDK ends the process then, which the program takes as the lost display).
//
// This file: the start, the socket, the scene put onto the windows, and what every window
// shares (the frame, drawing, the keys).
#include <glib-unix.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "os2/pm/backend_gui_view.h"
#include "os2/pm/cp437.h"
#include "os2/pm/keys.h"

// Xlib's handler of a lost connection (libX11), declared here rather than through its header,
// whose macros (KeyPress, ...) would clash with the names of this layer.
extern "C" {
struct _XDisplay;
using XDisplay = _XDisplay;
int (*XSetIOErrorHandler(int (*handler)(XDisplay*)))(XDisplay*);
}

namespace os2::pm::view {

namespace {

int gFd = -1;
wire::FrameReader gReader;
Metrics gMetrics;
std::map<std::uint32_t, DialogWindow*> gDialogs;
std::map<std::uint32_t, OverlayWindow*> gOverlays;

// Presentation Manager's look, over whatever theme the desktop has: the system font, no
// padding or rounding of GTK's own, white fields, a navy selection.
const char kStyle[] =
    "* { font-family: \"DejaVu Sans\"; font-size: 9pt; font-weight: bold; color: black;"
    "    text-shadow: none; -gtk-icon-shadow: none; }"
    ".pm, .pm * { background-image: none; box-shadow: none; border-radius: 0; outline-style: none; }"
    ".pm { background-color: #cccccc; }"
    ".pm label { padding: 0; margin: 0; min-height: 0; min-width: 0; }"
    ".pm entry { min-height: 0; min-width: 0; padding: 0; margin: 0; border-style: none;"
    "    background-color: white; caret-color: black; }"
    ".pm entry selection, .pm .pm-selected { background-color: #000080; color: white; }"
    ".pm button, .pm checkbutton { min-height: 0; min-width: 0; padding: 0; margin: 0; border-style: none;"
    "    background-color: transparent; }"
    ".pm checkbutton check { min-width: 11px; min-height: 11px; margin: 0 5px 0 0; -gtk-icon-source: none;"
    "    border-style: none; background-color: transparent; }"
    ".pm list { background-color: white; }"
    ".pm row { padding: 0 3px; min-height: 0; }"
    ".pm row:selected { background-color: #000080; }"
    ".pm row:selected label { color: white; }"
    ".pm textview, .pm textview text { background-color: white; }"
    ".pm scrollbar { background-color: #cccccc; }"
    ".pm scrollbar slider { background-color: #cccccc; min-width: 12px; min-height: 12px; border: 2px solid;"
    "    border-color: white #808080 #808080 white; border-radius: 0; }"
    "menu, .menu { background-color: #cccccc; border: 1px solid black; padding: 1px; }"
    "menuitem { padding: 2px 12px; }"
    "menuitem:hover { background-color: #000080; }"
    "menuitem:hover label { color: white; }";

void ApplyScene(wire::Scene& scene) {
  // Dialogs first, in the order they were made, then the overlays over them.
  std::map<std::uint32_t, DialogWindow*> dialogs;
  for (const wire::DialogView& d : scene.dialogs) {
    auto it = gDialogs.find(d.serial);
    DialogWindow* w = it != gDialogs.end() ? it->second : NewDialogWindow(d);
    if (it != gDialogs.end()) gDialogs.erase(it);
    UpdateDialogWindow(w, d);
    dialogs[d.serial] = w;
  }
  std::map<std::uint32_t, OverlayWindow*> overlays;
  for (std::size_t i = 0; i < scene.overlays.size(); ++i) {
    const wire::OverlayView& o = scene.overlays[i];
    auto it = gOverlays.find(o.serial);
    OverlayWindow* w = nullptr;
    if (it != gOverlays.end()) {
      w = it->second;
      gOverlays.erase(it);
    } else {
      auto owner = dialogs.find(o.ownerSerial);
      w = NewOverlayWindow(o, owner != dialogs.end() ? DialogGtkWindow(owner->second) : nullptr);
    }
    UpdateOverlayWindow(w, o, i + 1 == scene.overlays.size());
    overlays[o.serial] = w;
  }
  for (auto& [serial, w] : gOverlays) DestroyOverlayWindow(w);
  for (auto& [serial, w] : gDialogs) DestroyDialogWindow(w);
  gDialogs = std::move(dialogs);
  gOverlays = std::move(overlays);
  if (scene.beep) gdk_display_beep(gdk_display_get_default());
  for (wire::DialogView& d : scene.dialogs)
    for (wire::ControlView& c : d.controls) wire::Wipe(c.text);
}

gboolean OnSocket(gint, GIOCondition, gpointer) {
  bool open = gReader.Fill(gFd);
  std::string frame;
  while (gReader.Next(frame)) {
    wire::Scene scene;
    if (!wire::DecodeScene(frame, scene)) ::_exit(2);  // not our program's
    wire::Wipe(frame);
    ApplyScene(scene);
  }
  // The program has ended (or closed the view): the windows go with the process. _exit, since
  // nothing of this process needs tidying and GTK's teardown is no business of its user's.
  if (!open) ::_exit(0);
  return G_SOURCE_CONTINUE;
}

}  // namespace

const Metrics& FontMetrics() { return gMetrics; }

void MeasureFont() {
  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoContext* ctx = pango_font_map_create_context(map);
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, kFontFamily);
  pango_font_description_set_size(desc, kFontPoints * PANGO_SCALE);
  pango_font_description_set_weight(desc, PANGO_WEIGHT_BOLD);
  // The metrics at the resolution GTK draws with, so that they are the text's own.
  GdkScreen* screen = gdk_screen_get_default();
  double dpi = screen != nullptr ? gdk_screen_get_resolution(screen) : -1;
  pango_cairo_context_set_resolution(ctx, dpi > 0 ? dpi : 96.0);
  PangoFontMetrics* m = pango_context_get_metrics(ctx, desc, nullptr);
  // Presentation Manager's average character width and its character height (the ascender and
  // the descender), in whole pixels.
  gMetrics.charWidth = static_cast<int>(std::lround(pango_font_metrics_get_approximate_char_width(m) / double(PANGO_SCALE)));
  gMetrics.charHeight = static_cast<int>(std::ceil(pango_font_metrics_get_ascent(m) / double(PANGO_SCALE)) +
                                         std::ceil(pango_font_metrics_get_descent(m) / double(PANGO_SCALE)));
  if (gMetrics.charWidth < 1) gMetrics.charWidth = 1;
  if (gMetrics.charHeight < 1) gMetrics.charHeight = 1;
  pango_font_metrics_unref(m);
  pango_font_description_free(desc);
  g_object_unref(ctx);
}

// The top border and the title bar together are one line of the system font high: the line
// that holds the title on the terminal, which templates leave above their first control.
int TitleBarHeight() { return std::max(1, gMetrics.charHeight - kBorder); }

void Send(const wire::Event& ev) {
  if (!wire::WriteFrame(gFd, wire::EncodeEvent(ev))) ::_exit(0);  // the program has gone
}

std::string Utf8(const std::string& cp437, bool mnemonic, int* underline) {
  std::string out;
  if (underline != nullptr) *underline = -1;
  int shown = 0;
  for (std::size_t i = 0; i < cp437.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(cp437[i]);
    if (mnemonic && b == '~' && i + 1 < cp437.size()) {
      if (underline != nullptr && *underline < 0) *underline = shown;
      continue;
    }
    char32_t c = Cp437ToUnicode(b);
    if (c == 0) c = U' ';
    char buf[6];
    int n = g_unichar_to_utf8(static_cast<gunichar>(c), buf);
    out.append(buf, static_cast<std::size_t>(n));
    ++shown;
  }
  return out;
}

std::string MnemonicMarkup(const std::string& cp437) {
  std::string out;
  bool mark = false;
  for (std::size_t i = 0; i < cp437.size(); ++i) {
    if (cp437[i] == '~' && i + 1 < cp437.size() && !mark) {
      mark = true;
      gchar* esc = g_markup_escape_text(Utf8(cp437.substr(i + 1, 1)).c_str(), -1);
      out += std::string("<u>") + esc + "</u>";
      g_free(esc);
      ++i;
      continue;
    }
    gchar* esc = g_markup_escape_text(Utf8(cp437.substr(i, 1)).c_str(), -1);
    out += esc;
    g_free(esc);
  }
  return out;
}

// ---- Drawing ------------------------------------------------------------------------------------

void Fill(cairo_t* cr, double x, double y, double w, double h, Rgb c) {
  cairo_set_source_rgb(cr, c.r, c.g, c.b);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

void Bevel(cairo_t* cr, int x, int y, int w, int h, int width, Rgb topLeft, Rgb bottomRight) {
  for (int i = 0; i < width; ++i) {
    int x0 = x + i, y0 = y + i, x1 = x + w - 1 - i, y1 = y + h - 1 - i;
    if (x1 < x0 || y1 < y0) return;
    Fill(cr, x0, y0, x1 - x0 + 1, 1, topLeft);
    Fill(cr, x0, y0, 1, y1 - y0 + 1, topLeft);
    Fill(cr, x0, y1, x1 - x0 + 1, 1, bottomRight);
    Fill(cr, x1, y0, 1, y1 - y0 + 1, bottomRight);
  }
}

void FocusMark(cairo_t* cr, int x, int y, int w, int h) {
  if (w <= 1 || h <= 1) return;
  cairo_save(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 1);
  double dash[] = {1, 1};
  cairo_set_dash(cr, dash, 2, 0);
  cairo_rectangle(cr, x + 0.5, y + 0.5, w - 1, h - 1);
  cairo_stroke(cr);
  cairo_restore(cr);
}

// ---- The frame ---------------------------------------------------------------------------------

namespace {

gboolean DrawTitleBar(GtkWidget* w, cairo_t* cr, gpointer data) {
  const Frame* f = static_cast<const Frame*>(data);
  Fill(cr, 0, 0, gtk_widget_get_allocated_width(w), gtk_widget_get_allocated_height(w),
       f->active ? kTitle : kInactiveTitle);
  return FALSE;  // the buttons and the title over it
}

gboolean PressTitleBar(GtkWidget*, GdkEventButton* e, gpointer data) {
  Frame* f = static_cast<Frame*>(data);
  if (e->type == GDK_BUTTON_PRESS && e->button == 1) {
    gtk_window_begin_move_drag(GTK_WINDOW(f->window), static_cast<gint>(e->button), static_cast<gint>(e->x_root),
                               static_cast<gint>(e->y_root), e->time);
    return TRUE;
  }
  return FALSE;
}

// The system menu's button: a bar in a raised square, as Presentation Manager drew it; the
// close button: a raised square with a cross.
gboolean DrawTitleButton(GtkWidget* w, cairo_t* cr, gpointer data) {
  bool close = GPOINTER_TO_INT(data) != 0;
  int wd = gtk_widget_get_allocated_width(w), ht = gtk_widget_get_allocated_height(w);
  bool down = (gtk_widget_get_state_flags(w) & GTK_STATE_FLAG_ACTIVE) != 0;
  Fill(cr, 0, 0, wd, ht, kFace);
  Bevel(cr, 0, 0, wd, ht, 1, down ? kShadow : kLight, down ? kLight : kShadow);
  cairo_set_source_rgb(cr, 0, 0, 0);
  if (close) {
    cairo_set_line_width(cr, 2);
    cairo_move_to(cr, wd * 0.3, ht * 0.3);
    cairo_line_to(cr, wd * 0.7, ht * 0.7);
    cairo_move_to(cr, wd * 0.7, ht * 0.3);
    cairo_line_to(cr, wd * 0.3, ht * 0.7);
    cairo_stroke(cr);
  } else {
    Fill(cr, wd * 0.2, ht * 0.45, wd * 0.6, std::max(2.0, ht * 0.12), kBlack);
  }
  return TRUE;
}

void ActivateClose(GtkMenuItem*, gpointer data) {
  Frame* f = static_cast<Frame*>(data);
  if (f->onClose) f->onClose(f->owner);
}

// The title, centred in the bar and shortened with "..." when it does not fit. Drawn here
// rather than by a label: a label is as high as the font's whole line, and the bar is less (the
// top border and the bar share one line); the text's ink is centred in it instead, which fits.
gboolean DrawTitle(GtkWidget* w, cairo_t* cr, gpointer data) {
  const Frame* f = static_cast<const Frame*>(data);
  int wd = gtk_widget_get_allocated_width(w), ht = gtk_widget_get_allocated_height(w);
  PangoLayout* layout = gtk_widget_create_pango_layout(w, f->titleText.c_str());
  pango_layout_set_width(layout, wd * PANGO_SCALE);
  pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
  PangoRectangle ink, logical;
  pango_layout_get_pixel_extents(layout, &ink, &logical);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_move_to(cr, 0, (ht - ink.height) / 2 - ink.y);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
  return TRUE;
}

void ClickSystemMenu(GtkButton*, gpointer data) { PopUpSystemMenu(*static_cast<Frame*>(data), nullptr); }
void ClickClose(GtkButton*, gpointer data) { ActivateClose(nullptr, data); }

gboolean DeleteFrame(GtkWidget*, GdkEvent*, gpointer data) {
  ActivateClose(nullptr, data);
  return TRUE;  // the program decides whether the window goes
}

GtkWidget* TitleButton(bool close, const char* name, Frame* f) {
  GtkWidget* b = gtk_button_new();
  gtk_widget_set_focus_on_click(b, FALSE);
  gtk_widget_set_can_focus(b, FALSE);
  int size = TitleBarHeight() - 2;
  gtk_widget_set_size_request(b, size, size);
  gtk_widget_set_valign(b, GTK_ALIGN_CENTER);
  g_signal_connect(b, "draw", G_CALLBACK(DrawTitleButton), GINT_TO_POINTER(close ? 1 : 0));
  g_signal_connect(b, "clicked", close ? G_CALLBACK(ClickClose) : G_CALLBACK(ClickSystemMenu), f);
  atk_object_set_name(gtk_widget_get_accessible(b), name);
  return b;
}

}  // namespace

void MakeFrame(Frame& f, const std::string& title, bool sizeable) {
  f.sizeable = sizeable;
  f.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(f.window), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(f.window), sizeable);
  gtk_window_set_type_hint(GTK_WINDOW(f.window), GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_style_context_add_class(gtk_widget_get_style_context(f.window), "pm");
  g_signal_connect(f.window, "delete-event", G_CALLBACK(DeleteFrame), &f);
  f.titleBar = gtk_event_box_new();
  gtk_style_context_add_class(gtk_widget_get_style_context(f.titleBar), "pm-title");
  gtk_widget_set_size_request(f.titleBar, -1, TitleBarHeight());
  g_signal_connect(f.titleBar, "draw", G_CALLBACK(DrawTitleBar), &f);
  g_signal_connect(f.titleBar, "button-press-event", G_CALLBACK(PressTitleBar), &f);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  f.systemMenu = TitleButton(false, "System menu", &f);
  // The title: a label to an accessibility client, drawn by DrawTitle.
  f.title = gtk_drawing_area_new();
  atk_object_set_role(gtk_widget_get_accessible(f.title), ATK_ROLE_LABEL);
  g_signal_connect(f.title, "draw", G_CALLBACK(DrawTitle), &f);
  gtk_box_pack_start(GTK_BOX(box), f.systemMenu, FALSE, FALSE, 1);
  gtk_box_pack_start(GTK_BOX(box), f.title, TRUE, TRUE, 0);
  gtk_box_pack_end(GTK_BOX(box), TitleButton(true, "Close", &f), FALSE, FALSE, 1);
  gtk_container_add(GTK_CONTAINER(f.titleBar), box);
  SetFrameTitle(f, title);
}

void SetFrameTitle(Frame& f, const std::string& title) {
  std::string t = Utf8(title);
  if (t == f.titleText) return;
  f.titleText = t;
  atk_object_set_name(gtk_widget_get_accessible(f.title), t.c_str());
  gtk_window_set_title(GTK_WINDOW(f.window), t.c_str());
  gtk_widget_queue_draw(f.title);
}

void SetFrameActive(Frame& f, bool active) {
  if (f.active == active) return;
  f.active = active;
  gtk_widget_queue_draw(f.titleBar);
}

void DrawFrameBorder(const Frame& f, cairo_t* cr, int w, int h) {
  // A dialog border: a dark outline, the face, and a raised edge inside; a sizing border is
  // thicker, with an edge of its own.
  int b = f.sizeable ? kBorder + 2 : kBorder;
  Fill(cr, 0, 0, w, h, kFace);
  Bevel(cr, 0, 0, w, h, 1, kShadow, kBlack);
  Bevel(cr, 1, 1, w - 2, h - 2, 1, kLight, kShadow);
  Bevel(cr, b - 1, b - 1, w - 2 * (b - 1), h - 2 * (b - 1), 1, kShadow, kLight);
}

void PopUpSystemMenu(Frame& f, const GdkEvent* trigger) {
  GtkWidget* menu = gtk_menu_new();
  GtkWidget* close = gtk_menu_item_new_with_mnemonic("_Close\tAlt+F4");
  g_signal_connect(close, "activate", G_CALLBACK(ActivateClose), &f);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), close);
  gtk_widget_show_all(menu);
  gtk_menu_attach_to_widget(GTK_MENU(menu), f.systemMenu, nullptr);
  g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* m, gpointer) {
                     // Destroyed once the item's activation is through.
                     g_idle_add(+[](gpointer p) -> gboolean { gtk_widget_destroy(GTK_WIDGET(p)); return G_SOURCE_REMOVE; }, m);
                   }),
                   nullptr);
  gtk_menu_popup_at_widget(GTK_MENU(menu), f.systemMenu, GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
  gtk_menu_shell_select_first(GTK_MENU_SHELL(menu), FALSE);
}

bool StartResize(Frame& f, GdkEventButton* e) {
  if (!f.sizeable || e->type != GDK_BUTTON_PRESS || e->button != 1) return false;
  int w = gtk_widget_get_allocated_width(f.window), h = gtk_widget_get_allocated_height(f.window);
  int b = kBorder + 2 + 6;  // the border and a little inside it, as a person aims
  bool left = e->x < b, right = e->x >= w - b, top = e->y < b, bottom = e->y >= h - b;
  if (!(left || right || top || bottom)) return false;
  GdkWindowEdge edge = top ? (left ? GDK_WINDOW_EDGE_NORTH_WEST : right ? GDK_WINDOW_EDGE_NORTH_EAST : GDK_WINDOW_EDGE_NORTH)
                       : bottom ? (left ? GDK_WINDOW_EDGE_SOUTH_WEST : right ? GDK_WINDOW_EDGE_SOUTH_EAST : GDK_WINDOW_EDGE_SOUTH)
                       : left   ? GDK_WINDOW_EDGE_WEST
                                : GDK_WINDOW_EDGE_EAST;
  gtk_window_begin_resize_drag(GTK_WINDOW(f.window), edge, static_cast<gint>(e->button), static_cast<gint>(e->x_root),
                               static_cast<gint>(e->y_root), e->time);
  return true;
}

int DesktopHeight() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display != nullptr ? gdk_display_get_primary_monitor(display) : nullptr;
  if (monitor == nullptr && display != nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return 768;
  GdkRectangle r;
  gdk_monitor_get_geometry(monitor, &r);
  return r.y + r.height;
}

bool TranslateKey(const GdkEventKey* e, std::int32_t& key, std::int32_t& ch) {
  const bool alt = (e->state & GDK_MOD1_MASK) != 0;
  const bool ctrl = (e->state & GDK_CONTROL_MASK) != 0;
  const bool shift = (e->state & GDK_SHIFT_MASK) != 0;
  auto is = [&](Key k) {
    key = static_cast<std::int32_t>(k);
    ch = 0;
    return true;
  };
  switch (e->keyval) {
    case GDK_KEY_Tab: return is(shift ? Key::BackTab : Key::Tab);
    case GDK_KEY_ISO_Left_Tab: return is(Key::BackTab);
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter: return is(Key::Enter);
    case GDK_KEY_Escape: return is(Key::Esc);
    case GDK_KEY_F1: return is(Key::F1);
    case GDK_KEY_F4: return is(alt ? Key::Close : Key::OpenList);
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up: return is(Key::Up);
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down: return is(alt ? Key::OpenList : Key::Down);
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left: return is(Key::Left);
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right: return is(Key::Right);
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home: return is(Key::Home);
    case GDK_KEY_End:
    case GDK_KEY_KP_End: return is(Key::End);
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up: return is(Key::PageUp);
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down: return is(Key::PageDown);
    case GDK_KEY_BackSpace: return is(Key::Backspace);
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete: return is(Key::Delete);
    default: break;
  }
  if (ctrl) return false;
  gunichar u = gdk_keyval_to_unicode(e->keyval);
  if (u == 0) return false;
  unsigned char b = UnicodeToCp437(u);
  if (b == 0) {
    gdk_display_beep(gdk_display_get_default());  // a character the dialogs' code page lacks
    return false;
  }
  key = static_cast<std::int32_t>(alt ? Key::Mnemonic : Key::Char);
  ch = b;
  return true;
}

}  // namespace os2::pm::view

int main(int argc, char** argv) {
  using namespace os2::pm::view;
  // What a person types into an unreadable field passes through here one key at a time: no core
  // file, and no other process of the user's may read this one's memory.
  ::prctl(PR_SET_DUMPABLE, 0);
  if (argc != 2) {
    std::fprintf(stderr, "usage: kvpmview FD (it is started by the programs, with OS2_PM=gui)\n");
    return 2;
  }
  gFd = std::atoi(argv[1]);
  if (!gtk_init_check(&argc, &argv)) {
    const char* d = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    std::string why = std::string("cannot open the display (DISPLAY=") + (d ? d : "") +
                      ", WAYLAND_DISPLAY=" + (wl ? wl : "") + ")";
    os2::pm::wire::Event ev;
    ev.kind = os2::pm::wire::Event::Fail;
    ev.text = why;
    Send(ev);
    return 1;
  }
  // A lost X connection ends the view at once, without the exit handlers of the libraries
  // (the accessibility bridge's may wait on its bus): the program sees its socket close and
  // cancels the dialog.
  if (std::strcmp(G_OBJECT_TYPE_NAME(gdk_display_get_default()), "GdkX11Display") == 0)
    XSetIOErrorHandler(+[](XDisplay*) -> int { ::_exit(1); });
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kStyle, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_USER);
  MeasureFont();
  os2::pm::wire::Event ready;
  ready.kind = os2::pm::wire::Event::Ready;
  ready.a = FontMetrics().charWidth;
  ready.b = FontMetrics().charHeight;
  Send(ready);
  g_unix_fd_add(gFd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), OnSocket, nullptr);
  gtk_main();
  ::_exit(0);
}
