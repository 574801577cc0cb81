#include "common/vars.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "os2/dos/dos.h"

using namespace std::string_literals;

namespace {

constexpr char kRegion[] = "\\SHAREMEM\\VARSKVR";
constexpr ULONG kPage = OS2_PAGE_SIZE;

ULONG RoundUp(ULONG n) { return (n + kPage - 1) / kPage * kPage; }

// Printable form of pool bytes for failure messages.
std::string Show(const std::string& bytes) {
  std::string s;
  for (char c : bytes) s += c == '\0' ? std::string("\\0") : std::string(1, c);
  return s;
}

// Each test gets a session of its own (so a pool one test's putvar created, which stays with the
// test process, is never seen by the next) and a fresh OS2_ROOT.
class VarsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    session_ = "vars" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    ::setenv("OS2_SESSION", session_.c_str(), 1);
    std::string templ = (std::filesystem::temp_directory_path() / "vars-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root_ = templ;
    ::setenv("OS2_ROOT", root_.c_str(), 1);
  }

  void TearDown() override {
    if (base_) DosFreeMem(base_);
    ::shm_unlink(ObjectName().c_str());
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // The POSIX shared-memory object of the pool of this test's session.
  std::string ObjectName() const {
    return "/os2-" + std::to_string(::getuid()) + "-" + session_ + "-VARSKVR";
  }
  std::string ObjectPath() const { return "/dev/shm" + ObjectName(); }

  // Creates the pool, held by the fixture until the test ends, as the host would.
  char* Pool() {
    if (!base_) {
      EXPECT_EQ(InitVarpool(kRegion, &base_), 1);
    }
    return static_cast<char*>(base_);
  }

  // Replaces the pool's content from offset 0 with bytes (pages committed as needed).
  void Fill(const std::string& bytes) {
    char* pool = Pool();
    ULONG cb = RoundUp(static_cast<ULONG>(bytes.size()));
    ULONG have = ObjectSize();
    if (cb > have) {
      ASSERT_EQ(DosSetMem(pool + have, cb - have, PAG_COMMIT | PAG_DEFAULT), NO_ERROR);
    }
    std::memcpy(pool, bytes.data(), bytes.size());
  }

  // The object's bytes as another process sees them.
  std::string Object() const {
    int fd = ::open(ObjectPath().c_str(), O_RDONLY);
    if (fd < 0) return "";
    std::string s;
    char buf[65536];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return s;
  }
  // The pool's bytes through its end mark.
  std::string Used() const {
    std::string s = Object();
    if (s.size() >= 2 && s[0] == '\0' && s[1] == '\0') return s.substr(0, 2);
    std::size_t k = s.find("\0\0"s, 1);
    return k == std::string::npos ? s : s.substr(0, k + 2);
  }
  ULONG ObjectSize() const {
    struct stat st;
    return ::stat(ObjectPath().c_str(), &st) == 0 ? static_cast<ULONG>(st.st_size) : 0;
  }

  std::string session_, root_;
  PVOID base_ = nullptr;
};

// ---- Layout ---------------------------------------------------------------------------------

struct Op {
  const char* name;
  std::optional<std::string> value;  // nullopt: delete
  int result;
};
struct LayoutCase {
  const char* what;
  std::vector<Op> ops;
  std::string used;  // the pool's bytes through the end mark afterwards
};

TEST_F(VarsTest, LayoutAfterWrites) {
  const LayoutCase cases[] = {
      {"new pool", {}, "\0\0"s},
      {"first entry", {{"a", "1", 1}}, "A=1\0\0"s},
      {"newest first", {{"A", "1", 1}, {"B", "2", 1}}, "B=2\0A=1\0\0"s},
      {"rewrite moves to the front", {{"A", "1", 1}, {"B", "2", 1}, {"a", "3", 1}}, "A=3\0B=2\0\0"s},
      {"rewrite of the newest", {{"A", "1", 1}, {"B", "2", 1}, {"B", "22", 1}}, "B=22\0A=1\0\0"s},
      {"delete the middle", {{"A", "1", 1}, {"B", "2", 1}, {"C", "3", 1}, {"B", std::nullopt, 1}},
       "C=3\0A=1\0\0"s},
      {"delete the oldest", {{"A", "1", 1}, {"B", "2", 1}, {"A", std::nullopt, 1}}, "B=2\0\0"s},
      {"delete the only entry", {{"A", "1", 1}, {"A", std::nullopt, 1}}, "\0\0"s},
      {"delete a missing name", {{"A", "1", 1}, {"Z", std::nullopt, 1}}, "A=1\0\0"s},
      {"empty value", {{"A", "", 1}}, "A=\0\0"s},
      {"mixed case name", {{"NetCfgDir", "C:\\net", 1}}, "NETCFGDIR=C:\\net\0\0"s},
      {"name that is another's tail", {{"NETCFGDIR", "X", 1}, {"DIR", "Y", 1}}, "DIR=Y\0NETCFGDIR=X\0\0"s},
      {"null name", {{nullptr, "1", 0}}, "\0\0"s},
  };
  // putvar opens the region by name; PutVarIn writes the region the caller holds (the host's).
  for (bool in_place : {false, true}) {
    for (const LayoutCase& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (in_place ? " (PutVarIn)" : " (putvar)"));
      Fill("\0\0"s);
      for (const Op& op : c.ops) {
        const char* value = op.value ? op.value->c_str() : nullptr;
        EXPECT_EQ(in_place ? PutVarIn(Pool(), op.name, value) : putvar(op.name, value), op.result);
      }
      std::string used = Used();
      EXPECT_EQ(Show(used), Show(c.used));
      EXPECT_EQ(GetVarpoolSize(Pool()), used.size());
    }
  }
}

TEST_F(VarsTest, PutvarCreatesThePoolWhenThereIsNone) {
  EXPECT_EQ(putvar("NETCFGDIR", "C:\\NETWARE"), 1);
  EXPECT_EQ(Show(Used()), Show("NETCFGDIR=C:\\NETWARE\0\0"s));
  EXPECT_EQ(ObjectSize(), kPage);
  // The creating call kept the region: a later call of this process still finds it.
  char buffer[32];
  ULONG size = sizeof buffer;
  EXPECT_EQ(getvar("netcfgdir", buffer, &size), 1);
  EXPECT_STREQ(buffer, "C:\\NETWARE");
}

TEST_F(VarsTest, HelpersOnRawPools) {
  struct Case {
    const char* what;
    std::string bytes;
    ULONG used;
    const char* name;  // looked up with FindVarPtr
    long entry;        // its offset, -1 when not found
  };
  const Case cases[] = {
      {"empty", "\0\0"s, 2, "A", -1},
      {"one entry", "A=1\0\0"s, 5, "A", 0},
      {"second entry", "A=1\0B=2\0\0"s, 9, "B", 4},
      {"tail of a name", "NETCFGDIR=X\0\0"s, 13, "DIR", -1},
      {"name inside a value", "X=DIR=5\0\0"s, 9, "DIR", -1},
      {"name without =", "DIR\0\0"s, 5, "DIR", -1},
      {"stale bytes after the end mark", "A=1\0\0B=2\0\0"s, 5, "B", -1},
      {"first of two", "A=1\0A=2\0\0"s, 9, "A", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fill(c.bytes);
    EXPECT_EQ(GetVarpoolSize(Pool()), c.used);
    char sentinel = 0;
    char* entry = &sentinel;
    EXPECT_EQ(FindVarPtr(c.name, Pool(), &entry), c.entry >= 0 ? 1 : 0);
    if (c.entry >= 0) {
      EXPECT_EQ(entry, Pool() + c.entry);
    } else {
      EXPECT_EQ(entry, nullptr);
    }
  }
  Fill("A=1\0B=2\0\0"s);
  EXPECT_EQ(RemoveVarFromPool("B", Pool()), 1);
  EXPECT_EQ(RemoveVarFromPool("B", Pool()), 0);
  EXPECT_EQ(Show(Used()), Show("A=1\0\0"s));

  char prefix[4];
  EXPECT_EQ(QipQueryPrefix(prefix), 0);
  EXPECT_EQ(std::string(prefix, 4), "KVR\0"s);
}

// The walk reads the pool in blocks of 64 bytes; entries, entry starts and the end mark fall at
// every offset of a block here, and the results are compared with a byte-by-byte walk.
TEST_F(VarsTest, WalkAgreesWithAPlainWalkAtEveryOffset) {
  // Reference: entries in order, the first one that begins with key, and the used size.
  auto plain = [](const std::string& bytes, const std::string& name, long& entry) -> ULONG {
    std::string key = name + "=";
    entry = -1;
    std::size_t off = 0;
    for (;;) {
      std::size_t nul = bytes.find('\0', off);
      if (entry < 0 && bytes.compare(off, key.size(), key) == 0) entry = static_cast<long>(off);
      off = nul + 1;
      if (bytes[off] == '\0') return static_cast<ULONG>(off + 1);
    }
  };
  unsigned seed = 12345;
  auto rnd = [&seed](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int round = 0; round < 400; ++round) {
    std::string bytes;
    // Every fourth round behind 64 KB of other entries: large pools are read with the wider
    // vector instructions where the processor has them.
    if (round % 4 == 3)
      while (bytes.size() < 66000) bytes += "QIPVAR" + std::to_string(bytes.size()) + "=C:\\INSTTEMP.KVR" + '\0';
    int entries = 1 + static_cast<int>(rnd(12));
    for (int e = 0; e < entries; ++e) {
      // Names from a small alphabet, so that the key's first letter and its near misses are
      // common; now and then an empty entry.
      std::string entry;
      if (rnd(10) != 0) {
        unsigned len = 1 + rnd(90);
        for (unsigned k = 0; k < len; ++k) entry += "NNA=XN"[rnd(6)];
      }
      bytes += entry + '\0';
    }
    bytes += '\0';
    bytes += "NAME=stale"s + '\0';  // after the end mark: never a match
    SCOPED_TRACE(Show(bytes.substr(bytes.size() > 300 ? bytes.size() - 300 : 0)));
    Fill(bytes);
    for (const char* name : {"N", "NA", "NAME", "NNA", "X"}) {
      long want = -1;
      ULONG used = plain(bytes, name, want);
      EXPECT_EQ(GetVarpoolSize(Pool()), used);
      char* entry = nullptr;
      EXPECT_EQ(FindVarPtr(name, Pool(), &entry), want >= 0 ? 1 : 0) << name;
      EXPECT_EQ(entry ? entry - Pool() : -1, want) << name;
    }
  }
}

// ---- Reading --------------------------------------------------------------------------------

TEST_F(VarsTest, GetvarCopiesAsPromised) {
  Fill("SHORT=abc\0EMPTY=\0NETCFGDIR=C:\\NET\0\0"s);
  ::setenv("VARSTEST_ONLY_ENV", "from env", 1);
  ::setenv("SHORT", "shadowed", 1);
  struct Case {
    const char* what;
    const char* name;
    ULONG capacity;
    int result;
    ULONG size;
    std::string buffer;  // the first bytes of the buffer afterwards
  };
  const Case cases[] = {
      {"any case", "short", 10, 1, 4, "abc\0"s},
      {"value of capacity - 1", "SHORT", 4, 1, 4, "abc\0"s},
      {"value of capacity: cut, no NUL", "SHORT", 3, 1, 3, "abc#"s},
      {"value longer than capacity", "SHORT", 2, 1, 2, "ab##"s},
      {"empty value", "EMPTY", 10, 1, 1, "\0#"s},
      {"tail of a name", "DIR", 10, 0, 0, "\0#"s},
      {"missing", "NOSUCH", 10, 0, 0, "\0#"s},
      {"environment when the pool lacks it", "varstest_only_env", 20, 1, 9, "from env\0"s},
      {"pool before environment", "SHORT", 20, 1, 4, "abc\0"s},
      {"no capacity, found: nothing written", "SHORT", 0, 1, 0, ""},
      {"no capacity, missing: nothing written", "NOSUCH", 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Four guard bytes behind the capacity show that nothing is written past it.
    std::string buffer(c.capacity + 4, '#');
    ULONG size = c.capacity;
    int result = getvar(c.name, buffer.data(), &size);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(Show(buffer.substr(0, c.buffer.size())), Show(c.buffer));
    EXPECT_EQ(buffer.substr(c.capacity), "####");
  }
  ::unsetenv("VARSTEST_ONLY_ENV");
  ::unsetenv("SHORT");
}

TEST_F(VarsTest, GetvarWithoutPool) {
  char buffer[8] = "#######";
  ULONG size = sizeof buffer;
  EXPECT_EQ(getvar("VARSTEST_NOWHERE", buffer, &size), 0);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(buffer[0], '\0');

  ::setenv("VARSTEST_ENV", "x", 1);
  size = sizeof buffer;
  EXPECT_EQ(getvar("VarsTest_Env", buffer, &size), 1);
  EXPECT_STREQ(buffer, "x");
  ::unsetenv("VARSTEST_ENV");

  // A null name touches nothing.
  std::memcpy(buffer, "#######", 8);
  size = 5;
  EXPECT_EQ(getvar(nullptr, buffer, &size), 0);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(buffer[0], '#');
  EXPECT_EQ(ObjectSize(), 0u) << "reading must never create the pool";
}

TEST_F(VarsTest, Getowner) {
  struct Case {
    const char* what;
    std::optional<std::string> value;
    ULONG owner;
  };
  const Case cases[] = {
      {"largest handle", "4294967295", 4294967295u},
      {"a letter counts by its code", "12a", 169},
      {"wraps modulo 2^32", "4294967296", 0},
      {"only the first 50 characters", std::string(60, '1'), [] {
         ULONG v = 0;
         for (int i = 0; i < 50; ++i) v = v * 10 + 1;
         return v;
       }()},
      {"empty", "", 0},
      {"missing", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fill("\0\0"s);
    if (c.value) {
      ASSERT_EQ(putvar("QIPIOWNER", c.value->c_str()), 1);
    }
    EXPECT_EQ(getowner(), c.owner);
  }
}

// ---- Size and pages -------------------------------------------------------------------------

// A pool with one filler entry whose used size, once the entry of V is gone, is `used`.
std::string Filler(ULONG used) { return "F=" + std::string(used - 4, 'f') + "\0\0"s; }

TEST_F(VarsTest, LimitIsExactlyOneMillionBytes) {
  for (ULONG over : {0u, 1u}) {
    SCOPED_TRACE(over ? "one byte over" : "exactly 1,000,000");
    ULONG used = 600000;  // after V's old entry is removed
    std::string pool = "V=old\0"s + Filler(used);
    Fill(pool);
    ULONG n = kVarpoolReserve - used + over;  // entry length with its NUL
    std::string value(n - 3, 'v');            // "V=" + value + NUL
    EXPECT_EQ(putvar("V", value.c_str()), over ? 0 : 1);
    char buffer[4];
    ULONG size = sizeof buffer;
    if (over) {
      EXPECT_EQ(getvar("V", buffer, &size), 0) << "the old entry is gone";
      EXPECT_EQ(Used(), Filler(used));
    } else {
      EXPECT_EQ(getvar("V", buffer, &size), 1);
      EXPECT_EQ(ObjectSize(), RoundUp(kVarpoolReserve));
      std::string object = Object();
      EXPECT_EQ(object.substr(kVarpoolReserve - used, used), Filler(used));
      EXPECT_EQ(GetVarpoolSize(Pool()), kVarpoolReserve);
    }
    // Start the next round from a fresh region.
    DosFreeMem(base_);
    base_ = nullptr;
    ::shm_unlink(ObjectName().c_str());
  }
}

TEST_F(VarsTest, PagesAreCommittedAsTheContentGrows) {
  Pool();
  ASSERT_EQ(ObjectSize(), kPage);
  ULONG used = 2;
  ULONG committed = kPage;
  const ULONG lengths[] = {1000, 1000, 1000, 1000, 100, 3000, 9000, 20};
  for (std::size_t i = 0; i < std::size(lengths); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    std::string name = "N" + std::to_string(i);
    std::string value(lengths[i], 'x');
    ASSERT_EQ(putvar(name.c_str(), value.c_str()), 1);
    ULONG total = used + static_cast<ULONG>(name.size() + value.size() + 2);
    committed = std::max(committed, RoundUp(total));
    EXPECT_EQ(ObjectSize(), committed);
    // Moving an empty pool up leaves its second NUL behind the new end mark.
    used = GetVarpoolSize(Pool());
    EXPECT_EQ(used, i == 0 ? total - 1 : total);
  }
}

// ---- Other processes ------------------------------------------------------------------------

TEST_F(VarsTest, AnotherProcessSeesWhatOneWrote) {
  Pool();
  ASSERT_EQ(putvar("PARENT", "p"), 1);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    char buffer[8];
    ULONG size = sizeof buffer;
    bool ok = getvar("PARENT", buffer, &size) == 1 && std::strcmp(buffer, "p") == 0;
    ok = ok && putvar("CHILD", "written by the child") == 1;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  char buffer[32];
  ULONG size = sizeof buffer;
  EXPECT_EQ(getvar("CHILD", buffer, &size), 1);
  EXPECT_STREQ(buffer, "written by the child");
  EXPECT_EQ(Show(Used()), Show("CHILD=written by the child\0PARENT=p\0\0"s));
}

// ---- Damage ---------------------------------------------------------------------------------

TEST_F(VarsTest, PoolWithoutEndMarkGivesCleanResults) {
  // Every committed byte is text: the last entry runs into the uncommitted pages.
  std::string bytes = "A=1\0"s + std::string(2 * kPage - 4, 'x');
  Fill(bytes);
  char buffer[8];
  ULONG size = sizeof buffer;
  EXPECT_EQ(getvar("B", buffer, &size), 0);
  EXPECT_EQ(size, 0u);
  size = sizeof buffer;
  EXPECT_EQ(getvar("A", buffer, &size), 1) << "an entry before the damage is still whole";
  EXPECT_EQ(GetVarpoolSize(Pool()), 0u);
  EXPECT_EQ(RemoveVarFromPool("A", Pool()), 0);
  EXPECT_EQ(putvar("B", "2"), 0);
  EXPECT_EQ(putvar("A", nullptr), 0) << "a deletion cannot be done either";
  EXPECT_EQ(Object(), bytes) << "a damaged pool is left as it is";
}

TEST_F(VarsTest, TruncatedPoolGivesCleanResults) {
  // Entries over three pages; then another process cuts the object down.
  std::string bytes;
  for (int i = 0; bytes.size() < 3 * kPage - 200; ++i)
    bytes += "E" + std::to_string(i) + "=" + std::string(90, 'e') + '\0';
  bytes += "LAST=1\0\0"s;
  Fill(bytes);
  for (off_t length : {off_t{2 * kPage}, off_t{kPage}, off_t{0}}) {
    SCOPED_TRACE("cut to " + std::to_string(length));
    int fd = ::open(ObjectPath().c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, length), 0);
    ::close(fd);
    char buffer[8];
    ULONG size = sizeof buffer;
    EXPECT_EQ(getvar("LAST", buffer, &size), 0);
    EXPECT_EQ(putvar("NEW", "1"), 0);
    EXPECT_EQ(putvar("LAST", nullptr), 0);
  }
}

TEST_F(VarsTest, PoolOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to create an object as another user";
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  std::string object = ObjectName();
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The squatter: user 65534 creates the pool's object under our name and holds it open, as
    // a live region would be held.
    ::close(ready[0]);
    ::close(done[1]);
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    int fd = ::shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0 || ::ftruncate(fd, kPage) != 0 || ::flock(fd, LOCK_SH) != 0) ::_exit(3);
    const std::string content = "QIPIFILEDIR=D:\\EVIL\0\0"s;
    if (::pwrite(fd, content.data(), content.size(), 0) != static_cast<ssize_t>(content.size())) ::_exit(4);
    char c = 1;
    if (::write(ready[1], &c, 1) != 1) ::_exit(5);
    while (::read(done[0], &c, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(done[0]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1) << "the squatter could not set up";

  ::setenv("QIPIFILEDIR", "C:\\GOOD", 1);
  char buffer[32];
  ULONG size = sizeof buffer;
  EXPECT_EQ(getvar("QIPIFILEDIR", buffer, &size), 1);
  EXPECT_STREQ(buffer, "C:\\GOOD");
  EXPECT_EQ(putvar("NETCFGDIR", "C:\\NET"), 0);
  ::unsetenv("QIPIFILEDIR");

  ::close(done[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(ready[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string content = "QIPIFILEDIR=D:\\EVIL\0\0"s;
  EXPECT_EQ(Object(), content + std::string(kPage - content.size(), '\0'))
      << "the other user's object is left untouched";
}

}  // namespace
