// The transcript's events as JSON lines, and where they go.
#include "os2/pm/transcript.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "os2/pm/dialog.h"

namespace os2::pm {

namespace {

// Builds each event as a JSON object and appends it as one line to a destination shared by the
// whole process. The Transcript functions format their event and pass it to Emit, which adds the
// number of the script line being played and writes to the descriptor held in the sink. The
// destination is chosen by OpenTranscript, or by the first event if nothing chose it before.
// CloseTranscript puts the sink back to its unchosen state.
struct Sink {
  bool chosen = false;
  int fd = -1;
  bool ownsFd = false;
  int line = 0;  // the script line being played
};

Sink& TheSink() {
  static Sink sink;
  return sink;
}

void Choose(bool toStderr) {
  Sink& s = TheSink();
  if (s.ownsFd && s.fd >= 0) ::close(s.fd);
  // The line being played outlives the change of destination; the reset below would otherwise set
  // it to 0.
  int playing = s.line;
  s = Sink{};
  s.line = playing;
  s.chosen = true;
  const char* path = std::getenv("OS2_PM_TRANSCRIPT");
  if (path != nullptr && *path != '\0') {
    // O_APPEND puts each write at the current end of the file, which lets several processes share
    // it.
    s.fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    s.ownsFd = s.fd >= 0;
    // The descriptor stays -1 while chosen is already true, so later events are dropped without
    // another attempt or message. Standard error is not used instead.
    if (s.fd < 0) std::fprintf(stderr, "os2 pm: cannot open the transcript %s\n", path);
  } else if (toStderr) {
    // Borrowed: ownsFd stays false, so closing the transcript leaves standard error open.
    s.fd = STDERR_FILENO;
  }
}

// Writes one event; withLine: it may name the script line being played.
void Emit(const std::string& object, bool withLine = true) {
  Sink& s = TheSink();
  if (!s.chosen) Choose(false);
  if (s.fd < 0) return;
  std::string line = object;
  if (withLine && s.line > 0) line.insert(line.size() - 1, ",\"line\":" + std::to_string(s.line));
  line += "\n";
  const char* p = line.data();
  std::size_t left = line.size();
  // A short write goes on with the rest and an interrupted one is repeated; on another failure the
  // rest of the event is given up silently.
  while (left > 0) {
    ssize_t n = ::write(s.fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

std::string Num(unsigned long v) { return std::to_string(v); }

}  // namespace

std::string StateJson(const Dialog& dlg) {
  std::string out = "{";
  bool first = true;
  for (const Control& c : dlg.controls) {
    if (c.destroyed || c.id == kNoId || c.IsPushButton()) continue;
    std::string value;
    if (c.IsEntry() || c.IsStatic()) {
      // ShownText and not the text itself, so that an unreadable field gives its mask characters.
      value = JsonString(c.ShownText());
    } else if (c.IsCheckBox()) {
      value = c.checked ? "1" : "0";
    } else if (c.IsCombo()) {
      value = "{\"text\":" + JsonString(c.text) + ",\"selected\":" + std::to_string(c.selection) + ",\"items\":[";
      for (std::size_t i = 0; i < c.items.size(); ++i) {
        if (i) value += ",";
        value += JsonString(c.items[i]);
      }
      value += "]}";
    } else {
      continue;
    }
    // The comma depends on what was written, not on the loop's position, as skipped controls may
    // come first.
    if (!first) out += ",";
    first = false;
    out += "\"" + std::to_string(c.id) + "\":" + value;
  }
  return out + "}";
}

void OpenTranscript(bool toStderr) { Choose(toStderr); }

void SetTranscriptLine(int line) { TheSink().line = line; }

void CloseTranscript() {
  Sink& s = TheSink();
  if (s.ownsFd && s.fd >= 0) ::close(s.fd);
  // Clears the script line too. An event after this chooses again, with OS2_PM_TRANSCRIPT as the
  // only possible destination.
  s = Sink{};
}

void TranscriptDialog(const Dialog& dlg) {
  Emit("{\"ev\":\"dialog\",\"id\":" + Num(dlg.id) + ",\"title\":" + JsonString(dlg.title) +
       ",\"state\":" + StateJson(dlg) + "}");
}

void TranscriptDismiss(const Dialog& dlg) {
  Emit("{\"ev\":\"dismiss\",\"id\":" + Num(dlg.id) + ",\"result\":" + Num(dlg.result) +
       ",\"state\":" + StateJson(dlg) + "}");
}

void TranscriptMsgBox(std::string_view title, std::string_view text, ULONG style, long owner) {
  Emit("{\"ev\":\"msgbox\",\"title\":" + JsonString(title) + ",\"text\":" + JsonString(text) +
       ",\"style\":" + Num(style) + ",\"owner\":" + (owner < 0 ? std::string("\"desktop\"") : Num(static_cast<unsigned long>(owner))) +
       "}");
}

void TranscriptFocus(USHORT id) { Emit("{\"ev\":\"focus\",\"id\":" + Num(id) + "}"); }

void TranscriptHelp(USHORT panel) { Emit("{\"ev\":\"help\",\"panel\":" + Num(panel) + "}"); }

void TranscriptPost(HWND hwnd, ULONG msg, ULONG mp1, ULONG mp2, bool delivered) {
  Emit("{\"ev\":\"post\",\"hwnd\":" + Num(hwnd) + ",\"msg\":" + Num(msg) + ",\"mp1\":" + Num(mp1) +
       ",\"mp2\":" + Num(mp2) + ",\"delivered\":" + (delivered ? "true" : "false") + "}");
}

void TranscriptScriptEnd() { Emit("{\"ev\":\"script-end\"}", false); }

// Carries its own line number, so Emit must not add a second "line" member.
void TranscriptScriptError(int line, std::string_view message) {
  Emit("{\"ev\":\"script-error\",\"line\":" + std::to_string(line) + ",\"message\":" + JsonString(message) + "}",
       false);
}

}  // namespace os2::pm
