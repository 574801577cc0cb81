// Window endpoints: messages posted across processes, and who may post.
#include "os2/pm/endpoint.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <iterator>

#include "os2/dos/session.h"
#include "os2/pm/handles.h"
#include "os2/pm/resource.h"
#include "tests/support/pmtest.h"

namespace {

using os2::pm::Endpoint;
using os2::pm::PostedMessage;

// Drives endpoints over real sockets, with forked children as the other processes of a session.
// Each test opens a pmtest::Session first, because the socket paths and the events checked here
// belong to it. A child reports through its exit status, and the parent waits for it, so a
// datagram the child sent is queued before Receive is called. SendRaw goes round SendToEndpoint to
// bring datagrams of a wrong size before Receive.
bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Runs body in a child process; its exit status (body's result).
int InChild(const std::function<int()>& body) {
  pid_t pid = ::fork();
  // _exit skips the exit handlers and static destructors copied from the parent, so a child cannot
  // clean up what is still the parent's.
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by signal 11 gives 139, so a crash never passes for the 0 of success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool WaitReadable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 5000) == 1;
}

// Sends raw bytes to a socket path, as any program of the user could.
bool SendRaw(const std::string& path, const void* data, std::size_t size) {
  int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  // A sent empty datagram returns 0 and a failure -1, so the comparison holds for size 0 too.
  bool ok = ::sendto(fd, data, size, 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == static_cast<ssize_t>(size);
  ::close(fd);
  return ok;
}

TEST(Endpoint, SocketFileLivesAsLongAsTheEndpoint) {
  pmtest::Session s;
  std::string error;
  auto ep = Endpoint::Create(error);
  ASSERT_NE(ep, nullptr) << error;
  EXPECT_TRUE(os2::pm::IsOwnHandle(ep->hwnd()));
  EXPECT_EQ(ep->path(), s.SessionDir() + "/hwnd-" + std::to_string(ep->hwnd()));
  struct stat st;
  ASSERT_EQ(::lstat(ep->path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A copy, since path() refers to a member that reset() destroys.
  std::string path = ep->path();
  ep.reset();
  EXPECT_FALSE(Exists(path));
}

TEST(Endpoint, MessageFromAnotherProcessArrivesWhole) {
  pmtest::Session s;
  std::string error;
  auto ep = Endpoint::Create(error);
  ASSERT_NE(ep, nullptr) << error;
  HWND hwnd = ep->hwnd();
  int rc = InChild([&] {
    // The child posts as an exit does: through WinPostMsg, outside any back end.
    return WinPostMsg(hwnd, WM_COMMAND, MPFROMLONG(602), MPFROMLONG(0xDEADBEEFu)) ? 0 : 1;
  });
  EXPECT_EQ(rc, 0);
  ASSERT_TRUE(WaitReadable(ep->fd()));
  PostedMessage m;
  ASSERT_TRUE(ep->Receive(m));
  EXPECT_EQ(m.msg, WM_COMMAND);
  EXPECT_EQ(m.mp1, 602u);
  EXPECT_EQ(m.mp2, 0xDEADBEEFu);
  EXPECT_FALSE(ep->Receive(m));
  // The child wrote this event and the parent reads it. 32 is WM_COMMAND, and 3735928559 is
  // 0xDEADBEEF kept unsigned.
  EXPECT_EQ(s.Events(), std::vector<std::string>{"{\"ev\":\"post\",\"hwnd\":" + std::to_string(hwnd) +
                                                 ",\"msg\":32,\"mp1\":602,\"mp2\":3735928559,\"delivered\":true}"});
}

TEST(Endpoint, DatagramsOfAnotherUserAreDropped) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to send as another user";
  pmtest::Session s;
  std::string error;
  auto ep = Endpoint::Create(error);
  ASSERT_NE(ep, nullptr) << error;
  std::string path = ep->path();
  int rc = InChild([&] {
    // Connected while still root (the folder is 0700), then sent as nobody.
    int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 2;
    // The group goes first: once the user id is no longer root's, setgid would be refused.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 3;
    // Little-endian: 0x20 is message 32, the bytes 0x5A 0x02 make 0x025A, which is 602, and the
    // second parameter is 0.
    unsigned char data[12] = {0x20, 0, 0, 0, 0x5A, 0x02, 0, 0, 0, 0, 0, 0};
    return ::send(fd, data, sizeof data, 0) == 12 ? 0 : 4;
  });
  ASSERT_EQ(rc, 0);
  PostedMessage m;
  // The child's exit status 0 shows that the datagram was sent, so false here means dropped, not
  // still on its way.
  EXPECT_FALSE(ep->Receive(m));
  // The same datagram from this user arrives.
  unsigned char data[12] = {0x20, 0, 0, 0, 0x5A, 0x02, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(SendRaw(path, data, sizeof data));
  ASSERT_TRUE(ep->Receive(m));
  EXPECT_EQ(m.mp1, 602u);
}

TEST(Endpoint, DatagramsOfTheWrongSizeAreDropped) {
  pmtest::Session s;
  std::string error;
  auto ep = Endpoint::Create(error);
  ASSERT_NE(ep, nullptr) << error;
  unsigned char data[13] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4};
  ASSERT_TRUE(SendRaw(ep->path(), data, 11));
  ASSERT_TRUE(SendRaw(ep->path(), data, 13));
  // An empty datagram reads as 0 bytes, which Receive must not take for an empty queue.
  ASSERT_TRUE(SendRaw(ep->path(), data, 0));
  ASSERT_TRUE(SendRaw(ep->path(), data, 12));
  PostedMessage m;
  // One call passes over the three bad datagrams and returns the fourth, whose bytes give 1, 2 and
  // 3.
  ASSERT_TRUE(ep->Receive(m));
  EXPECT_EQ(m.msg, 1u);
  EXPECT_EQ(m.mp1, 2u);
  EXPECT_EQ(m.mp2, 3u);
  EXPECT_FALSE(ep->Receive(m));
}

TEST(Endpoint, StaleFileUnderTheSameNameIsReplaced) {
  pmtest::Session s;
  HWND hwnd = os2::pm::AllocateHandle();
  std::string path, dir, error;
  // Has to come before SessionDir, which creates the folder; EndpointPath never does.
  EXPECT_FALSE(os2::pm::EndpointPath(hwnd, path, error)) << "a path in a folder that is not there";
  ASSERT_TRUE(os2::SessionDir(dir, error)) << error;
  ASSERT_TRUE(os2::pm::EndpointPath(hwnd, path, error)) << error;
  // What a killed process leaves behind: a bound socket file nobody reads.
  int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  // The kernel refuses to bind a socket to a name that exists, so this succeeds only if the
  // leftover file is removed first.
  auto ep = Endpoint::Bind(hwnd, error);
  ASSERT_NE(ep, nullptr) << error;
  ASSERT_TRUE(os2::pm::SendToEndpoint(hwnd, {7, 8, 9}));
  PostedMessage m;
  EXPECT_TRUE(ep->Receive(m));
  ep.reset();
  // Bind leaves the handle with its caller, so destroying the endpoint did not give it back.
  os2::pm::ReleaseHandle(hwnd);
}

TEST(Endpoint, RemovedWhenTheProcessExits) {
  pmtest::Session s;
  int pipefd[2];
  ASSERT_EQ(::pipe(pipefd), 0);
  int rc = InChild([&] {
    std::string error;
    static std::unique_ptr<Endpoint> ep = Endpoint::Create(error);  // never destroyed
    if (!ep) return 1;
    std::string path = ep->path() + "\n";
    if (::write(pipefd[1], path.data(), path.size()) < 0) return 2;
    // exit() runs the exit handlers and static destructors. A plain return would lead to the _exit
    // in InChild, which runs neither, and the socket file would stay.
    std::exit(0);
  });
  EXPECT_EQ(rc, 0);
  char buf[256] = {};
  ASSERT_GT(::read(pipefd[0], buf, sizeof buf - 1), 0);
  ::close(pipefd[0]);
  ::close(pipefd[1]);
  std::string path(buf, std::strchr(buf, '\n'));
  EXPECT_EQ(path.rfind(s.SessionDir() + "/hwnd-", 0), 0u);
  EXPECT_FALSE(Exists(path));
}

TEST(Endpoint, PostToAWindowWithoutEndpointFails) {
  pmtest::Session s;
  pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  // With process id 5000 this is 5000 * 1024 + 1 = 5120001, window number 1 of that process.
  HWND hwnd = (static_cast<HWND>(gone) << 10) | 1u;  // a window of a process that has ended
  EXPECT_FALSE(WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(602), MPVOID));
  EXPECT_EQ(s.Events(), std::vector<std::string>{"{\"ev\":\"post\",\"hwnd\":" + std::to_string(hwnd) +
                                                 ",\"msg\":32,\"mp1\":602,\"mp2\":0,\"delivered\":false}"});
}

// ---- Dialogs hear what other processes post to them ------------------------------------------

const os2::pm::ControlTemplate kItems[] = {
    {os2::pm::ControlClass::Button, "OK", 1, 8, 8, 40, 14, BS_PUSHBUTTON | BS_DEFAULT | WS_TABSTOP | WS_VISIBLE},
};
const os2::pm::DialogTemplate kDialog = {950, "Posted", 437, 0, 0, 100, 40, FCF_TITLEBAR, WS_VISIBLE,
                                         os2::pm::kNoId, kItems, std::size(kItems)};
const os2::pm::DialogResource kDialogRes(kDialog);

// Message 0x4321 ends the dialog with its first parameter as the result, so a posted 42 comes back
// from WinProcessDlg; everything else gets the default handling.
MRESULT DismissOnUserMessage(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == 0x4321u) {
    WinDismissDlg(hwnd, LONGFROMMP(mp1));
    return nullptr;
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

TEST(Endpoint, DialogReceivesWhatAnotherProcessPosts) {
  pmtest::Session s;
  // The script's press of button 1 would end the dialog too, but with another result than 42.
  s.Start("press 1\n");
  HWND hwnd = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, DismissOnUserMessage, NULLHANDLE, 950, nullptr);
  ASSERT_NE(hwnd, 0u);
  EXPECT_TRUE(Exists(s.SessionDir() + "/hwnd-" + std::to_string(hwnd)));
  EXPECT_EQ(InChild([&] { return os2::pm::SendToEndpoint(hwnd, {0x4321u, 42, 0}) ? 0 : 1; }), 0);
  // The message waits in the socket; the modal loop takes it before the script's press.
  EXPECT_EQ(WinProcessDlg(hwnd), 42u);
  WinDestroyWindow(hwnd);
  EXPECT_FALSE(Exists(s.SessionDir() + "/hwnd-" + std::to_string(hwnd)));
}

}  // namespace
