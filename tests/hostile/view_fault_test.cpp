// kvsecu on the installation's view with one call on the view's upper folder failing (strace's
// fault injection; -P: the calls on the upper folders, NET.CFG, NET.KVR, the backup's own name
// and their deletion markers). A look into the upper folder that fails (EIO) is no missing name:
// taken for one, it let the drive's NET.CFG show through the one kvsoft wrote, or a NET.KVR
// seem absent. The backup that keeps kvsoft's NET.CFG loses its group and other permissions
// with the code even where its chmod is refused. Whatever one call fails, kvsecu either
// completes, and the upper folder holds the new NET.CFG and kvsoft's one as NET.KVR, both
// private, or it fails and leaves NET.CFG and NET.KVR as kvsoft left them.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/hostile/demo_machine.h"
#include "tests/support/strace.h"

namespace {

namespace fs = std::filesystem;

unsigned ModeOf(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(ViewFaults, KvsecuCompletesWholeOrLeavesTheViewAsKvsoftLeftIt) {
  if (kvtest::StracePath().empty()) GTEST_SKIP() << kvtest::kNoStrace;
  hostile::DemoMachine m;
  const char* asan = std::getenv("ASAN_OPTIONS");
  m.Env("ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":detect_leaks=0");
  const std::string view = m.root() + "/view", kept = m.root() + "/after-kvsoft";
  ASSERT_EQ(::mkdir(view.c_str(), 0700), 0);
  m.Env("OS2_VIEW", view);
  const std::vector<std::string> sets = {"QIPIFILEDIR=C:\\KOVRAD", "QIPISESSION=A"};
  m.Script("");
  ASSERT_EQ(m.Host(sets, {"search"}).status, 0);
  m.Script("type 7106 SALES01\ntype 7107 DESK0042\nselect 7108 United States and Canada\n"
           "select 7116 OS/2 Ethernet bridged\npress 7102\n");
  kvtest::RunResult soft = m.Host(sets, {"kvsoft"});
  ASSERT_EQ(soft.status, 0) << soft.err;
  fs::copy(view, kept, fs::copy_options::recursive);
  const std::string netware = view + "/c/NETWARE";
  const std::string cfg = netware + "/NET.CFG", kvr = netware + "/NET.KVR";
  const std::string soft_cfg = kvtest::ReadHostFile(cfg), soft_kvr = kvtest::ReadHostFile(kvr);
  ASSERT_NE(soft_kvr, "");

  const std::vector<std::string> paths = {view + "/c", netware, cfg, kvr, netware + "/.NET.KVR.new",
                                          netware + "/:deleted:NET.CFG", netware + "/:deleted:NET.KVR"};
  struct Case {
    const char* call;
    const char* error;
  };
  for (const Case& c : {Case{"newfstatat", "EIO"}, Case{"chmod", "EPERM"}, Case{"unlink", "EIO"}}) {
    int injected = 0;
    for (int n = 1; n < 200; ++n) {
      SCOPED_TRACE(std::string(c.call) + " number " + std::to_string(n) + " fails with " + c.error);
      // The view as kvsoft left it.
      fs::remove_all(view);
      ASSERT_EQ(::mkdir(view.c_str(), 0700), 0);
      fs::copy(kept, view, fs::copy_options::recursive);
      const std::string log = m.root() + "/strace.log";
      m.Script("type 8301 4B1C3E5A7D2F9E0191\ncheck 8302 on\npress 8303\n");
      kvtest::RunResult r = m.Host(
          sets, kvtest::UnderStraceOn(log, paths,
                                      {std::string("trace=") + c.call,
                                       std::string("inject=") + c.call + ":error=" + c.error + ":when=" + std::to_string(n)},
                                      {kvtest::BinDir() + "/kvsecu"}));
      ASSERT_FALSE(r.timed_out);
      if (kvtest::ReadHostFile(log).find("(INJECTED)") == std::string::npos) {
        EXPECT_EQ(r.status, 0) << r.err;
        break;
      }
      ++injected;
      const std::string now_cfg = kvtest::ReadHostFile(cfg), now_kvr = kvtest::ReadHostFile(kvr);
      if (r.status == 0) {
        EXPECT_NE(now_cfg.find("4B1C3E5A7D2F9E0191"), std::string::npos) << now_cfg;
        EXPECT_EQ(ModeOf(cfg), 0600u);
        EXPECT_EQ(now_kvr, soft_cfg) << "NET.KVR is not the NET.CFG kvsoft wrote";
        EXPECT_EQ(ModeOf(kvr), 0600u) << "the backup of a NET.CFG with a code is readable by others";
      } else {
        EXPECT_EQ(now_cfg, soft_cfg);
        EXPECT_EQ(now_kvr, soft_kvr);
      }
    }
    EXPECT_GT(injected, 0) << c.call << ": no call was made";
  }
}

}  // namespace
