#include "host/tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host/child.h"
#include "record/apply_file.h"

namespace fs = std::filesystem;

namespace kvhost {

namespace {

bool CopyFileBytes(const fs::path& from, const fs::path& to, std::string& error) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    error = "cannot copy " + from.string() + " to " + to.string() + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace

std::string MakeTempDir(const std::string& stem, std::string& error) {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = tmp && *tmp ? tmp : "/tmp";
  // Made absolute: the folder is handed to programs that start in other working folders.
  if (dir[0] != '/') dir = AbsolutePath(dir);
  std::string templ = dir + "/" + stem + "-XXXXXX";
  if (!::mkdtemp(templ.data())) {
    error = "in " + dir + ": " + std::strerror(errno);
    return "";
  }
  return templ;
}

std::string MakeTempDir(const std::string& stem) {
  std::string error;
  return MakeTempDir(stem, error);
}

bool DrivesOf(const std::string& root, std::map<char, std::string>& drives, std::string& error) {
  std::error_code ec;
  fs::directory_iterator it(root, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.size() != 1 || !std::isalpha(static_cast<unsigned char>(name[0]))) continue;
    struct stat st;
    if (::stat(it->path().c_str(), &st) != 0) {
      // A drive entry that is not there (a dangling link) is no drive; any other fault is named.
      if (errno == ENOENT) continue;
      error = "cannot read drive " + name + " of " + root + ": " + std::strerror(errno);
      return false;
    }
    if (!S_ISDIR(st.st_mode)) continue;
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    // The lower-case entry wins when both exist, as the platform layer looks it up first.
    if (!drives.count(letter) || std::islower(static_cast<unsigned char>(name[0]))) drives[letter] = it->path().string();
  }
  if (ec) {
    error = "cannot read the folder of the drives " + root + ": " + ec.message();
    return false;
  }
  return true;
}

std::string DataDir() {
  if (const char* d = std::getenv("KVHOST_DATA"); d && *d) return d;
  // Installed: <prefix>/bin/kvhost and <prefix>/share/kvhost; in the build tree: bin/ and data/.
  std::string installed = ProgramDir() + "/../share/kvhost";
  std::error_code ec;
  if (fs::is_directory(installed, ec)) return installed;
  return ProgramDir() + "/../data";
}

bool LayDemo(const std::string& data_dir, const std::string& drives, std::string& error) {
  fs::path data(data_dir), root(drives);
  for (const char* need : {"demo/c", "demo/a", "KVRADCTY.DAT", "KVRADFYL.DAT", "KVRIHPLB.HLP"}) {
    if (!fs::exists(data / need)) {
      error = "the demo data is incomplete: " + (data / need).string() + " is missing (build the project first)";
      return false;
    }
  }
  // Copies, never links: the demo's files are changed by the installation in every way.
  std::error_code ec;
  fs::path failed = root;
  fs::create_directories(root, ec);
  if (!ec) fs::copy(data / "demo/c", failed = root / "c", fs::copy_options::recursive, ec);
  if (!ec) fs::copy(data / "demo/a", failed = root / "a", fs::copy_options::recursive, ec);
  if (!ec) fs::create_directories(failed = root / "c/KOVRAD", ec);
  if (ec) {
    error = "cannot lay the demo drives: " + failed.string() + ": " + ec.message();
    return false;
  }
  return CopyFileBytes(data / "KVRADCTY.DAT", root / "a/KVRADCTY.DAT", error) &&
         CopyFileBytes(data / "KVRADFYL.DAT", root / "a/KVRADFYL.DAT", error) &&
         CopyFileBytes(data / "KVRIHPLB.HLP", root / "a/KVRIHPLB.HLP", error);
}

std::vector<LayStep> DemoLays() {
  std::vector<LayStep> lays;
  for (const char* name : {"KVRIHPLB.HLP", "KVRINST.CAT", "KVRUNPK.TMP", "KVRDEL.LST"})
    lays.push_back({std::string("A:\\") + name, std::string("C:\\INSTTEMP.KVR\\") + name, 0});
  return lays;
}

}  // namespace kvhost
