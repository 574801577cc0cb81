// Internal to os2/pm (the window back end): what the program and its window process tell each
// other over their socket.
//
// The window back end (backend_gui.cpp) keeps the dialog model in the program, as every back
// end does; the windows themselves are drawn by a process of its own, kvpmview
// (backend_gui_view*.cpp, the only files that include GTK), started for the program and ended
// with it. The program sends it the scene, everything that is up and how it stands; the view
// sends back what the user did. So the exits stay as they are linked (static, without GTK), a
// lost display ends the view and never the program, and the view never holds the text of an
// unreadable field: it is sent one '*' a character, as the transcript has it.
//
// On the socket (a stream), each message is a frame: its length (4 bytes, little-endian), then
// the fields one after the other, numbers as 4 bytes little-endian, texts as their length and
// their bytes (code page 437). The first frame is the view's: Ready with the dialog font's
// metrics, or Fail with why it cannot show windows (the display cannot be opened).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "os2/pm/keys.h"

namespace os2::pm::wire {

inline constexpr std::uint32_t kMaxFrame = 16u << 20;

// ---- The program to the view ----------------------------------------------------------------

struct ControlView {
  std::uint16_t id = 0;
  std::uint32_t cls = 0;  // ControlClass
  std::uint32_t style = 0;
  std::int32_t x = 0, y = 0, cx = 0, cy = 0;  // dialog units, from the frame's lower left
  std::string text;                           // an unreadable field's as one '*' a character
  std::uint32_t limit = 0;
  std::uint32_t cursor = 0;
  bool selectedAll = false;
  bool checked = false;
  std::vector<std::string> items;
  std::int32_t selection = -1;
  bool listOpen = false;
  std::int32_t highlight = 0;
  bool gone = false;  // destroyed: shown no more
};

struct DialogView {
  std::uint32_t serial = 0;  // names the dialog in the view's events
  std::uint16_t id = 0;
  std::string title;
  std::int32_t x = 0, y = 0, cx = 0, cy = 0;  // the frame, from the desktop's lower left
  std::uint32_t frameFlags = 0;
  bool active = false;  // the keys go to it: its modal loop waits, nothing is over it
  std::int32_t focus = -1;
  std::vector<ControlView> controls;  // template order
};

// A message box or a help window over the dialogs.
struct OverlayView {
  std::uint32_t serial = 0;
  bool help = false;
  std::uint32_t ownerSerial = 0;  // the dialog it is modal to, 0 for the desktop
  std::string title;              // the box's title, the help window's title
  std::string text;               // the box's text
  std::uint32_t style = 0;        // MB_*
  std::uint16_t panel = 0;        // help
  std::string heading;
  bool showPanelId = false;
  std::vector<std::string> paragraphs;
};

struct Scene {
  std::vector<DialogView> dialogs;    // in the order they were made
  std::vector<OverlayView> overlays;  // in the order they came up; the last is on top
  bool beep = false;                  // the last key was refused (a full entry field)
};

// ---- The view to the program ----------------------------------------------------------------

struct Event {
  enum Kind : std::uint32_t {
    Ready = 1,    // a: average character width, b: character height, in pixels
    Fail,         // text: why the view cannot show windows
    KeyPress,     // serial, a: Key, b: the character
    Click,        // serial, index: a push button, a check box, a list's entry part
    Focus,        // serial, index: the control was clicked into
    Cursor,       // serial, index, a: where the cursor of an entry field went
    Choose,       // serial, index, a: the item of an open list
    SetText,      // serial, index, text: an accessibility client wrote the entry field's text
    Close,        // serial: the system menu's Close, or the window's close button
    OverlayDone,  // serial: the message box is answered, the help window closed
  } kind = Ready;
  std::uint32_t serial = 0;
  std::int32_t index = -1;
  std::int32_t a = 0, b = 0;
  std::string text;
};

// ---- Frames -----------------------------------------------------------------------------------

std::string EncodeScene(const Scene& scene);
bool DecodeScene(const std::string& frame, Scene& scene);
std::string EncodeEvent(const Event& ev);
bool DecodeEvent(const std::string& frame, Event& ev);

// Overwrites a text's bytes before it goes, for texts that held what a user typed.
void Wipe(std::string& s);

// Reads frames off a stream socket as they arrive.
class FrameReader {
 public:
  // Reads what the socket has (non-blocking or after poll said so). False when the peer has
  // gone or sent what is no frame.
  bool Fill(int fd);
  // The next whole frame, if one is there.
  bool Next(std::string& frame);
  ~FrameReader() { Wipe(buffer_); }

 private:
  std::string buffer_;
  bool bad_ = false;  // a frame longer than any that is sent came
};

// Writes a whole frame (blocking). False when the peer has gone.
bool WriteFrame(int fd, const std::string& frame);

}  // namespace os2::pm::wire
