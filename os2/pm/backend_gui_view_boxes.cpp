// kvpmview: message boxes and help windows (backend_gui_view.h).
//
// A message box is modal over the dialog that owns it (or over the desktop), centred on it: its
// icon, its text and its OK button, the default, which Enter, Space, Esc, O (Alt+O) and a click
// press. A help window shows the panel's heading and its text as the help library formats it
// (paragraphs wrapped to the window, lines of lists and indented lines); it can be moved and
// resized, scrolled with the keys and the mouse, and Esc or its system menu closes it.
#include <algorithm>
#include <cmath>
#include <string>

#include "os2/pm/backend_gui_view.h"
#include "os2/pm/pmdef.h"

namespace os2::pm::view {

// Builds a top-level GTK window for an overlay of the scene, either a message box or a help
// window, and reports when the user dismisses it. NewOverlayWindow makes the frame and fills it,
// the first UpdateOverlayWindow places and shows it, and DestroyOverlayWindow removes it once a
// scene no longer holds its serial. The close button, the system menu, the OK button and the
// closing keys lead to Done, which sends an event and leaves the window up. The signal handlers
// hold the object's address, so it must neither move nor be deleted before its window is
// destroyed.
class OverlayWindow {
 public:
  Frame frame;
  std::uint32_t serial = 0;
  // Fixed when the window is made: it picks the contents, the sizing border and which keys are
  // taken.
  bool help = false;
  std::uint32_t style = 0;
  // Null in a help window, as text is in a message box; UpdateOverlayWindow gives the focus to
  // whichever is set.
  GtkWidget* ok = nullptr;
  GtkWidget* text = nullptr;  // the help window's text
  // Set once the first update has placed the window; later updates leave its position alone, so a
  // box the user has dragged stays there.
  bool shown = false;
  // True for the last overlay of the scene. It decides the title bar's colour, the focus mark, and
  // whether Done sends anything.
  bool top = false;
  // Null when the box belongs to the desktop; otherwise read at the first update to centre on.
  GtkWindow* owner = nullptr;
};

namespace {

// Takes a void pointer so that it also serves as the frame's onClose. It changes nothing here: the
// next scene without this serial takes the window away.
void Done(void* owner) {
  OverlayWindow* o = static_cast<OverlayWindow*>(owner);
  // An overlay with another above it ignores requests to close, so the user dismisses them from
  // the top down.
  if (!o->top) return;
  wire::Event ev;
  ev.kind = wire::Event::OverlayDone;
  ev.serial = o->serial;
  Send(ev);
}

// The icons of Presentation Manager's message boxes: a red disc with a white cross (error), a
// yellow triangle with an exclamation mark (warning), a blue disc with an i (information).
gboolean DrawIcon(GtkWidget* w, cairo_t* cr, gpointer data) {
  const OverlayWindow* o = static_cast<const OverlayWindow*>(data);
  // The icon is scaled to the smaller side. At 32 pixels the centre is 16 and the disc's radius
  // 15, which leaves room for half of the 1.5 pixel outline.
  double s = std::min(gtk_widget_get_allocated_width(w), gtk_widget_get_allocated_height(w));
  double c = s / 2;
  cairo_set_line_width(cr, 1.5);
  switch (o->style & kMessageBoxIconBits) {
    case MB_ERROR:
      cairo_arc(cr, c, c, c - 1, 0, 2 * M_PI);
      cairo_set_source_rgb(cr, 0.8, 0, 0);
      // Keeps the path, so that the outline below follows the same shape.
      cairo_fill_preserve(cr);
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_stroke(cr);
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_set_line_width(cr, s / 8);
      cairo_move_to(cr, s * 0.3, s * 0.3);
      cairo_line_to(cr, s * 0.7, s * 0.7);
      cairo_move_to(cr, s * 0.7, s * 0.3);
      cairo_line_to(cr, s * 0.3, s * 0.7);
      cairo_stroke(cr);
      break;
    case MB_WARNING:
      cairo_move_to(cr, c, 1);
      cairo_line_to(cr, s - 1, s - 2);
      cairo_line_to(cr, 1, s - 2);
      cairo_close_path(cr);
      cairo_set_source_rgb(cr, 1, 0.85, 0);
      cairo_fill_preserve(cr);
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_stroke(cr);
      // Still in the outline's black. At 32 pixels the bar runs from y 9.6 to 20.8 and the dot
      // from about 23 to 27, both 4 wide.
      cairo_rectangle(cr, c - s / 16, s * 0.3, s / 8, s * 0.35);
      cairo_rectangle(cr, c - s / 16, s * 0.72, s / 8, s / 8);
      cairo_fill(cr);
      break;
    case MB_INFORMATION:
      cairo_arc(cr, c, c, c - 1, 0, 2 * M_PI);
      cairo_set_source_rgb(cr, 0, 0, 0.7);
      cairo_fill_preserve(cr);
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_stroke(cr);
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_rectangle(cr, c - s / 16, s * 0.42, s / 8, s * 0.33);
      cairo_rectangle(cr, c - s / 16, s * 0.22, s / 8, s / 8);
      cairo_fill(cr);
      break;
    default:
      break;
  }
  return TRUE;
}

gboolean DrawOverlay(GtkWidget* w, cairo_t* cr, gpointer data) {
  const OverlayWindow* o = static_cast<const OverlayWindow*>(data);
  DrawFrameBorder(o->frame, cr, gtk_widget_get_allocated_width(w), gtk_widget_get_allocated_height(w));
  // Lets GTK go on to draw the children over the border.
  return FALSE;
}

// The OK button: the default push button, drawn as in the dialogs.
gboolean DrawOk(GtkWidget* w, cairo_t* cr, gpointer data) {
  const OverlayWindow* o = static_cast<const OverlayWindow*>(data);
  int wd = gtk_widget_get_allocated_width(w), ht = gtk_widget_get_allocated_height(w);
  bool down = (gtk_widget_get_state_flags(w) & GTK_STATE_FLAG_ACTIVE) != 0;
  Fill(cr, 0, 0, wd, ht, kFace);
  Bevel(cr, 0, 0, wd, ht, 2, kBlack, kBlack);
  Bevel(cr, 2, 2, wd - 4, ht - 4, 2, down ? kShadow : kLight, down ? kLight : kShadow);
  GtkWidget* label = gtk_bin_get_child(GTK_BIN(w));
  // Returning TRUE below stops the button's own drawing, and with it that of its child, so the
  // label has to be drawn from here.
  gtk_container_propagate_draw(GTK_CONTAINER(w), label, cr);
  // The black edge and the bevel take 4 pixels on each side, so the mark lies just inside them.
  if (o->top) FocusMark(cr, 6, 5, wd - 12, ht - 10);
  return TRUE;
}

void ClickOk(GtkButton*, gpointer data) { Done(data); }

gboolean KeyPress(GtkWidget*, GdkEventKey* e, gpointer data) {
  OverlayWindow* o = static_cast<OverlayWindow*>(data);
  const bool alt = (e->state & GDK_MOD1_MASK) != 0;
  // Tested before the switch, where a space would press the OK button whether or not Alt is down.
  if (e->keyval == GDK_KEY_space && alt) {
    PopUpSystemMenu(o->frame, reinterpret_cast<GdkEvent*>(e));
    return TRUE;
  }
  switch (e->keyval) {
    case GDK_KEY_Escape:
      Done(o);
      return TRUE;
    case GDK_KEY_F4:
      // F4 without Alt is swallowed and does nothing.
      if (alt) Done(o);
      return TRUE;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_space:
    case GDK_KEY_o:
    case GDK_KEY_O:
      if (!o->help) Done(o);
      // A message box keeps these keys. A help window swallows Enter and O without effect, but
      // lets the space through to the text view by returning FALSE.
      return !o->help || e->keyval != GDK_KEY_space;
    default:
      // The help text scrolls with the arrows and the page keys; a message box takes no other key.
      return !o->help;
  }
}

gboolean PressBorder(GtkWidget*, GdkEventButton* e, gpointer data) {
  // StartResize refuses a frame that is not sizeable, so on a message box the press is passed on.
  return StartResize(static_cast<OverlayWindow*>(data)->frame, e) ? TRUE : FALSE;
}

// Nests the window, an event box and a vertical box with the title bar at its top. The caller
// packs its contents below the bar into the box returned.
GtkWidget* Layout(OverlayWindow* o) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // Must agree with the width DrawFrameBorder uses, 5 pixels with a sizing border and 3 without,
  // or the contents would cover the border or leave a gap.
  int b = o->frame.sizeable ? kBorder + 2 : kBorder;
  gtk_widget_set_margin_start(box, b);
  gtk_widget_set_margin_end(box, b);
  gtk_widget_set_margin_top(box, b);
  gtk_widget_set_margin_bottom(box, b);
  gtk_box_pack_start(GTK_BOX(box), o->frame.titleBar, FALSE, FALSE, 0);
  GtkWidget* area = gtk_event_box_new();  // the border's presses resize a help window
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(area), FALSE);
  gtk_container_add(GTK_CONTAINER(area), box);
  g_signal_connect(area, "draw", G_CALLBACK(DrawOverlay), o);
  g_signal_connect(area, "button-press-event", G_CALLBACK(PressBorder), o);
  gtk_container_add(GTK_CONTAINER(o->frame.window), area);
  return box;
}

void MakeMessageBox(OverlayWindow* o, const wire::OverlayView& v) {
  GtkWidget* box = Layout(o);
  const Metrics& m = FontMetrics();
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, m.charWidth * 2);
  gtk_widget_set_margin_start(row, m.charWidth * 2);
  gtk_widget_set_margin_end(row, m.charWidth * 2);
  gtk_widget_set_margin_top(row, m.charHeight);
  gtk_widget_set_margin_bottom(row, m.charHeight);
  if (v.style & kMessageBoxIconBits) {
    GtkWidget* icon = gtk_drawing_area_new();
    gtk_widget_set_size_request(icon, 32, 32);
    gtk_widget_set_valign(icon, GTK_ALIGN_START);
    g_signal_connect(icon, "draw", G_CALLBACK(DrawIcon), o);
    const char* kind = (v.style & kMessageBoxIconBits) == MB_ERROR     ? "Error"
                       : (v.style & kMessageBoxIconBits) == MB_WARNING ? "Warning"
                                                                       : "Information";
    atk_object_set_role(gtk_widget_get_accessible(icon), ATK_ROLE_ICON);
    atk_object_set_name(gtk_widget_get_accessible(icon), kind);
    gtk_box_pack_start(GTK_BOX(row), icon, FALSE, FALSE, 0);
  }
  GtkWidget* text = gtk_label_new(Utf8(v.text).c_str());
  gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
  // Limits the natural width, so a long text wraps instead of stretching the box.
  gtk_label_set_max_width_chars(GTK_LABEL(text), 60);
  gtk_label_set_xalign(GTK_LABEL(text), 0);
  gtk_label_set_selectable(GTK_LABEL(text), FALSE);
  gtk_box_pack_start(GTK_BOX(row), text, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), row, TRUE, TRUE, 0);
  o->ok = gtk_button_new();
  GtkWidget* label = gtk_label_new(nullptr);
  // The underline is only drawn; the O key itself is handled in KeyPress.
  gtk_label_set_markup(GTK_LABEL(label), "<u>O</u>K");
  gtk_container_add(GTK_CONTAINER(o->ok), label);
  gtk_widget_set_focus_on_click(o->ok, FALSE);
  // With a 7 by 15 pixel font this is 40 * 7 / 4 = 70 by 14 * 15 / 8 = 26 pixels, the division
  // dropping the fraction.
  gtk_widget_set_size_request(o->ok, PixelsX(40), PixelsY(14));
  gtk_widget_set_halign(o->ok, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_bottom(o->ok, m.charHeight / 2);
  // Needed before UpdateOverlayWindow may make this the window's default widget.
  gtk_widget_set_can_default(o->ok, TRUE);
  atk_object_set_name(gtk_widget_get_accessible(o->ok), "OK");
  g_signal_connect(o->ok, "draw", G_CALLBACK(DrawOk), o);
  g_signal_connect(o->ok, "clicked", G_CALLBACK(ClickOk), o);
  gtk_box_pack_start(GTK_BOX(box), o->ok, FALSE, FALSE, 0);
  AtkObject* a = gtk_widget_get_accessible(o->frame.window);
  atk_object_set_role(a, ATK_ROLE_ALERT);
  atk_object_set_description(a, Utf8(v.text).c_str());
}

// The help library's formatting: a line of a list ("- ") hangs its later lines under its text,
// an indented line keeps its indent, a paragraph wraps to the window.
void MakeHelpWindow(OverlayWindow* o, const wire::OverlayView& v) {
  GtkWidget* box = Layout(o);
  const Metrics& m = FontMetrics();
  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  // Without horizontal scrolling the text has to wrap to the window's width.
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller), GTK_SHADOW_IN);
  o->text = gtk_text_view_new();
  GtkTextView* tv = GTK_TEXT_VIEW(o->text);
  gtk_text_view_set_editable(tv, FALSE);
  gtk_text_view_set_cursor_visible(tv, FALSE);
  gtk_text_view_set_wrap_mode(tv, GTK_WRAP_WORD);
  gtk_text_view_set_left_margin(tv, m.charWidth);
  gtk_text_view_set_right_margin(tv, m.charWidth);
  gtk_text_view_set_top_margin(tv, m.charHeight / 2);
  gtk_text_view_set_bottom_margin(tv, m.charHeight / 2);
  GtkTextBuffer* buf = gtk_text_view_get_buffer(tv);
  GtkTextTag* heading = gtk_text_buffer_create_tag(buf, "heading", "scale", 1.2, "pixels-below-lines", m.charHeight / 2,
                                                   nullptr);
  // The style sheet makes everything bold; this tag takes that back for the body, and the heading
  // stays bold.
  GtkTextTag* plain = gtk_text_buffer_create_tag(buf, "plain", "weight", PANGO_WEIGHT_NORMAL, nullptr);
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(buf, &end);
  std::string h = v.showPanelId ? std::to_string(v.panel) + " " + v.heading : v.heading;
  gtk_text_buffer_insert_with_tags(buf, &end, (Utf8(h) + "\n").c_str(), -1, heading, nullptr);
  for (const std::string& p : v.paragraphs) {
    // Counted on the code page 437 bytes, one per character. A paragraph that is empty or all
    // blanks gives npos and becomes an empty line.
    std::size_t blanks = p.find_first_not_of(' ');
    int indent = 0, hang = 0;
    // For "  - Item" and a character width of 7, indent and hang are both 14. The left margin
    // becomes 7 + 14 + 14 = 35 and the first line is drawn back by 14, so the dash starts at 21
    // and wrapped lines at 35.
    if (blanks != std::string::npos && p.compare(blanks, 2, "- ") == 0) {
      indent = static_cast<int>(blanks) * m.charWidth;
      hang = 2 * m.charWidth;
    } else if (blanks != std::string::npos && blanks > 0) {
      indent = static_cast<int>(blanks) * m.charWidth;
    }
    // An unnamed tag for each paragraph, since the margins differ. The tag's margin replaces the
    // view's own, which is why the one character width is added again.
    GtkTextTag* tag = gtk_text_buffer_create_tag(buf, nullptr, "left-margin", m.charWidth + indent + hang, "indent",
                                                 -hang, nullptr);
    gtk_text_buffer_get_end_iter(buf, &end);
    // The leading blanks are dropped because the margin now stands for them; the "- " stays in the
    // text.
    std::string line = blanks == std::string::npos ? "" : p.substr(blanks);
    gtk_text_buffer_insert_with_tags(buf, &end, (Utf8(line) + "\n").c_str(), -1, plain, tag, nullptr);
  }
  gtk_container_add(GTK_CONTAINER(scroller), o->text);
  gtk_box_pack_start(GTK_BOX(box), scroller, TRUE, TRUE, 0);
  // 448 by 330 pixels with a 7 by 15 font. UpdateOverlayWindow reads this size back to centre the
  // window.
  gtk_window_set_default_size(GTK_WINDOW(o->frame.window), m.charWidth * 64, m.charHeight * 22);
  AtkObject* a = gtk_widget_get_accessible(o->frame.window);
  atk_object_set_role(a, ATK_ROLE_DIALOG);
  atk_object_set_name(gtk_widget_get_accessible(o->text), Utf8(v.heading).c_str());
}

}  // namespace

OverlayWindow* NewOverlayWindow(const wire::OverlayView& v, GtkWindow* owner) {
  auto* o = new OverlayWindow;
  o->serial = v.serial;
  o->help = v.help;
  o->style = v.style;
  o->frame.onClose = Done;
  o->frame.owner = o;
  // Has to come before the contents, since Layout packs the title bar made here. Only a help
  // window gets the sizing border.
  MakeFrame(o->frame, v.title, v.help);
  if (v.help) MakeHelpWindow(o, v);
  else MakeMessageBox(o, v);
  g_signal_connect(o->frame.window, "key-press-event", G_CALLBACK(KeyPress), o);
  if (owner != nullptr) gtk_window_set_transient_for(GTK_WINDOW(o->frame.window), owner);
  gtk_window_set_modal(GTK_WINDOW(o->frame.window), TRUE);
  o->owner = owner;
  return o;
}

void UpdateOverlayWindow(OverlayWindow* o, const wire::OverlayView& v, bool top) {
  // Worked out before top is overwritten. As top starts false, a new topmost overlay counts as
  // raised, and so does one uncovered when the overlay above it goes.
  bool raised = top && !o->top;
  o->top = top;
  SetFrameTitle(o->frame, v.title);
  SetFrameActive(o->frame, top);
  if (!o->shown) {
    // Centred on its owner, or on the desktop.
    GtkWidget* w = o->frame.window;
    // Hidden children would not count in the size, so they are shown first; the window itself
    // stays hidden until it is in place.
    gtk_widget_show_all(gtk_bin_get_child(GTK_BIN(w)));
    GtkRequisition req;
    gtk_widget_get_preferred_size(w, nullptr, &req);
    int dw = 0, dh = 0;
    gtk_window_get_default_size(GTK_WINDOW(w), &dw, &dh);
    // A message box has no default size and GTK reports -1, so its preferred size wins.
    int ww = std::max(req.width, dw), wh = std::max(req.height, dh);
    int ox = 0, oy = 0, ow = 0, oh = DesktopHeight();
    if (o->owner != nullptr) {
      gtk_window_get_position(o->owner, &ox, &oy);
      gtk_window_get_size(o->owner, &ow, &oh);
    } else if (GdkMonitor* m = gdk_display_get_primary_monitor(gdk_display_get_default())) {
      GdkRectangle r;
      gdk_monitor_get_geometry(m, &r);
      ow = r.width;
    }
    // An owner at 100,80 of 400 by 300 puts a box of 200 by 120 at 200,170. The clamp keeps a box
    // larger than its owner from starting beyond the left or top edge.
    gtk_window_move(GTK_WINDOW(w), std::max(0, ox + (ow - ww) / 2), std::max(0, oy + (oh - wh) / 2));
    gtk_widget_show(w);
    o->shown = true;
  }
  // Only on the change to topmost, so that later scenes do not present the window or move the
  // focus again.
  if (raised) {
    gtk_window_present(GTK_WINDOW(o->frame.window));
    if (o->ok != nullptr) {
      gtk_widget_grab_default(o->ok);
      gtk_widget_grab_focus(o->ok);
    }
    if (o->text != nullptr) gtk_widget_grab_focus(o->text);
  }
}

void DestroyOverlayWindow(OverlayWindow* o) {
  // Destroyed before the object is freed, because its handlers still point at it; the child
  // widgets go with the window.
  gtk_widget_destroy(o->frame.window);
  delete o;
}

}  // namespace os2::pm::view
