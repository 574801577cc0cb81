#include "host/install_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "common/exit_contract.h"
#include "host/pool.h"
#include "host/tree.h"
#include "os2/dos/session.h"
#include "record/apply_file.h"
#include "record/state.h"

namespace fs = std::filesystem;

namespace kvhost {

namespace {

// A root of symbolic links, one a drive, in folder dir.
bool LinkRoot(const std::map<char, std::string>& drives, const std::string& dir, std::string& error) {
  std::error_code ec;
  // Private whatever the umask: whoever could change its links would choose where the exits write.
  if (!MakePrivateFolders(dir, error)) return error = "cannot make the drives' folder " + error, false;
  for (const auto& [letter, target] : drives) {
    std::string link = dir + "/" + static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    fs::remove(link, ec);
    fs::create_directory_symlink(fs::absolute(target), link, ec);
    if (ec) {
      error = "cannot make drive " + std::string(1, letter) + ": " + ec.message();
      return false;
    }
  }
  return true;
}

std::string LinkRootOf(const Plan& plan) { return plan.log_dir + "/drives"; }

// Whether dir is a root of links as LinkRoot makes it: a folder (not a link to one) whose
// entries are all symbolic links, each named by one lower-case drive letter. links gets their
// names. False for a folder that cannot be read: what it holds is unknown.
bool IsLinkRoot(const std::string& dir, std::vector<std::string>& links) {
  links.clear();
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !FolderNames(dir, links)) return false;
  for (const std::string& name : links) {
    struct stat link;
    if (name.size() != 1 || name[0] < 'a' || name[0] > 'z' || ::lstat((dir + "/" + name).c_str(), &link) != 0 ||
        !S_ISLNK(link.st_mode))
      return false;
  }
  return true;
}

std::string NotALinkRoot(const std::string& dir) {
  return "the log folder holds " + dir + ", which is not a folder of drive links this host made: nothing of it "
         "is changed; choose another log folder (--log)";
}

}  // namespace

bool RootFree(const Plan& plan, std::string& error) {
  if (!plan.demo_dir.empty()) return true;  // the demo's root is its own drives
  const std::string dir = LinkRootOf(plan);
  struct stat st;
  std::vector<std::string> links;
  if ((::lstat(dir.c_str(), &st) != 0 && errno == ENOENT) || IsLinkRoot(dir, links)) return true;
  error = NotALinkRoot(dir);
  return false;
}

bool RemoveRoot(const Plan& plan, std::string& error) {
  if (!plan.demo_dir.empty()) return true;
  const std::string dir = LinkRootOf(plan);
  struct stat st;
  std::vector<std::string> links;
  if (::lstat(dir.c_str(), &st) != 0 && errno == ENOENT) return true;
  if (!IsLinkRoot(dir, links)) {
    error = NotALinkRoot(dir);
    return false;
  }
  for (const std::string& name : links) (void)::unlink((dir + "/" + name).c_str());
  (void)::rmdir(dir.c_str());
  return true;
}

bool MakeRoot(Plan& plan, std::string& error) {
  if (!plan.demo_dir.empty()) {
    // The demo's drives are a folder this host laid itself, which holds them and nothing
    // else, none a link: it serves as the exits' root as it is.
    plan.root = plan.demo_dir + "/drives";
    return true;
  }
  // What an earlier installation left goes, links of drives this one does not have included;
  // a folder of that name that is not such a root is never touched.
  if (!RemoveRoot(plan, error)) return false;
  plan.root = LinkRootOf(plan);
  return LinkRoot(plan.drives, plan.root, error);
}

bool StartFreshSession(const std::function<std::string()>& next_name, std::string& error) {
  constexpr int kAttempts = 8;
  std::string why;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string session = next_name();
    ::setenv("OS2_SESSION", session.c_str(), 1);
    if (CreatePool(why)) return true;
  }
  error = "cannot create the variable pool of a session of its own: " + why;
  return false;
}

std::unique_ptr<os2::pm::Endpoint> StartSession(const Plan& plan, std::string& error) {
  if (!os2::UsePrivateRuntimeDir(error, false)) return nullptr;
  os2::SweepDeadSessions();
  const std::string stem = "install-" + std::to_string(::getpid());
  if (!StartFreshSession([&] { return os2::UniqueSessionName(stem); }, error)) return nullptr;
  ::setenv("OS2_ROOT", plan.root.c_str(), 1);
  if (plan.profile.bootdrive) ::setenv("OS2_BOOTDRIVE", std::string(1, plan.profile.bootdrive).c_str(), 1);

  std::unique_ptr<os2::pm::Endpoint> owner = os2::pm::Endpoint::Create(error);
  if (!owner) {
    error = "cannot create the owner window: " + error;
    return nullptr;
  }
  std::vector<std::pair<std::string, std::string>> vars = {{KV_VAR_OWNER, std::to_string(owner->hwnd())}};
  if (plan.demo) {
    vars.emplace_back(KV_VAR_FILEDIR, "C:\\KOVRAD");
    vars.emplace_back(KV_VAR_SESSION, "A");
  }
  for (const auto& v : plan.profile.vars) vars.push_back(v);
  if (!PublishAll(vars, error)) return nullptr;
  return owner;
}

}  // namespace kvhost
