// OS2_PM=gui: dialogs, message boxes and help windows as windows on the display.
//
// The dialog model stays here, in the program, as with every back end; the windows are drawn
// by the view process kvpmview (backend_gui_view*.cpp), which this back end starts beside the
// program's own executable and which ends with it (backend_gui_wire.h says why, and what they
// tell each other). Before each wait the view is sent the scene; what the user does in the
// windows comes back as the keys and clicks of the model (keyboard.h, controls.h), so that
// everything works as in the terminal and the transcript is the same.
//
// With OS2_PM_SCRIPT set, the script is played through the windows as the script player plays
// it (backend.h's ScriptPlayer): the same events, the message boxes answered with OK, the help
// windows shown and closed at once, the transcript on standard error unless
// OS2_PM_TRANSCRIPT names a file. Without it, a person answers, and the transcript goes only to
// OS2_PM_TRANSCRIPT, as with the terminal.
//
// Ctrl-C in the terminal that started the program (SIGINT; the view ignores it) is the user's
// cancel, as in the terminal back end: a waiting dialog is cancelled as by Esc; a message box
// is answered with OK and a help window closed, and the dialog is cancelled as soon as it
// waits again. SIGTERM and SIGHUP (the host's end reaches an exit as SIGTERM), and a view that
// ends (the display connection was lost, or the view was killed), end the dialogs: every
// dialog that waits from then on is cancelled (and dismissed with DID_CANCEL if its procedure
// ignores that), message boxes are answered with OK unseen and help is not shown, so that the
// program ends as after Cancel, without writing anything.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "os2/pm/backend.h"
#include "os2/pm/backend_gui_wire.h"
#include "os2/pm/controls.h"
#include "os2/pm/cp437.h"
#include "os2/pm/dialog.h"
#include "os2/pm/endpoint.h"
#include "os2/pm/keyboard.h"
#include "os2/pm/window_registry.h"

namespace os2::pm {

namespace {

constexpr const char kViewProgram[] = "kvpmview";

// ---- Signals ------------------------------------------------------------------------------------

volatile sig_atomic_t gInterrupted = 0;
volatile sig_atomic_t gEnding = 0;
volatile sig_atomic_t gWakeFd = -1;

extern "C" void OnGuiSignal(int sig) {
  int saved = errno;
  if (sig == SIGINT) gInterrupted = 1;
  else gEnding = 1;
  if (gWakeFd >= 0) {
    ssize_t ignored = ::write(gWakeFd, "s", 1);  // a full pipe is awake already
    (void)ignored;
  }
  errno = saved;
}

constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP};

// ---- Texts --------------------------------------------------------------------------------------

// The code page 437 bytes of a UTF-8 text from the view; a character the code page lacks is left
// out and counted in dropped.
std::string Cp437FromUtf8(const std::string& s, int& dropped) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
      ++dropped;
      ++i;
      continue;
    }
    char32_t c = len == 1 ? b : b & (0x7F >> len);
    for (int k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
    i += static_cast<std::size_t>(len);
    unsigned char ch = UnicodeToCp437(c);
    if (ch == 0) ++dropped;
    else out.push_back(static_cast<char>(ch));
  }
  return out;
}

// The folder of this program's executable, where the view program lies beside it.
std::string OwnFolder() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<std::size_t>(n));
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') return true;
  }
  return false;
}

class GuiBackend final : public Backend {
 public:
  const char* Name() const override { return "gui"; }
  bool Start(std::string& error) override;
  void Stop() override;
  bool TranscriptToStderr() const override { return scripted_; }
  void Wait(Dialog& dlg) override;
  ULONG MessageBox(const MessageBoxRequest& box) override;
  void ShowHelp(const HelpWindowRequest& help) override;

 private:
  enum class Input { Event, Posted, Interrupt, Ending };

  struct Overlay {
    std::uint32_t serial = 0;
    const MessageBoxRequest* box = nullptr;
    const HelpWindowRequest* help = nullptr;
  };

  bool StartView(std::string& error);
  // Sends the scene when it differs from the one the view has.
  void SendScene();
  // Waits for the view's next event (or a signal, or with endpoints a posted message).
  Input Read(wire::Event& ev, bool withEndpoints);
  // The view's events that came meanwhile, dropped (while a script plays), noting a lost view.
  void DropEvents();
  // Plays an event of the view on the waiting dialog.
  void Apply(Dialog& dlg, wire::Event& ev);
  // The dialog ends as after Cancel, whatever its procedure does with the cancel.
  static void End(Dialog& dlg) {
    UserCancel(dlg);
    if (!dlg.dismissed && !dlg.destroyed) DismissDialog(dlg, DID_CANCEL);
  }
  bool Ending() {
    if (gEnding && !ending_) std::fprintf(stderr, "os2 pm: ended by a signal: the dialog is cancelled\n");
    if (gEnding) ending_ = true;
    return ending_;
  }
  bool TakeInterrupt() {
    if (!gInterrupted) return false;
    gInterrupted = 0;
    return true;
  }
  void ViewLost() {
    if (!ending_)
      std::fprintf(stderr, "os2 pm: the window process ended (the display connection was lost?): the dialog is cancelled\n");
    ending_ = true;
  }
  // Runs a message box or help window until the view says it was answered or closed.
  void RunOverlay(Overlay& o);

  int fd_ = -1;
  pid_t view_ = -1;
  int wake_[2] = {-1, -1};
  bool started_ = false;
  bool ending_ = false;       // signal or lost view: every dialog that waits is cancelled
  bool interrupted_ = false;  // Ctrl-C during an overlay, for the dialog that waits next
  bool beep_ = false;
  bool scripted_ = false;
  ScriptPlayer player_;
  wire::FrameReader reader_;
  std::string sent_;  // the last scene sent
  Dialog* modal_ = nullptr;
  std::vector<Overlay*> overlays_;
  std::uint32_t overlaySerials_ = 0;
  struct sigaction previous_[std::size(kHandledSignals)];
};

bool GuiBackend::Start(std::string& error) {
  const char* script = std::getenv("OS2_PM_SCRIPT");
  scripted_ = script != nullptr;
  if (scripted_ && !player_.Load(script, error)) return false;
  if (!HasDisplay()) {
    error = "OS2_PM=gui needs a display, and neither DISPLAY nor WAYLAND_DISPLAY is set";
    return false;
  }
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  if (!StartView(error)) {
    Stop();
    return false;
  }
  gInterrupted = 0;
  gEnding = 0;
  gWakeFd = wake_[1];
  for (std::size_t i = 0; i < std::size(kHandledSignals); ++i) {
    ::sigaction(kHandledSignals[i], nullptr, &previous_[i]);
    // A process started with SIGINT ignored (a background job) keeps ignoring it.
    if (kHandledSignals[i] == SIGINT && previous_[i].sa_handler == SIG_IGN) continue;
    struct sigaction sa{};
    sa.sa_handler = OnGuiSignal;
    ::sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(kHandledSignals[i], &sa, nullptr);
  }
  started_ = true;
  return true;
}

bool GuiBackend::StartView(std::string& error) {
  std::string path = OwnFolder() + "/" + kViewProgram;
  if (::access(path.c_str(), X_OK) != 0) {
    error = "OS2_PM=gui: the window program " + path + " is not there (" + std::strerror(errno) +
            "); it is built only where GTK 3 is installed";
    return false;
  }
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    error = std::string("cannot make a socket pair: ") + std::strerror(errno);
    return false;
  }
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) {
    error = std::string("cannot start the window program: ") + std::strerror(errno);
    ::close(sv[0]);
    ::close(sv[1]);
    return false;
  }
  if (pid == 0) {
    // The view never outlives the program, takes no part in Ctrl-C (the program's to answer)
    // and writes nothing to the program's standard output.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGHUP, SIG_DFL);
    ::signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) ::dup2(devnull, 0);
    ::dup2(2, 1);
    if (::dup2(sv[1], 3) < 0) ::_exit(127);
    if (sv[1] == 3) ::fcntl(3, F_SETFD, 0);
    ::execl(path.c_str(), kViewProgram, "3", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(sv[1]);
  fd_ = sv[0];
  view_ = pid;
  // The view's first word: it shows windows, or why it cannot. A display that takes the
  // connection and never answers would hold the installation for ever: the view has a minute.
  constexpr int kStartSeconds = 60;
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const long long deadline_ms = now.tv_sec * 1000LL + now.tv_nsec / 1000000 + kStartSeconds * 1000LL;
  for (;;) {
    std::string frame;
    if (reader_.Next(frame)) {
      wire::Event ev;
      if (!wire::DecodeEvent(frame, ev)) break;
      if (ev.kind == wire::Event::Ready) return true;
      if (ev.kind == wire::Event::Fail) {
        error = "OS2_PM=gui: " + ev.text;
        return false;
      }
      break;
    }
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const long long left = deadline_ms - (now.tv_sec * 1000LL + now.tv_nsec / 1000000);
    pollfd p{fd_, POLLIN, 0};
    const int ready = left > 0 ? ::poll(&p, 1, static_cast<int>(left)) : 0;
    if (ready < 0 && errno != EINTR) break;
    if (ready == 0) {
      error = "OS2_PM=gui: the window program " + path + " showed no window within " +
              std::to_string(kStartSeconds) + " s (is the display answering?)";
      return false;  // Start stops the view
    }
    if (ready < 0) continue;
    if (!reader_.Fill(fd_)) {
      if (reader_.Next(frame)) continue;  // its last words first
      break;
    }
  }
  error = "OS2_PM=gui: the window program " + path + " ended before it could show a window";
  return false;
}

void GuiBackend::Stop() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (view_ > 0) {
    ::kill(view_, SIGTERM);
    while (::waitpid(view_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  view_ = -1;
  if (started_) {
    for (std::size_t i = 0; i < std::size(kHandledSignals); ++i) {
      if (kHandledSignals[i] == SIGINT && previous_[i].sa_handler == SIG_IGN) continue;
      ::sigaction(kHandledSignals[i], &previous_[i], nullptr);
    }
    gWakeFd = -1;
    started_ = false;
  }
  for (int& fd : wake_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  wire::Wipe(sent_);
}

// ---- The scene ---------------------------------------------------------------------------------

void GuiBackend::SendScene() {
  if (ending_ || fd_ < 0) return;
  wire::Scene scene;
  for (const auto& d : Dialogs()) {
    if (!d->OnScreen()) continue;
    wire::DialogView v;
    v.serial = static_cast<std::uint32_t>(d->serial);
    v.id = d->id;
    v.title = d->title;
    if (d->tmpl != nullptr) {
      v.x = d->tmpl->x;
      v.y = d->tmpl->y;
      v.cx = d->tmpl->cx;
      v.cy = d->tmpl->cy;
      v.frameFlags = d->tmpl->frameFlags;
    }
    v.active = d.get() == modal_ && overlays_.empty();
    v.focus = d->Focused() != nullptr ? d->focus : -1;
    for (const Control& c : d->controls) {
      wire::ControlView cv;
      cv.id = c.id;
      cv.cls = static_cast<std::uint32_t>(c.cls);
      cv.style = c.style;
      cv.x = c.x;
      cv.y = c.y;
      cv.cx = c.cx;
      cv.cy = c.cy;
      cv.text = c.ShownText();
      cv.limit = static_cast<std::uint32_t>(std::max<LONG>(0, c.limit));
      cv.cursor = static_cast<std::uint32_t>(std::min(c.cursor, c.text.size()));
      cv.selectedAll = c.selectedAll;
      cv.checked = c.checked;
      cv.items = c.items;
      cv.selection = c.selection;
      cv.listOpen = c.listOpen;
      cv.highlight = c.highlight;
      cv.gone = c.destroyed;
      v.controls.push_back(std::move(cv));
    }
    scene.dialogs.push_back(std::move(v));
  }
  for (const Overlay* o : overlays_) {
    wire::OverlayView v;
    v.serial = o->serial;
    if (o->box != nullptr) {
      v.ownerSerial = o->box->owner != nullptr ? static_cast<std::uint32_t>(o->box->owner->serial) : 0;
      v.title = o->box->title;
      v.text = o->box->text;
      v.style = o->box->style;
    } else {
      v.help = true;
      v.ownerSerial = modal_ != nullptr ? static_cast<std::uint32_t>(modal_->serial) : 0;
      v.title = o->help->windowTitle;
      v.panel = o->help->panel;
      v.heading = o->help->heading;
      v.showPanelId = o->help->showPanelId;
      v.paragraphs = o->help->paragraphs;
    }
    scene.overlays.push_back(std::move(v));
  }
  scene.beep = beep_;
  beep_ = false;
  std::string frame = wire::EncodeScene(scene);
  if (frame == sent_) return;
  if (!wire::WriteFrame(fd_, frame)) ViewLost();
  wire::Wipe(sent_);
  sent_ = std::move(frame);
}

// ---- Input -------------------------------------------------------------------------------------

GuiBackend::Input GuiBackend::Read(wire::Event& ev, bool withEndpoints) {
  for (;;) {
    if (Ending()) return Input::Ending;
    if (TakeInterrupt()) return Input::Interrupt;
    std::string frame;
    if (reader_.Next(frame)) {
      bool ok = wire::DecodeEvent(frame, ev);
      wire::Wipe(frame);
      if (ok) return Input::Event;
      ViewLost();  // a view that says what is no event is not ours to trust
      continue;
    }
    if (fd_ < 0) {  // the view has gone, and every word it said is read
      ViewLost();
      continue;
    }
    std::vector<pollfd> fds;
    fds.push_back({fd_, POLLIN, 0});
    fds.push_back({wake_[0], POLLIN, 0});
    if (withEndpoints) {
      for (const auto& d : Dialogs()) {
        if (d->endpoint) fds.push_back({d->endpoint->fd(), POLLIN, 0});
      }
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;  // EINTR: the signal is in its pipe
    if (fds[1].revents & POLLIN) {
      char drain[64];
      while (::read(wake_[0], drain, sizeof drain) > 0) {
      }
    }
    for (std::size_t i = 2; i < fds.size(); ++i) {
      if (fds[i].revents & POLLIN) return Input::Posted;
    }
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) && !reader_.Fill(fd_)) {
      ::close(fd_);
      fd_ = -1;
    }
  }
}

void GuiBackend::DropEvents() {
  if (ending_) return;
  if (fd_ < 0 || !reader_.Fill(fd_)) return ViewLost();
  std::string frame;
  while (reader_.Next(frame)) wire::Wipe(frame);
}

void GuiBackend::Apply(Dialog& dlg, wire::Event& ev) {
  if (ev.serial != dlg.serial || ev.kind == wire::Event::OverlayDone) return;  // not for this dialog
  int n = static_cast<int>(dlg.controls.size());
  int i = ev.index;
  bool control = i >= 0 && i < n && !dlg.controls[i].destroyed;
  switch (ev.kind) {
    case wire::Event::KeyPress: {
      if (ev.a < static_cast<int>(Key::Char) || ev.a > static_cast<int>(Key::Mnemonic)) return;
      KeyEvent k{static_cast<Key>(ev.a), static_cast<unsigned char>(ev.b)};
      // A character that a full entry field does not take: the view rings the bell.
      const Control* c = dlg.Focused();
      bool full = c != nullptr && c->IsEntry() && k.key == Key::Char && k.ch >= 0x20 && k.ch != 0x7F &&
                  !c->selectedAll && static_cast<LONG>(c->text.size()) >= c->limit;
      UserKey(dlg, k);
      beep_ = full;
      return;
    }
    case wire::Event::Click:
      if (control) UserClick(dlg, i);
      return;
    case wire::Event::Focus:
      if (control) UserFocus(dlg, i, false);
      return;
    case wire::Event::Cursor:
      if (control && dlg.focus == i && dlg.controls[i].IsEntry()) {
        Control& c = dlg.controls[i];
        c.cursor = std::min<std::size_t>(static_cast<std::size_t>(std::max(0, ev.a)), c.text.size());
        c.selectedAll = false;
      }
      return;
    case wire::Event::Choose:
      if (control && dlg.controls[i].IsCombo() && dlg.controls[i].listOpen) UserChooseItem(dlg, i, ev.a);
      return;
    case wire::Event::SetText: {
      // Written as typed, so that the field's text limit applies as for a person.
      if (!control || !dlg.controls[i].IsEntry() || !dlg.controls[i].Focusable()) return;
      int dropped = 0;
      std::string text = Cp437FromUtf8(ev.text, dropped);
      UserFocus(dlg, i, true);
      UserKey(dlg, KeyEvent{Key::Delete, 0});
      for (unsigned char ch : text) {
        if (dlg.dismissed || dlg.destroyed || dlg.focus != i) break;
        UserKey(dlg, KeyEvent{Key::Char, ch});
      }
      beep_ = dropped > 0 || text.size() > dlg.controls[i].text.size();
      wire::Wipe(text);
      return;
    }
    case wire::Event::Close:
      UserClose(dlg);
      return;
    default:
      return;
  }
}

// ---- The modal loops -----------------------------------------------------------------------------

void GuiBackend::Wait(Dialog& dlg) {
  if (Ending()) return End(dlg);
  if (interrupted_ || TakeInterrupt()) {
    interrupted_ = false;
    return UserCancel(dlg);
  }
  Dialog* outer = modal_;
  modal_ = &dlg;
  SendScene();
  if (scripted_) {
    DropEvents();
    if (ending_) End(dlg);
    else player_.Step(dlg);
    modal_ = outer;
    return;
  }
  wire::Event ev;
  switch (Read(ev, true)) {
    case Input::Event:
      Apply(dlg, ev);
      wire::Wipe(ev.text);
      break;
    case Input::Interrupt:
      UserCancel(dlg);
      break;
    case Input::Ending:
      End(dlg);
      break;
    case Input::Posted:
      break;
  }
  modal_ = outer;
}

void GuiBackend::RunOverlay(Overlay& o) {
  if (Ending() || interrupted_) return;  // the only answer there is, unseen
  if (TakeInterrupt()) {
    interrupted_ = true;
    return;
  }
  o.serial = ++overlaySerials_;
  overlays_.push_back(&o);
  SendScene();
  if (scripted_) {
    DropEvents();
  } else {
    for (;;) {
      wire::Event ev;
      Input in = Read(ev, false);
      if (in == Input::Interrupt) interrupted_ = true;
      if (in != Input::Event) break;
      bool done = ev.kind == wire::Event::OverlayDone && ev.serial == o.serial;
      wire::Wipe(ev.text);
      if (done) break;
    }
  }
  overlays_.pop_back();
  SendScene();
}

ULONG GuiBackend::MessageBox(const MessageBoxRequest& box) {
  Overlay o;
  o.box = &box;
  RunOverlay(o);
  return MBID_OK;
}

void GuiBackend::ShowHelp(const HelpWindowRequest& help) {
  Overlay o;
  o.help = &help;
  RunOverlay(o);
}

}  // namespace

std::unique_ptr<Backend> MakeGuiBackend() { return std::make_unique<GuiBackend>(); }

}  // namespace os2::pm
