// kvpmview: dialog windows and their controls (backend_gui_view.h).
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "os2/pm/backend_gui_view.h"
#include "os2/pm/layout.h"
#include "os2/pm/pmdef.h"
#include "os2/pm/resource.h"

// ---- An entry buffer that wipes what it held ------------------------------------------------------
//
// GTK's own buffer frees its old text as it is; this one overwrites every byte it gives up, so
// that what an accessibility client wrote into an unreadable field (the one way its clear text
// reaches the view) does not stay behind in freed memory.

struct KvWipedBuffer {
  GtkEntryBuffer parent;
  gchar* text;
  gsize bytes;     // without the NUL
  gsize capacity;  // bytes allocated
  guint chars;
};
struct KvWipedBufferClass {
  GtkEntryBufferClass parent_class;
};

G_DEFINE_TYPE(KvWipedBuffer, kv_wiped_buffer, GTK_TYPE_ENTRY_BUFFER)

namespace {

KvWipedBuffer* Wiped(GtkEntryBuffer* b) { return reinterpret_cast<KvWipedBuffer*>(b); }

void WipeFree(gchar* p, gsize n) {
  if (p == nullptr) return;
  explicit_bzero(p, n);
  g_free(p);
}

const gchar* WipedGetText(GtkEntryBuffer* buffer, gsize* n_bytes) {
  KvWipedBuffer* b = Wiped(buffer);
  if (n_bytes != nullptr) *n_bytes = b->bytes;
  return b->text != nullptr ? b->text : "";
}

guint WipedGetLength(GtkEntryBuffer* buffer) { return Wiped(buffer)->chars; }

guint WipedInsert(GtkEntryBuffer* buffer, guint position, const gchar* chars, guint n_chars) {
  KvWipedBuffer* b = Wiped(buffer);
  gsize n = static_cast<gsize>(g_utf8_offset_to_pointer(chars, n_chars) - chars);
  if (b->bytes + n + 1 > b->capacity) {
    gsize cap = std::max<gsize>(64, (b->bytes + n + 1) * 2);
    gchar* grown = static_cast<gchar*>(g_malloc0(cap));
    if (b->text != nullptr) memcpy(grown, b->text, b->bytes);
    WipeFree(b->text, b->capacity);
    b->text = grown;
    b->capacity = cap;
  }
  gsize at = static_cast<gsize>(g_utf8_offset_to_pointer(b->text, position) - b->text);
  memmove(b->text + at + n, b->text + at, b->bytes - at);
  memcpy(b->text + at, chars, n);
  b->bytes += n;
  b->text[b->bytes] = '\0';
  b->chars += n_chars;
  gtk_entry_buffer_emit_inserted_text(buffer, position, chars, n_chars);
  return n_chars;
}

guint WipedDelete(GtkEntryBuffer* buffer, guint position, guint n_chars) {
  KvWipedBuffer* b = Wiped(buffer);
  if (position > b->chars) position = b->chars;
  if (position + n_chars > b->chars) n_chars = b->chars - position;
  if (n_chars == 0) return 0;
  gsize start = static_cast<gsize>(g_utf8_offset_to_pointer(b->text, position) - b->text);
  gsize end = static_cast<gsize>(g_utf8_offset_to_pointer(b->text, position + n_chars) - b->text);
  memmove(b->text + start, b->text + end, b->bytes - end);
  b->bytes -= end - start;
  explicit_bzero(b->text + b->bytes, b->capacity - b->bytes);
  b->chars -= n_chars;
  gtk_entry_buffer_emit_deleted_text(buffer, position, n_chars);
  return n_chars;
}

void WipedFinalize(GObject* obj) {
  KvWipedBuffer* b = reinterpret_cast<KvWipedBuffer*>(obj);
  WipeFree(b->text, b->capacity);
  b->text = nullptr;
  G_OBJECT_CLASS(kv_wiped_buffer_parent_class)->finalize(obj);
}

}  // namespace

static void kv_wiped_buffer_init(KvWipedBuffer* b) {
  b->text = nullptr;
  b->bytes = b->capacity = 0;
  b->chars = 0;
}

static void kv_wiped_buffer_class_init(KvWipedBufferClass* klass) {
  GtkEntryBufferClass* eb = GTK_ENTRY_BUFFER_CLASS(klass);
  eb->get_text = WipedGetText;
  eb->get_length = WipedGetLength;
  eb->insert_text = WipedInsert;
  eb->delete_text = WipedDelete;
  G_OBJECT_CLASS(klass)->finalize = WipedFinalize;
}

namespace os2::pm::view {

namespace {

ControlClass ClassOf(const wire::ControlView& v) { return static_cast<ControlClass>(v.cls); }
bool IsCheckBox(const wire::ControlView& v) {
  return ClassOf(v) == ControlClass::Button && (v.style & kButtonKindBits) == BS_AUTOCHECKBOX;
}
bool IsPushButton(const wire::ControlView& v) {
  return ClassOf(v) == ControlClass::Button && (v.style & kButtonKindBits) == BS_PUSHBUTTON;
}

struct Ctl {
  DialogWindow* dlg = nullptr;
  int index = 0;
  wire::ControlView v;
  GtkWidget* top = nullptr;    // placed in the dialog at the control's rectangle
  GtkWidget* focus = nullptr;  // takes the keyboard focus
  GtkWidget* text = nullptr;   // the label that shows the text (labels, buttons, lists)
  GtkWidget* field = nullptr;  // a list's entry part
  GtkWidget* scroller = nullptr;
  GtkWidget* list = nullptr;
  int x = 0, y = 0, w = 0, h = 0;  // pixels, from the frame's top left
};

}  // namespace

class DialogWindow {
 public:
  Frame frame;
  std::uint32_t serial = 0;
  GtkWidget* fixed = nullptr;
  int width = 0, height = 0;
  std::vector<std::unique_ptr<Ctl>> ctls;
  bool syncing = false;
  bool active = false;
  int focus = -1;
  bool shown = false;

  bool Focused(const Ctl& c) const { return active && focus == c.index; }
};

namespace {

// The name an accessibility client knows a control by: a field's is the static text just before
// it in the template (its label, as Presentation Manager pairs them), a button's its own text.
std::string AccessibleName(const std::vector<wire::ControlView>& all, std::size_t i) {
  const wire::ControlView& v = all[i];
  std::string name;
  if (ClassOf(v) == ControlClass::Button || ClassOf(v) == ControlClass::Static) {
    name = Utf8(v.text, true);
  } else if (i > 0 && ClassOf(all[i - 1]) == ControlClass::Static) {
    name = Utf8(all[i - 1].text, true);
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

void SendControl(const Ctl& c, wire::Event::Kind kind, std::int32_t a = 0) {
  wire::Event ev;
  ev.kind = kind;
  ev.serial = c.dlg->serial;
  ev.index = c.index;
  ev.a = a;
  Send(ev);
}

// ---- How the controls look --------------------------------------------------------------------

// A push button: the face, a raised 3-D edge (sunken while pressed), around it the default
// button's thick black border, and the dotted focus mark around its text.
gboolean DrawPushButton(GtkWidget* w, cairo_t* cr, gpointer data) {
  const Ctl* c = static_cast<const Ctl*>(data);
  int wd = gtk_widget_get_allocated_width(w), ht = gtk_widget_get_allocated_height(w);
  bool down = (gtk_widget_get_state_flags(w) & GTK_STATE_FLAG_ACTIVE) != 0;
  Fill(cr, 0, 0, wd, ht, kFace);
  int o = 0;
  if (c->v.style & BS_DEFAULT) {
    Bevel(cr, 0, 0, wd, ht, 2, kBlack, kBlack);
    o = 2;
  } else {
    Bevel(cr, 0, 0, wd, ht, 1, kBlack, kBlack);
    o = 1;
  }
  Bevel(cr, o, o, wd - 2 * o, ht - 2 * o, 2, down ? kShadow : kLight, down ? kLight : kShadow);
  GtkWidget* label = gtk_bin_get_child(GTK_BIN(w));
  if (label != nullptr) {
    if (down) cairo_translate(cr, 1, 1);
    gtk_container_propagate_draw(GTK_CONTAINER(w), label, cr);
    if (c->dlg->Focused(*c)) {
      PangoRectangle ink, logical;
      pango_layout_get_pixel_extents(gtk_label_get_layout(GTK_LABEL(label)), &ink, &logical);
      int lx = 0, ly = 0;
      gtk_label_get_layout_offsets(GTK_LABEL(label), &lx, &ly);
      GtkAllocation b, l;
      gtk_widget_get_allocation(w, &b);
      gtk_widget_get_allocation(label, &l);
      // The layout offsets count from the window that the label draws on; the button's own.
      int x = lx - b.x + logical.x - 2, y = ly - b.y + logical.y - 1;
      FocusMark(cr, std::max(o + 2, x), std::max(o + 2, y), std::min(wd - 2 * (o + 2), logical.width + 4),
                std::min(ht - 2 * (o + 2), logical.height + 2));
    }
  }
  return TRUE;
}

// A check box: a sunken white square, its tick, the text, and the focus mark around the text.
gboolean DrawCheckBox(GtkWidget* w, cairo_t* cr, gpointer data) {
  const Ctl* c = static_cast<const Ctl*>(data);
  int ht = gtk_widget_get_allocated_height(w);
  int box = 11;
  int y = (ht - box) / 2;
  Fill(cr, 0, y, box, box, kLight);
  Bevel(cr, 0, y, box, box, 1, kShadow, kLight);
  Bevel(cr, 1, y + 1, box - 2, box - 2, 1, kBlack, kFace);
  if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w))) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 2);
    cairo_move_to(cr, 2.5, y + 5.5);
    cairo_line_to(cr, 4.5, y + 8);
    cairo_line_to(cr, 8.5, y + 2.5);
    cairo_stroke(cr);
  }
  GtkWidget* label = gtk_bin_get_child(GTK_BIN(w));
  if (label != nullptr) {
    gtk_container_propagate_draw(GTK_CONTAINER(w), label, cr);
    if (c->dlg->Focused(*c)) {
      GtkAllocation b, l;
      gtk_widget_get_allocation(w, &b);
      gtk_widget_get_allocation(label, &l);
      PangoRectangle ink, logical;
      pango_layout_get_pixel_extents(gtk_label_get_layout(GTK_LABEL(label)), &ink, &logical);
      FocusMark(cr, l.x - b.x - 2, l.y - b.y + (l.height - logical.height) / 2 - 1,
                std::min(logical.width + 4, b.width - (l.x - b.x) + 2), logical.height + 2);
    }
  }
  return TRUE;
}

// A list's entry part: a white field sunk into the dialog, and the button that drops the list
// down on its right.
gboolean DrawListField(GtkWidget* w, cairo_t* cr, gpointer data) {
  const Ctl* c = static_cast<const Ctl*>(data);
  int wd = gtk_widget_get_allocated_width(w), ht = gtk_widget_get_allocated_height(w);
  Fill(cr, 0, 0, wd, ht, kLight);
  Bevel(cr, 0, 0, wd, ht, 1, kShadow, kLight);
  Bevel(cr, 1, 1, wd - 2, ht - 2, 1, kBlack, kFace);
  int bw = ht - 4;
  int bx = wd - 2 - bw;
  bool down = c->v.listOpen;
  Fill(cr, bx, 2, bw, bw, kFace);
  Bevel(cr, bx, 2, bw, bw, 2, down ? kShadow : kLight, down ? kLight : kShadow);
  cairo_set_source_rgb(cr, 0, 0, 0);
  double cx = bx + bw / 2.0, cy = 2 + bw / 2.0, s = std::max(3.0, bw / 5.0);
  cairo_move_to(cr, cx - s, cy - s / 2);
  cairo_line_to(cr, cx + s, cy - s / 2);
  cairo_line_to(cr, cx, cy + s / 2 + 1);
  cairo_close_path(cr);
  cairo_fill(cr);
  return FALSE;  // the text over it
}

// The dialog's own area: the frame, and the border of each entry field with a margin, which
// Presentation Manager draws outside the field's own rectangle.
gboolean DrawDialog(GtkWidget* w, cairo_t* cr, gpointer data) {
  DialogWindow* d = static_cast<DialogWindow*>(data);
  DrawFrameBorder(d->frame, cr, gtk_widget_get_allocated_width(w), gtk_widget_get_allocated_height(w));
  for (const auto& c : d->ctls) {
    if (ClassOf(c->v) != ControlClass::EntryField || c->v.gone || !(c->v.style & WS_VISIBLE)) continue;
    if (c->v.style & ES_MARGIN) {
      int mx = PixelsX(kEntryMarginUnits), my = PixelsY(kEntryMarginUnits);
      int x = c->x - mx, y = c->y - my, wd = c->w + 2 * mx, ht = c->h + 2 * my;
      Fill(cr, x, y, wd, ht, kLight);
      Bevel(cr, x, y, wd, ht, 1, kShadow, kLight);
      Bevel(cr, x + 1, y + 1, wd - 2, ht - 2, 1, kBlack, kFace);
    }
  }
  return FALSE;  // the controls over it
}

// ---- What the user does -------------------------------------------------------------------------

gboolean KeyPress(GtkWidget*, GdkEventKey* e, gpointer data) {
  DialogWindow* d = static_cast<DialogWindow*>(data);
  if (e->keyval == GDK_KEY_space && (e->state & GDK_MOD1_MASK)) {
    PopUpSystemMenu(d->frame, reinterpret_cast<GdkEvent*>(e));
    return TRUE;
  }
  wire::Event ev;
  if (d->active && TranslateKey(e, ev.a, ev.b)) {
    ev.kind = wire::Event::KeyPress;
    ev.serial = d->serial;
    Send(ev);
  }
  return TRUE;  // the controls take no key of their own: the model's keys are the keys
}

void CloseDialog(void* owner) {
  DialogWindow* d = static_cast<DialogWindow*>(owner);
  if (!d->active) return;
  wire::Event ev;
  ev.kind = wire::Event::Close;
  ev.serial = d->serial;
  Send(ev);
}

void Clicked(GtkButton*, gpointer data) {
  Ctl* c = static_cast<Ctl*>(data);
  if (!c->dlg->syncing && c->dlg->active) SendControl(*c, wire::Event::Click);
}

gboolean PressListField(GtkWidget*, GdkEventButton* e, gpointer data) {
  Ctl* c = static_cast<Ctl*>(data);
  if (e->type == GDK_BUTTON_PRESS && e->button == 1 && c->dlg->active) SendControl(*c, wire::Event::Click);
  return TRUE;
}

void RowActivated(GtkListBox*, GtkListBoxRow* row, gpointer data) {
  Ctl* c = static_cast<Ctl*>(data);
  if (!c->dlg->syncing && c->dlg->active) SendControl(*c, wire::Event::Choose, gtk_list_box_row_get_index(row));
}

// A click into an entry field: the focus goes there, and its cursor where GTK put it.
gboolean PressedEntry(GtkWidget* w, GdkEventButton* e, gpointer data) {
  Ctl* c = static_cast<Ctl*>(data);
  if (e->type != GDK_BUTTON_PRESS || e->button != 1 || !c->dlg->active) return FALSE;
  SendControl(*c, wire::Event::Focus);
  SendControl(*c, wire::Event::Cursor, gtk_editable_get_position(GTK_EDITABLE(w)));
  return FALSE;
}

// The text changed without a key: an accessibility client wrote it. The program types it.
void EntryChanged(GtkEditable* e, gpointer data) {
  Ctl* c = static_cast<Ctl*>(data);
  if (c->dlg->syncing) return;
  wire::Event ev;
  ev.kind = wire::Event::SetText;
  ev.serial = c->dlg->serial;
  ev.index = c->index;
  ev.text = gtk_entry_get_text(GTK_ENTRY(e));
  Send(ev);
  wire::Wipe(ev.text);
}

// ---- Making the controls -----------------------------------------------------------------------

GtkWidget* TextLabel(const std::string& cp437, bool mnemonic) {
  GtkWidget* l = gtk_label_new(nullptr);
  if (mnemonic) gtk_label_set_markup(GTK_LABEL(l), MnemonicMarkup(cp437).c_str());
  else gtk_label_set_text(GTK_LABEL(l), Utf8(cp437).c_str());
  return l;
}

// A static text: top-left in its rectangle, word-wrapped with DT_WORDBREAK, else cut with "...".
void MakeStatic(Ctl& c) {
  const wire::ControlView& v = c.v;
  c.top = c.text = TextLabel(v.text, false);
  gtk_label_set_xalign(GTK_LABEL(c.text), 0);
  gtk_label_set_yalign(GTK_LABEL(c.text), 0);
  if (v.style & DT_WORDBREAK) {
    gtk_label_set_line_wrap(GTK_LABEL(c.text), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(c.text), 1);
  } else {
    gtk_label_set_ellipsize(GTK_LABEL(c.text), PANGO_ELLIPSIZE_END);
  }
}

// An entry field on a buffer that wipes what it held, its text hidden with ES_UNREADABLE.
void MakeEntryField(Ctl& c) {
  const wire::ControlView& v = c.v;
  GtkEntryBuffer* buffer = GTK_ENTRY_BUFFER(g_object_new(kv_wiped_buffer_get_type(), nullptr));
  c.top = c.focus = gtk_entry_new_with_buffer(buffer);
  g_object_unref(buffer);
  gtk_entry_set_has_frame(GTK_ENTRY(c.top), FALSE);
  gtk_entry_set_width_chars(GTK_ENTRY(c.top), 1);
  if (v.style & ES_UNREADABLE) {
    gtk_entry_set_visibility(GTK_ENTRY(c.top), FALSE);
    gtk_entry_set_invisible_char(GTK_ENTRY(c.top), '*');
  }
  g_signal_connect(c.top, "changed", G_CALLBACK(EntryChanged), &c);
  g_signal_connect_after(c.top, "button-press-event", G_CALLBACK(PressedEntry), &c);
}

// A drop-down list: a field that shows the choice over a list that drops down below it.
void MakeComboBox(Ctl& c, const std::string& name) {
  // The control is its whole template rectangle: the entry part at its top, the list
  // dropping down into the rest of it, as Presentation Manager lays a drop-down list out.
  c.top = gtk_event_box_new();
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(c.top), FALSE);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(c.top), box);
  c.field = c.focus = gtk_event_box_new();
  gtk_widget_set_can_focus(c.field, TRUE);
  int fh = std::min(c.h, FontMetrics().charHeight + 6);
  gtk_widget_set_size_request(c.field, c.w, fh);
  c.text = gtk_label_new(nullptr);
  gtk_label_set_xalign(GTK_LABEL(c.text), 0);
  gtk_label_set_ellipsize(GTK_LABEL(c.text), PANGO_ELLIPSIZE_END);
  gtk_widget_set_halign(c.text, GTK_ALIGN_START);
  gtk_widget_set_margin_start(c.text, 3);
  gtk_widget_set_margin_end(c.text, fh);
  gtk_container_add(GTK_CONTAINER(c.field), c.text);
  g_signal_connect(c.field, "draw", G_CALLBACK(DrawListField), &c);
  g_signal_connect(c.field, "button-press-event", G_CALLBACK(PressListField), &c);
  gtk_box_pack_start(GTK_BOX(box), c.field, FALSE, FALSE, 0);
  c.scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(c.scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(c.scroller), GTK_SHADOW_IN);
  gtk_widget_set_size_request(c.scroller, c.w, std::max(1, c.h - fh));
  c.list = gtk_list_box_new();
  gtk_list_box_set_activate_on_single_click(GTK_LIST_BOX(c.list), TRUE);
  gtk_widget_set_can_focus(c.list, FALSE);
  g_signal_connect(c.list, "row-activated", G_CALLBACK(RowActivated), &c);
  gtk_container_add(GTK_CONTAINER(c.scroller), c.list);
  gtk_box_pack_start(GTK_BOX(box), c.scroller, FALSE, FALSE, 0);
  gtk_widget_set_no_show_all(c.scroller, TRUE);
  AtkObject* a = gtk_widget_get_accessible(c.top);
  atk_object_set_role(a, ATK_ROLE_COMBO_BOX);
  atk_object_set_name(a, name.c_str());
  atk_object_set_role(gtk_widget_get_accessible(c.field), ATK_ROLE_TEXT);
  atk_object_set_name(gtk_widget_get_accessible(c.field), name.c_str());
  atk_object_set_role(gtk_widget_get_accessible(c.list), ATK_ROLE_LIST);
}

// A push button or a check box, drawn as Presentation Manager draws them.
void MakeButton(Ctl& c) {
  const wire::ControlView& v = c.v;
  bool check = IsCheckBox(v);
  c.top = c.focus = check ? gtk_check_button_new() : gtk_button_new();
  c.text = TextLabel(v.text, true);
  gtk_label_set_ellipsize(GTK_LABEL(c.text), PANGO_ELLIPSIZE_END);
  if (check) gtk_label_set_xalign(GTK_LABEL(c.text), 0);
  gtk_container_add(GTK_CONTAINER(c.top), c.text);
  gtk_widget_set_focus_on_click(c.top, FALSE);
  g_signal_connect(c.top, "draw", check ? G_CALLBACK(DrawCheckBox) : G_CALLBACK(DrawPushButton), &c);
  g_signal_connect(c.top, "clicked", G_CALLBACK(Clicked), &c);
}

// The label and its field know each other, as a screen reader asks.
void RelateToLabel(DialogWindow* d, Ctl& c, const std::vector<wire::ControlView>& all) {
  const wire::ControlView& v = c.v;
  if (c.focus != nullptr && c.index > 0 && ClassOf(all[c.index - 1]) == ControlClass::Static &&
      ClassOf(v) != ControlClass::Button) {
    Ctl& label = *d->ctls[static_cast<std::size_t>(c.index - 1)];
    AtkObject* la = gtk_widget_get_accessible(label.top);
    AtkObject* fa = gtk_widget_get_accessible(ClassOf(v) == ControlClass::ComboBox ? c.top : c.focus);
    atk_object_add_relationship(la, ATK_RELATION_LABEL_FOR, fa);
    atk_object_add_relationship(fa, ATK_RELATION_LABELLED_BY, la);
  }
}

// The widget of control c in window d, named for screen readers and put at its place.
void MakeControl(DialogWindow* d, Ctl& c, const std::vector<wire::ControlView>& all) {
  const wire::ControlView& v = c.v;
  std::string name = AccessibleName(all, static_cast<std::size_t>(c.index));
  switch (ClassOf(v)) {
    case ControlClass::Static: MakeStatic(c); break;
    case ControlClass::EntryField: MakeEntryField(c); break;
    case ControlClass::ComboBox: MakeComboBox(c, name); break;
    case ControlClass::Button: MakeButton(c); break;
  }
  if (ClassOf(v) != ControlClass::ComboBox && ClassOf(v) != ControlClass::Static)
    atk_object_set_name(gtk_widget_get_accessible(c.top), name.c_str());
  RelateToLabel(d, c, all);
  // The control's identifier, as scripts and help tables name it, for tools that drive it.
  if (v.id != kNoId) atk_object_set_accessible_id(gtk_widget_get_accessible(c.top), std::to_string(v.id).c_str());
  gtk_widget_set_size_request(c.top, c.w, c.h);
  gtk_fixed_put(GTK_FIXED(d->fixed), c.top, c.x, c.y);
}

void SetItems(Ctl& c, const std::vector<std::string>& items) {
  GList* rows = gtk_container_get_children(GTK_CONTAINER(c.list));
  for (GList* r = rows; r != nullptr; r = r->next) gtk_widget_destroy(GTK_WIDGET(r->data));
  g_list_free(rows);
  for (const std::string& item : items) {
    GtkWidget* l = gtk_label_new(Utf8(item).c_str());
    gtk_label_set_xalign(GTK_LABEL(l), 0);
    gtk_label_set_ellipsize(GTK_LABEL(l), PANGO_ELLIPSIZE_END);
    gtk_container_add(GTK_CONTAINER(c.list), l);
  }
  gtk_widget_show_all(c.list);
}

// Brings the list's highlighted item into view, one row height an item.
void ScrollToHighlight(Ctl& c) {
  GtkListBoxRow* row = gtk_list_box_get_row_at_index(GTK_LIST_BOX(c.list), c.v.highlight);
  if (row == nullptr) return;
  int minimum = 0, natural = 0;
  gtk_widget_get_preferred_height(GTK_WIDGET(row), &minimum, &natural);
  GtkAdjustment* adj = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(c.scroller));
  double top = static_cast<double>(c.v.highlight) * natural, page = gtk_adjustment_get_page_size(adj);
  if (page <= 0) page = std::max(1, c.h - gtk_widget_get_allocated_height(c.field));
  double value = gtk_adjustment_get_value(adj);
  if (top < value) value = top;
  if (top + natural > value + page) value = top + natural - page;
  gtk_adjustment_set_value(adj, value);
}

void UpdateControl(DialogWindow* d, Ctl& c, const wire::ControlView& v) {
  const wire::ControlView old = c.v;
  c.v = v;
  bool shown = !v.gone && (v.style & WS_VISIBLE);
  gtk_widget_set_visible(c.top, shown);
  gtk_widget_set_sensitive(c.top, (v.style & WS_DISABLED) == 0);
  switch (ClassOf(v)) {
    case ControlClass::Static:
      if (v.text != old.text) gtk_label_set_text(GTK_LABEL(c.text), Utf8(v.text).c_str());
      break;
    case ControlClass::EntryField: {
      std::string t = Utf8(v.text);
      if (t != gtk_entry_get_text(GTK_ENTRY(c.top))) gtk_entry_set_text(GTK_ENTRY(c.top), t.c_str());
      wire::Wipe(t);
      gtk_editable_set_position(GTK_EDITABLE(c.top), static_cast<gint>(v.cursor));
      if (v.selectedAll) gtk_editable_select_region(GTK_EDITABLE(c.top), 0, -1);
      else gtk_editable_select_region(GTK_EDITABLE(c.top), static_cast<gint>(v.cursor), static_cast<gint>(v.cursor));
      break;
    }
    case ControlClass::ComboBox: {
      if (v.text != old.text || c.text == nullptr) gtk_label_set_text(GTK_LABEL(c.text), Utf8(v.text).c_str());
      atk_object_set_description(gtk_widget_get_accessible(c.top), Utf8(v.text).c_str());
      GtkStyleContext* sc = gtk_widget_get_style_context(c.text);
      if (d->Focused(c) && !v.listOpen) gtk_style_context_add_class(sc, "pm-selected");
      else gtk_style_context_remove_class(sc, "pm-selected");
      if (v.items != old.items || gtk_list_box_get_row_at_index(GTK_LIST_BOX(c.list), 0) == nullptr) SetItems(c, v.items);
      gtk_widget_set_visible(c.scroller, v.listOpen);
      if (v.listOpen) {
        gtk_list_box_select_row(GTK_LIST_BOX(c.list), gtk_list_box_get_row_at_index(GTK_LIST_BOX(c.list), v.highlight));
        ScrollToHighlight(c);
      }
      gtk_widget_queue_draw(c.field);
      break;
    }
    case ControlClass::Button:
      if (v.text != old.text) gtk_label_set_markup(GTK_LABEL(c.text), MnemonicMarkup(v.text).c_str());
      if (IsCheckBox(v) && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(c.top)) != v.checked)
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c.top), v.checked);
      if (IsPushButton(v) && (v.style & BS_DEFAULT)) {
        gtk_widget_set_can_default(c.top, TRUE);
        if (!gtk_widget_has_default(c.top)) gtk_widget_grab_default(c.top);
      }
      gtk_widget_queue_draw(c.top);  // its focus mark
      break;
  }
}

}  // namespace

DialogWindow* NewDialogWindow(const wire::DialogView& v) {
  auto* d = new DialogWindow;
  d->serial = v.serial;
  // The frame as the terminal reads the template: whole character cells (four units a column,
  // eight a line, rounded up), its top line the border's and the title bar's. Controls count from
  // the lower left, so each keeps its template rectangle, and every control the terminal shows
  // below its title line is below the title bar here too.
  CellSize cells = FrameCells(static_cast<SHORT>(v.cx), static_cast<SHORT>(v.cy));
  d->width = cells.cols * FontMetrics().charWidth;
  d->height = cells.rows * FontMetrics().charHeight;
  d->frame.onClose = CloseDialog;
  d->frame.owner = d;
  MakeFrame(d->frame, v.title, false);
  atk_object_set_role(gtk_widget_get_accessible(d->frame.window), ATK_ROLE_DIALOG);
  atk_object_set_accessible_id(gtk_widget_get_accessible(d->frame.window), std::to_string(v.id).c_str());
  d->fixed = gtk_fixed_new();
  gtk_widget_set_has_window(d->fixed, FALSE);
  gtk_widget_set_size_request(d->fixed, d->width, d->height);
  gtk_container_add(GTK_CONTAINER(d->frame.window), d->fixed);
  g_signal_connect(d->fixed, "draw", G_CALLBACK(DrawDialog), d);
  if (v.frameFlags & FCF_TITLEBAR) {
    gtk_widget_set_size_request(d->frame.titleBar, d->width - 2 * kBorder, TitleBarHeight());
    gtk_fixed_put(GTK_FIXED(d->fixed), d->frame.titleBar, kBorder, kBorder);
  }
  if (!(v.frameFlags & FCF_SYSMENU)) gtk_widget_set_no_show_all(d->frame.systemMenu, TRUE);
  for (std::size_t i = 0; i < v.controls.size(); ++i) {
    auto c = std::make_unique<Ctl>();
    c->dlg = d;
    c->index = static_cast<int>(i);
    c->v = v.controls[i];
    c->v.text.clear();  // the first update shows it
    c->v.items.clear();
    c->w = PixelsX(v.controls[i].cx);
    c->h = PixelsY(v.controls[i].cy);
    c->x = PixelsX(v.controls[i].x);
    c->y = d->height - PixelsY(v.controls[i].y) - c->h;
    d->ctls.push_back(std::move(c));
  }
  for (auto& c : d->ctls) MakeControl(d, *c, v.controls);
  g_signal_connect(d->frame.window, "key-press-event", G_CALLBACK(KeyPress), d);
  gtk_window_move(GTK_WINDOW(d->frame.window), PixelsX(v.x), DesktopHeight() - PixelsY(v.y) - d->height);
  return d;
}

void UpdateDialogWindow(DialogWindow* d, const wire::DialogView& v) {
  d->syncing = true;
  bool activated = v.active && !d->active;
  d->active = v.active;
  d->focus = v.focus;
  SetFrameTitle(d->frame, v.title);
  SetFrameActive(d->frame, v.active);
  for (std::size_t i = 0; i < d->ctls.size() && i < v.controls.size(); ++i) UpdateControl(d, *d->ctls[i], v.controls[i]);
  if (!d->shown) {
    gtk_widget_show_all(d->frame.window);
    d->shown = true;
  }
  if (v.focus >= 0 && static_cast<std::size_t>(v.focus) < d->ctls.size()) {
    Ctl& c = *d->ctls[static_cast<std::size_t>(v.focus)];
    if (c.focus != nullptr && gtk_window_get_focus(GTK_WINDOW(d->frame.window)) != c.focus) gtk_widget_grab_focus(c.focus);
    if (c.focus != nullptr && ClassOf(c.v) == ControlClass::EntryField) UpdateControl(d, c, c.v);  // the selection again
  }
  if (activated) gtk_window_present(GTK_WINDOW(d->frame.window));
  gtk_widget_queue_draw(d->frame.window);
  d->syncing = false;
}

void DestroyDialogWindow(DialogWindow* d) {
  d->syncing = true;
  gtk_widget_destroy(d->frame.window);
  delete d;
}

GtkWindow* DialogGtkWindow(DialogWindow* d) { return GTK_WINDOW(d->frame.window); }

}  // namespace os2::pm::view
