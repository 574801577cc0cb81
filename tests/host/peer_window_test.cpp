// A peer's window as the contract makes it: a datagram socket it binds itself in the session
// folder ($OS2_RUNTIME_DIR/<session>/hwnd-<handle>), without a share of the folder. The exits
// post their 602 to it in every case that ends them, and nothing they do on the way (their own
// dialog's window made and given back) removes the folder or the socket.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/kvsecu_machine.h"
#include "tests/support/kvsoft_machine.h"

namespace {

using kvtest::Crlf;

// The window of the test: its socket, bound in the machine's session folder.
class PeerWindow {
 public:
  explicit PeerWindow(const kvtest::Machine& m) : hwnd_((static_cast<unsigned>(::getpid()) << 10) | 1000u) {
    const std::string dir = m.root() + "/run/" + m.session();
    ::mkdir(dir.c_str(), 0700);
    path_ = dir + "/hwnd-" + std::to_string(hwnd_);
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~PeerWindow() {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  bool bound() const { return bound_; }
  std::string hwnd() const { return std::to_string(hwnd_); }
  const std::string& path() const { return path_; }
  // The datagrams that came, as "msg mp1 mp2" lines.
  std::string Received() const {
    std::string out;
    unsigned char d[16];
    for (ssize_t n; (n = ::recv(fd_, d, sizeof d, 0)) > 0;) {
      if (n != 12) {
        out += "a datagram of " + std::to_string(n) + " bytes\n";
        continue;
      }
      auto le = [&](int at) { return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<unsigned>(d[at + 3]) << 24; };
      out += std::to_string(le(0)) + " " + std::to_string(le(4)) + " " + std::to_string(le(8)) + "\n";
    }
    return out;
  }

 private:
  unsigned hwnd_;
  std::string path_;
  int fd_ = -1;
  bool bound_ = false;
};

void Expect602(kvtest::Machine& m, const std::string& exit) {
  PeerWindow owner(m);
  ASSERT_TRUE(owner.bound()) << owner.path();
  m.Env("QIPIOWNER", owner.hwnd());  // no pool: the exits read their variables from the environment
  kvtest::RunResult r = m.Run({exit});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(owner.Received(), "32 602 0\n") << r.err;
  struct stat st;
  EXPECT_EQ(::lstat(owner.path().c_str(), &st), 0) << "the peer's socket was removed";
}

TEST(APeerWindow, KvsoftCancelledOnANewNetCfgPostsToIt) {
  kvsoft_test::SoftMachine m;
  m.Script("press 7103\n");  // after "This file will be created."
  Expect602(m, "kvsoft");
}

TEST(APeerWindow, KvsoftWithNoFolderForNetCfgPostsToIt) {
  kvsoft_test::SoftMachine m;
  m.Write("C:\\CONFIG.SYS", Crlf("SET PATH=C:\\OS2\n"));
  Expect602(m, "kvsoft");
}

TEST(APeerWindow, KvsecuOnASectionWithoutAStationNamePostsToIt) {
  kvsecu_test::SecuMachine m;
  std::string section = kvsecu_test::Section(kvsecu_test::kCodeB, "encr");
  section.erase(section.find(" station_name"), std::string(" station_name    DESK0042\n").size());
  m.NetCfg(section);
  Expect602(m, "kvsecu");
}

}  // namespace
