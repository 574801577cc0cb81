// OS2_PM=script: plays the script OS2_PM_SCRIPT while a dialog waits for input, answers every
// message box with OK, and shows and closes help windows at once. The transcript goes to
// standard error unless OS2_PM_TRANSCRIPT names a file; the events that a script line leads to
// carry its number ("line").
//
// When the script has no more actions while a dialog waits (`script-end`), or a line cannot be
// played (`script-error`, and the rest of the script is dropped), the dialog is closed as by
// the system menu's Close. A dialog procedure that ignores the close would wait for ever: the
// player then dismisses the dialog itself with DID_CANCEL and says so on standard error, so
// that a run always ends.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string.h>

#include "os2/pm/backend.h"
#include "os2/pm/controls.h"
#include "os2/pm/dialog.h"
#include "os2/pm/keyboard.h"
#include "os2/pm/message_queue.h"
#include "os2/pm/script.h"
#include "os2/pm/transcript.h"

namespace os2::pm {

namespace {

constexpr std::size_t kMaxScript = 16u << 20;
constexpr int kMaxDrain = 1000;  // posted messages delivered after a close, at most

bool ReadWhole(const char* path, std::string& out, std::string& error) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::string("cannot read the script ") + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = std::string("cannot read the script ") + path + ": not a file";
    ::close(fd);
    return false;
  }
  // A script may hold a secret (kvsecu's code): read into one buffer, which is not given up
  // on the way (a file that grows meanwhile is read in a larger one, the smaller cleared).
  out.reserve(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), kMaxScript) + 1);
  char buf[4096];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::string("cannot read the script ") + path + ": " + std::strerror(errno);
      ok = false;
      break;
    }
    if (n == 0) break;
    if (out.size() + static_cast<std::size_t>(n) > out.capacity()) {
      std::string larger;
      larger.reserve(2 * out.capacity() + static_cast<std::size_t>(n));
      larger.append(out);
      WipeText(out);
      out.swap(larger);
    }
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > kMaxScript) {
      error = std::string("the script ") + path + " is larger than 16 MiB";
      ok = false;
      break;
    }
  }
  ::explicit_bzero(buf, sizeof buf);
  ::close(fd);
  return ok;
}

bool HasControlChar(const std::string& s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// Plays one action; "" when it could be played, else why not.
std::string Play(Dialog& dlg, const ScriptAction& a) {
  if (a.verb == ScriptAction::KeyPress) {
    UserKey(dlg, KeyEvent{a.key, 0});
    return "";
  }
  if (a.verb == ScriptAction::Close) {
    UserClose(dlg);
    return "";
  }
  std::string name = "control " + std::to_string(a.id);
  int i = dlg.IndexOf(a.id);
  if (i < 0) return name + " is not in dialog " + std::to_string(dlg.id);
  Control& c = dlg.controls[i];
  if (!c.Focusable()) return name + " cannot be used (hidden, disabled or static)";
  switch (a.verb) {
    case ScriptAction::Type: {
      if (!c.IsEntry()) return name + " is not an entry field";
      if (HasControlChar(a.text)) return "the text for " + name + " holds a control character";
      UserFocus(dlg, i, true);
      UserKey(dlg, KeyEvent{Key::Delete, 0});  // the selected old text goes
      for (unsigned char ch : a.text) {
        if (dlg.dismissed || dlg.destroyed || dlg.focus != i) break;
        UserKey(dlg, KeyEvent{Key::Char, ch});
      }
      return "";
    }
    case ScriptAction::Select: {
      if (!c.IsCombo()) return name + " is not a list";
      UserFocus(dlg, i, false);
      UserOpenList(dlg, i);
      if (dlg.dismissed || dlg.destroyed || !c.listOpen) return "";
      // Looked up once the list is down: the owner may have changed it on CBN_SHOWLIST.
      for (std::size_t k = 0; k < c.items.size(); ++k) {
        if (c.items[k] == a.text) {
          c.highlight = static_cast<LONG>(k);
          UserKey(dlg, KeyEvent{Key::Enter, 0});
          return "";
        }
      }
      UserCloseList(dlg, i);
      return "list " + std::to_string(a.id) + " has no item \"" + a.text + "\"";
    }
    case ScriptAction::Check:
      if (!c.IsCheckBox()) return name + " is not a check box";
      if (c.checked != a.on) UserClick(dlg, i);
      return "";
    case ScriptAction::Press:
      if (!c.IsPushButton()) return name + " is not a push button";
      UserClick(dlg, i);
      return "";
    default:
      return "";
  }
}

void CloseForGood(Dialog& dlg) {
  UserClose(dlg);
  for (int n = 0; n < kMaxDrain && !dlg.dismissed && !dlg.destroyed && DispatchPostedMessage(); ++n) {
  }
  if (!dlg.dismissed && !dlg.destroyed) {
    std::fprintf(stderr,
                 "os2 pm: dialog %u stayed open after its Close; the script player dismisses it with "
                 "DID_CANCEL\n",
                 dlg.id);
    DismissDialog(dlg, DID_CANCEL);
  }
}

class ScriptBackend final : public Backend {
 public:
  const char* Name() const override { return "script"; }

  bool Start(std::string& error) override {
    const char* path = std::getenv("OS2_PM_SCRIPT");
    return player_.Load(path, error);
  }

  void Stop() override {}
  bool TranscriptToStderr() const override { return true; }
  void Wait(Dialog& dlg) override { player_.Step(dlg); }
  ULONG MessageBox(const MessageBoxRequest&) override { return MBID_OK; }
  void ShowHelp(const HelpWindowRequest&) override {}

 private:
  ScriptPlayer player_;
};

}  // namespace

bool ScriptPlayer::Load(const char* path, std::string& error) {
  if (path == nullptr || *path == '\0') return true;  // an empty script
  std::string text;
  bool read = ReadWhole(path, text, error);
  if (read) actions_ = ParseScript(text);
  WipeText(text);  // the actions hold what is still to be played
  return read;
}

void ScriptPlayer::Step(Dialog& dlg) {
  if (over_ || next_ >= actions_.size()) {
    over_ = true;
    TranscriptScriptEnd();
    CloseForGood(dlg);
    return;
  }
  ScriptAction& a = actions_[next_++];
  std::string error;
  if (a.error.empty()) {
    SetTranscriptLine(a.line);
    error = Play(dlg, a);
    SetTranscriptLine(0);
  } else {
    error = a.error;
  }
  WipeText(a.text);  // typed: the control has it now
  if (!error.empty()) {
    over_ = true;
    TranscriptScriptError(a.line, error);
    Forget(next_);  // the rest is dropped
    CloseForGood(dlg);
  }
}

void ScriptPlayer::Forget(std::size_t from) {
  for (std::size_t i = from; i < actions_.size(); ++i) WipeText(actions_[i].text);
}

ScriptPlayer::ScriptPlayer() = default;
ScriptPlayer::~ScriptPlayer() { Forget(0); }

std::unique_ptr<Backend> MakeScriptBackend() { return std::make_unique<ScriptBackend>(); }

}  // namespace os2::pm
