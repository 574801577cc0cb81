// The terminal back end, driven in tmux: each test starts a tmux server of its own (private
// socket) with one pane that runs pm_tui_demo, sends keys and reads the pane back. Screens are
// polled with a deadline; no test sleeps for a fixed time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Output {
  int status = -1;
  std::string out, err;
};

std::string ReadFile(const std::string& path);

// Runs a program (argv[0] looked up in PATH) with extra environment entries; waits for it.
// Its output goes through files, not pipes: a tmux server that the program starts keeps what
// it inherited open, and a pipe would never see its end.
Output RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                  bool newSession = false) {
  Output o;
  std::string base = (fs::temp_directory_path() / "pmtui-out-XXXXXX").string();
  std::vector<char> outName(base.begin(), base.end()), errName(base.begin(), base.end());
  outName.push_back('\0');
  errName.push_back('\0');
  int out = ::mkstemp(outName.data());
  int err = ::mkstemp(errName.data());
  if (out < 0 || err < 0) return o;
  pid_t pid = ::fork();
  if (pid == 0) {
    if (newSession) ::setsid();  // no controlling terminal
    int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  ::close(out);
  ::close(err);
  o.out = ReadFile(outName.data());
  o.err = ReadFile(errName.data());
  ::unlink(outName.data());
  ::unlink(errName.data());
  return o;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The characters of a UTF-8 line, so that positions are terminal columns.
std::u32string Decode(const std::string& s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t v = n == 1 ? c : c & (0xFF >> (n + 1));
    for (int k = 1; k < n && i + k < s.size(); ++k) v = (v << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(v);
    i += n;
  }
  return out;
}

std::string Env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

class Terminal {
 public:
  Terminal() {
    std::string templ = (fs::temp_directory_path() / "pmtui-XXXXXX").string();
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp");
    dir_ = buf.data();
    fs::create_directories(dir_ + "/run");
    fs::permissions(dir_ + "/run", fs::perms::owner_all);
    fs::create_directories(dir_ + "/root");
    session_ = "tui" + std::to_string(::getpid());
  }
  ~Terminal() {
    if (started_) Tmux({"kill-server"});
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  const std::string& dir() const { return dir_; }
  std::string result() const { return dir_ + "/result"; }
  std::string transcript() const { return dir_ + "/transcript.jsonl"; }
  std::string sessionDir() const { return dir_ + "/run/" + session_; }

  // Starts the demo in a cols x rows pane; `before` runs in the pane's shell first. The demo's
  // help library is the test library unless `help` names another.
  void Start(int cols = 80, int rows = 25, const std::string& term = "xterm-256color", const std::string& before = "",
             std::string help = "") {
    std::string demo = Env("KV_BIN_DIR", ".") + "/pm_tui_demo";
    if (help.empty()) help = Env("KV_SOURCE_DIR", ".") + "/tests/pm/pmtest.hlp";
    // The shell writes how the demo ended into a file of its own (tmux does not always learn
    // the status of a pane's process), and after it the terminal's modes. Ctrl-C reaches every
    // process of the pane; the shell's trap keeps the shell going.
    std::string command = "trap : INT; " + before + (before.empty() ? "" : "; ") + "env TERM=" + term +
                          " LANG=C.UTF-8 ESCDELAY=25 OS2_PM=tui OS2_SESSION=" + session_ + " OS2_RUNTIME_DIR=" + dir_ +
                          "/run OS2_ROOT=" + dir_ + "/root OS2_PM_TRANSCRIPT=" + transcript() + " " + demo + " " +
                          help + " " + result() + " " + dir_ + "/pid 2>" + dir_ + "/stderr; echo $? >" + dir_ +
                          "/status.tmp; stty -a >" + dir_ + "/stty 2>&1; mv " + dir_ + "/status.tmp " + dir_ + "/status";
    // The pane stays when the program ends, so that a test can see how it ended; set in the
    // configuration, so that it holds from the start even for a program that ends at once.
    std::ofstream(dir_ + "/tmux.conf") << "set-option -g remain-on-exit on\n";
    Output o = Tmux({"-f", dir_ + "/tmux.conf", "new-session", "-d", "-s", "t", "-x", std::to_string(cols), "-y",
                     std::to_string(rows), command});
    ASSERT_EQ(o.status, 0) << o.err;
    started_ = true;
  }

  Output Tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"tmux", "-u", "-S", dir_ + "/tmux.sock"});
    return RunProgram(args, {"LANG=C.UTF-8"});
  }
  std::vector<std::string> Screen() {
    std::vector<std::string> lines;
    std::istringstream in(Tmux({"capture-pane", "-p", "-t", "t"}).out);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  std::string Text() {
    std::string all;
    for (const std::string& l : Screen()) all += l + "\n";
    return all;
  }
  std::string Format(const std::string& f) {
    std::string s = Tmux({"display-message", "-p", "-t", "t", f}).out;
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  void Keys(const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"send-keys", "-t", "t"};
    args.insert(args.end(), keys.begin(), keys.end());
    Tmux(args);
  }
  void Type(const std::string& text) { Tmux({"send-keys", "-t", "t", "-l", text}); }
  void Resize(int cols, int rows) {
    Tmux({"resize-window", "-t", "t", "-x", std::to_string(cols), "-y", std::to_string(rows)});
  }

  // Polls until pred holds for the screen; false after the deadline.
  bool WaitFor(const std::function<bool(const std::string&)>& pred) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (pred(Text())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  bool WaitForText(const std::string& text) {
    return WaitFor([&](const std::string& s) { return s.find(text) != std::string::npos; });
  }
  // A text that the screen may wrap at its blanks.
  bool WaitForWrapped(const std::string& text) {
    return WaitFor([&](const std::string& s) {
      std::string flat = s;
      std::replace(flat.begin(), flat.end(), '\n', ' ');
      return flat.find(text) != std::string::npos;
    });
  }
  // Waits until the file exists and has content; its content, "" after the deadline.
  std::string WaitForFile(const std::string& path) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      std::string r = ReadFile(path);
      if (!r.empty()) return r;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "";
  }
  // The demo's result line.
  std::string WaitForResult() { return WaitForFile(result()); }
  // How the demo ended: its exit status, 128 + the signal that ended it.
  std::string WaitForStatus() { return WaitForFile(dir_ + "/status"); }
  pid_t DemoPid() { return static_cast<pid_t>(std::stoi(WaitForFile(dir_ + "/pid"))); }
  // The terminal's modes once the demo ended (stty -a), read after WaitForStatus.
  std::string Modes() { return ReadFile(dir_ + "/stty"); }

  // Row and column of text on the screen, (-1, -1) when it is not there.
  std::pair<int, int> Find(const std::string& text) {
    std::vector<std::string> lines = Screen();
    std::u32string want = Decode(text);
    for (std::size_t r = 0; r < lines.size(); ++r) {
      std::size_t c = Decode(lines[r]).find(want);
      if (c != std::u32string::npos) return {static_cast<int>(r), static_cast<int>(c)};
    }
    return {-1, -1};
  }

 private:
  std::string dir_, session_;
  bool started_ = false;
};

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (RunProgram({"tmux", "-V"}).status != 0) GTEST_SKIP() << "tmux is not installed";
  }
  Terminal t;
};

// The test dialog is 160 x 120 units: 40 x 15 cells, centred in 80 x 25 at row 5, column 20.
TEST_F(TerminalTest, DialogIsDrawnWhereTheTemplatePutsIt) {
  t.Start();
  ASSERT_TRUE(t.WaitForText("Terminal Test Dialog")) << t.Text();
  using P = std::pair<int, int>;
  EXPECT_EQ(t.Find("┌"), (P{5, 20}));
  EXPECT_EQ(t.Find(" Terminal Test Dialog "), (P{5, 29}));  // centred in the top border
  EXPECT_EQ(t.Find("Name"), (P{7, 22}));                    // x 8: column 2 of the frame
  EXPECT_EQ(t.Find("[                  ]"), (P{7, 33}));    // x 54 and 76 wide, with its margin: 20 cells
  EXPECT_EQ(t.Find("Secret"), (P{9, 22}));
  EXPECT_EQ(t.Find("Colour"), (P{11, 22}));
  EXPECT_EQ(t.Find("↓]"), (P{11, 51}));                     // the list's entry part on its label's row
  EXPECT_EQ(t.Find("[ ] Loud"), (P{13, 22}));
  EXPECT_EQ(t.Find("< OK >"), (P{17, 24}));
  EXPECT_EQ(t.Find("< Cancel >"), (P{17, 35}));
  EXPECT_EQ(t.Find("└"), (P{19, 20}));
  EXPECT_EQ(t.Find("Enter=OK Esc=Cancel F1=Help"), (P{19, 23}));
}

TEST_F(TerminalTest, TypingStopsAtTheTextLimit) {
  t.Start();
  ASSERT_TRUE(t.WaitForText("Terminal Test Dialog"));
  t.Type("abcdefghij");
  ASSERT_TRUE(t.WaitForText("[abcdef ")) << t.Text();
  EXPECT_EQ(t.Text().find("abcdefg"), std::string::npos);
  t.Keys({"Enter"});
  EXPECT_EQ(t.WaitForResult(), "result=505 name=abcdef secret= colour= loud=0\n");
}

TEST_F(TerminalTest, EscEndsTheDialogAtOnceAndTheTranscriptTellsIt) {
  t.Start();
  ASSERT_TRUE(t.WaitForText("Terminal Test Dialog"));
  t.Keys({"Escape"});
  EXPECT_EQ(t.WaitForResult(), "result=2 name= secret= colour= loud=0\n");
  std::string transcript = ReadFile(t.transcript());
  EXPECT_EQ(transcript.find("{\"ev\":\"dialog\",\"id\":500,\"title\":\"Terminal Test Dialog\""), 0u) << transcript;
  EXPECT_NE(transcript.find("{\"ev\":\"dismiss\",\"id\":500,\"result\":2,"), std::string::npos) << transcript;
}

TEST_F(TerminalTest, F1ShowsThePanelOfTheFocusedControl) {
  t.Start();
  ASSERT_TRUE(t.WaitForText("Terminal Test Dialog"));
  t.Keys({"F1"});
  ASSERT_TRUE(t.WaitForText("Up to six letters of a name.")) << t.Text();
  EXPECT_NE(t.Text().find(" Help - Test "), std::string::npos);
  EXPECT_NE(t.Text().find("Name help"), std::string::npos);
  t.Keys({"Escape"});
  ASSERT_TRUE(t.WaitFor([](const std::string& s) { return s.find("Name help") == std::string::npos; }));
  t.Keys({"Tab", "F1"});
  ASSERT_TRUE(t.WaitForText("A secret that the screen never shows.")) << t.Text();
  // Panel 603 of the list is missing from the library: the dialog procedure hears HM_ERROR.
  t.Keys({"Escape", "Tab", "F1"});
  ASSERT_TRUE(t.WaitForText("Help error!")) << t.Text();
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitFor([](const std::string& s) { return s.find("Help error!") == std::string::npos; }));
  t.Keys({"Escape"});
  EXPECT_EQ(t.WaitForResult(), "result=2 name= secret= colour= loud=0\n");
}

// A character typed past an entry field's text limit is not typed, and the terminal's bell
// rings, as the entry field sounds the system's alarm; up to the limit it stays silent.
TEST_F(TerminalTest, TypingPastTheTextLimitRingsTheBell) {
  t.Start();
  ASSERT_TRUE(t.WaitForText("Terminal Test Dialog"));
  t.Type("abcdef");  // the name field takes six
  ASSERT_TRUE(t.WaitForText("[abcdef")) << t.Text();
  EXPECT_EQ(t.Format("#{window_bell_flag}"), "0");
  t.Type("g");
  ASSERT_TRUE(t.WaitFor([&](const std::string&) { return t.Format("#{window_bell_flag}") == "1"; })) << t.Text();
  EXPECT_EQ(t.Text().find("abcdefg"), std::string::npos) << t.Text();
  t.Keys({"Enter"});
  EXPECT_EQ(t.WaitForResult(), "result=505 name=abcdef secret= colour= loud=0\n");
}

TEST_F(TerminalTest, MaskedFieldNeverShowsItsText) {
  t.Start();
  ASSERT_TRUE(t.WaitForText("Terminal Test Dialog"));
  t.Keys({"Tab"});
  // After each key the field holds one '*' more, and nothing of the text shows anywhere.
  const std::string secret = "hunter2";
  for (std::size_t typed = 1; typed <= secret.size(); ++typed) {
    t.Type(secret.substr(typed - 1, 1));
    std::string field = "[" + std::string(typed, '*') + std::string(18 - typed, ' ') + "]";
    ASSERT_TRUE(t.WaitForText(field)) << t.Text();
    std::string screen = t.Text();
    if (typed >= 3) {
      EXPECT_EQ(screen.find(secret.substr(0, typed)), std::string::npos) << screen;
    }
    EXPECT_EQ(screen.find("hunt"), std::string::npos);
    EXPECT_EQ(screen.find("r2"), std::string::npos);
  }
  t.Keys({"Enter"});
  EXPECT_EQ(t.WaitForResult(), "result=505 name= secret=hunter2 colour= loud=0\n");
  EXPECT_EQ(ReadFile(t.transcript()).find("hunter2"), std::string::npos);
}

TEST_F(TerminalTest, ListAndCheckBoxByKeyboard) {
  t.Start();
  ASSERT_TRUE(t.WaitForText("Terminal Test Dialog"));
  t.Keys({"Tab", "Tab"});
  ASSERT_TRUE(t.WaitForText("Enter=OK Space=List Esc=Cancel")) << t.Text();  // the list's own key first
  t.Keys({"Space"});
  ASSERT_TRUE(t.WaitForText("Enter=Choose")) << t.Text();
  EXPECT_NE(t.Find("Green"), (std::pair<int, int>{-1, -1}));
  t.Keys({"Down", "Down", "Enter", "Tab"});
  ASSERT_TRUE(t.WaitForText("Enter=OK Space=Check Esc=Cancel")) << t.Text();
  t.Keys({"Space"});
  ASSERT_TRUE(t.WaitForText("[x] Loud")) << t.Text();
  t.Keys({"M-o"});  // the mnemonic of OK
  EXPECT_EQ(t.WaitForResult(), "result=505 name= secret= colour=Blue loud=1\n");
}

TEST_F(TerminalTest, TinyTerminalShowsANoticeAndTheDialogComesBack) {
  t.Start();
  ASSERT_TRUE(t.WaitForText("Terminal Test Dialog"));
  t.Resize(30, 8);
  ASSERT_TRUE(t.WaitForText("too small")) << t.Text();
  t.Type("lost");  // nobody can see the dialog: the keys wait
  t.Resize(80, 25);
  ASSERT_TRUE(t.WaitForText("Terminal Test Dialog")) << t.Text();
  EXPECT_EQ(t.Text().find("too small"), std::string::npos);
  t.Type("ok");
  ASSERT_TRUE(t.WaitForText("[ok ")) << t.Text();
  t.Keys({"Enter"});
  EXPECT_EQ(t.WaitForResult(), "result=505 name=ok secret= colour= loud=0\n");
}

// With fewer rows than its template the dialog loses empty rows, not controls: at 80 x 10
// the runs of empty rows are gone but the one row between the check box and the buttons.
TEST_F(TerminalTest, ShortTerminalTakesEmptyRowsAndShowsEveryControl) {
  t.Start(80, 10);
  ASSERT_TRUE(t.WaitForText("Terminal Test Dialog")) << t.Text();
  EXPECT_EQ(t.Text().find("too small"), std::string::npos) << t.Text();
  using P = std::pair<int, int>;
  EXPECT_EQ(t.Find("┌"), (P{0, 20}));
  EXPECT_EQ(t.Find("Name"), (P{2, 22}));
  EXPECT_EQ(t.Find("Secret"), (P{3, 22}));
  EXPECT_EQ(t.Find("Colour"), (P{4, 22}));
  EXPECT_EQ(t.Find("↓]"), (P{4, 51}));
  EXPECT_EQ(t.Find("[ ] Loud"), (P{5, 22}));
  EXPECT_EQ(t.Find("< OK >"), (P{7, 24}));
  EXPECT_EQ(t.Find("└"), (P{9, 20}));
  t.Type("ok");
  ASSERT_TRUE(t.WaitForText("[ok ")) << t.Text();
  t.Keys({"Enter"});
  EXPECT_EQ(t.WaitForResult(), "result=505 name=ok secret= colour= loud=0\n");
}

// The notice says how to leave, and Esc there cancels the dialog as it does in the dialog.
TEST_F(TerminalTest, TooSmallNoticeSaysHowToLeaveAndEscCancels) {
  t.Start(80, 6);  // the dialog needs 7 rows at the least
  ASSERT_TRUE(t.WaitForWrapped("it needs at least 40 x 7 characters and has 80 x 6. Make the terminal larger, or "
                                "press Esc to cancel the dialog."))
      << t.Text();
  t.Keys({"Escape"});
  EXPECT_EQ(t.WaitForResult(), "result=2 name= secret= colour= loud=0\n");
}

// Over a message box the notice's Esc closes the message, as Esc does in it.
TEST_F(TerminalTest, TooSmallNoticeOverAMessageClosesTheMessage) {
  t.Start();
  ASSERT_TRUE(t.WaitForText("Terminal Test Dialog"));
  t.Keys({"Tab", "Tab", "F1"});  // panel 603 is missing: the demo shows "Help error!"
  ASSERT_TRUE(t.WaitForText("Help error!")) << t.Text();
  t.Resize(80, 6);
  ASSERT_TRUE(t.WaitForWrapped("press Esc to close the message.")) << t.Text();
  t.Keys({"Escape"});
  ASSERT_TRUE(t.WaitForWrapped("press Esc to cancel the dialog.")) << t.Text();
  t.Resize(80, 25);
  ASSERT_TRUE(t.WaitForText("Terminal Test Dialog")) << t.Text();
  EXPECT_EQ(t.Text().find("Help error!"), std::string::npos) << t.Text();
  t.Keys({"Escape"});
  EXPECT_EQ(t.WaitForResult(), "result=2 name= secret= colour= loud=0\n");
}

// Ctrl-C is the user's cancel, however it comes: the dialog hears what Esc gives it (the demo
// leaves DID_CANCEL to WinDefDlgProc, which ends the dialog with 2), the program ends on its
// own and the terminal is given back.
TEST(TerminalInterrupt, CtrlCCancelsTheDialogAsEscDoes) {
  if (RunProgram({"tmux", "-V"}).status != 0) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    const char* name;
    const char* before;  // run in the pane's shell before the demo
    bool bySignal;       // SIGINT sent to the demo rather than Ctrl-C typed
  } cases[] = {
      {"Ctrl-C, the terminal's interrupt", "", false},
      {"Ctrl-C read as a character (no interrupt character)", "stty intr undef", false},
      {"SIGINT sent to the program", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Terminal t;
    t.Start(80, 25, "xterm-256color", c.before);
    ASSERT_TRUE(t.WaitForText("Terminal Test Dialog")) << t.Text();
    t.Type("abc");
    ASSERT_TRUE(t.WaitForText("[abc ")) << t.Text();
    if (c.bySignal) {
      ASSERT_EQ(::kill(t.DemoPid(), SIGINT), 0);
    } else {
      t.Keys({"C-c"});
    }
    EXPECT_EQ(t.WaitForResult(), "result=2 name=abc secret= colour= loud=0\n");
    EXPECT_EQ(t.WaitForStatus(), "0\n");
    std::string modes = t.Modes();
    EXPECT_NE(modes.find(" icanon "), std::string::npos) << modes;
    EXPECT_NE(modes.find(" echo "), std::string::npos) << modes;
    EXPECT_TRUE(t.WaitFor([&](const std::string&) { return t.Format("#{alternate_on}") == "0"; }));
    std::string transcript = ReadFile(t.transcript());
    EXPECT_NE(transcript.find("{\"ev\":\"dismiss\",\"id\":500,\"result\":2,"), std::string::npos) << transcript;
  }
}

// Ctrl-C on a help window or a message box: it is closed (the message answered with its OK),
// then the dialog is cancelled.
TEST(TerminalInterrupt, CtrlCOnAHelpWindowOrAMessageThenCancelsTheDialog) {
  if (RunProgram({"tmux", "-V"}).status != 0) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    const char* shown;
    const char* event;  // in the transcript before the dismissal
  } cases[] = {
      {"help window", {"F1"}, "Up to six letters of a name.", "{\"ev\":\"help\",\"panel\":601}"},
      // Panel 603 of the list is missing: the demo's procedure shows a message.
      {"message box", {"Tab", "Tab", "F1"}, "Help error!", "{\"ev\":\"msgbox\",\"title\":\"Installation Error\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Terminal t;
    t.Start();
    ASSERT_TRUE(t.WaitForText("Terminal Test Dialog")) << t.Text();
    t.Keys(c.keys);
    ASSERT_TRUE(t.WaitForText(c.shown)) << t.Text();
    t.Keys({"C-c"});
    EXPECT_EQ(t.WaitForResult(), "result=2 name= secret= colour= loud=0\n");
    EXPECT_EQ(t.WaitForStatus(), "0\n");
    std::string transcript = ReadFile(t.transcript());
    std::size_t shown = transcript.find(c.event);
    EXPECT_NE(shown, std::string::npos) << transcript;
    EXPECT_GT(transcript.find("{\"ev\":\"dismiss\",\"id\":500,\"result\":2,"), shown) << transcript;
  }
}

// Without help for the dialog (no library: the demo associates no instance) the key line
// offers no F1, and F1 shows nothing.
TEST_F(TerminalTest, KeyLineOffersF1OnlyWithHelp) {
  t.Start(80, 25, "xterm-256color", "", t.dir() + "/no-such-library.hlp");
  ASSERT_TRUE(t.WaitForText("Enter=OK Esc=Cancel Tab=Next")) << t.Text();
  EXPECT_EQ(t.Text().find("F1="), std::string::npos) << t.Text();
  t.Keys({"F1", "Escape"});
  EXPECT_EQ(t.WaitForResult(), "result=2 name= secret= colour= loud=0\n");
  EXPECT_EQ(ReadFile(t.transcript()).find("\"help\""), std::string::npos);
}

TEST_F(TerminalTest, SignalGivesTheTerminalBackAndRemovesTheEndpoints) {
  t.Start();
  ASSERT_TRUE(t.WaitForText("Terminal Test Dialog"));
  ASSERT_EQ(t.Format("#{alternate_on}"), "1");
  ASSERT_FALSE(fs::is_empty(t.sessionDir()));  // the dialog's endpoint
  ASSERT_EQ(::kill(t.DemoPid(), SIGTERM), 0);
  EXPECT_EQ(t.WaitForStatus(), std::to_string(128 + SIGTERM) + "\n");  // ended by the signal, raised again
  EXPECT_TRUE(t.WaitFor([&](const std::string&) { return t.Format("#{alternate_on}") == "0"; }));
  EXPECT_TRUE(fs::is_empty(t.sessionDir()));
}

TEST_F(TerminalTest, TerminalThatCannotMoveItsCursorIsRefused) {
  t.Start(80, 25, "dumb");
  EXPECT_EQ(t.WaitForStatus(), "3\n");  // WinInitialize failed
  EXPECT_NE(ReadFile(t.dir() + "/stderr").find("cannot move its cursor"), std::string::npos);
}

TEST(TerminalBackEnd, WithoutATerminalInitialisationFails) {
  std::string demo = Env("KV_BIN_DIR", ".") + "/pm_tui_demo";
  std::string dir = fs::temp_directory_path().string();
  Output o = RunProgram({demo, "x.hlp", dir + "/never-written"},
                        {"OS2_PM=tui", "OS2_SESSION=notty" + std::to_string(::getpid())}, true);
  EXPECT_EQ(o.status, 3);
  EXPECT_NE(o.err.find("no terminal"), std::string::npos) << o.err;
}

}  // namespace
