#include "host/tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

#include "host/child.h"

namespace fs = std::filesystem;

namespace kvhost {

namespace {

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool CopyFileBytes(const fs::path& from, const fs::path& to, std::string& error) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    error = "cannot copy " + from.string() + " to " + to.string() + ": " + ec.message();
    return false;
  }
  return true;
}

// Copies directory src into dst; visited holds the (device, inode) of the folders on the way,
// so that a link back up the tree ends the descent instead of looping.
bool CopyDir(const fs::path& src, const fs::path& dst, std::set<std::pair<dev_t, ino_t>>& visited,
             std::string& error) {
  struct stat st;
  if (::stat(src.c_str(), &st) != 0) {
    error = "cannot read " + src.string() + ": " + std::strerror(errno);
    return false;
  }
  if (!visited.insert({st.st_dev, st.st_ino}).second) return true;
  std::error_code ec;
  fs::create_directories(dst, ec);
  if (ec) {
    error = "cannot create " + dst.string() + ": " + ec.message();
    return false;
  }
  ::chmod(dst.c_str(), st.st_mode & 07777);
  for (fs::directory_iterator it(src, ec), end; !ec && it != end; it.increment(ec)) {
    fs::path from = it->path(), to = dst / it->path().filename();
    struct stat fst;
    if (::stat(from.c_str(), &fst) != 0) continue;  // a dangling link: nothing to copy
    if (S_ISDIR(fst.st_mode)) {
      if (!CopyDir(from, to, visited, error)) return false;
    } else if (S_ISREG(fst.st_mode)) {
      // link() does not follow a symbolic link on Linux: resolve it first.
      fs::path real = fs::canonical(from, ec);
      if (ec) real = from;
      if (::link(real.c_str(), to.c_str()) != 0 && !CopyFileBytes(real, to, error)) return false;
    }
  }
  visited.erase({st.st_dev, st.st_ino});
  if (ec) {
    error = "cannot list " + src.string() + ": " + ec.message();
    return false;
  }
  return true;
}

void ListFiles(const fs::path& root, const fs::path& dir, std::map<std::string, fs::path>& out) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    if (it->is_directory(sec) && !it->is_symlink(sec)) {
      ListFiles(root, it->path(), out);
    } else if (it->is_regular_file(sec)) {
      out[fs::relative(it->path(), root, sec).generic_string()] = it->path();
    }
  }
}

}  // namespace

std::string MakeTempDir(const std::string& stem) {
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + stem + "-XXXXXX";
  if (!::mkdtemp(templ.data())) return "";
  return templ;
}

std::map<char, std::string> DrivesOf(const std::string& root) {
  std::map<char, std::string> drives;
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    std::error_code dec;
    if (name.size() == 1 && std::isalpha(static_cast<unsigned char>(name[0])) && fs::is_directory(it->path(), dec)) {
      char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
      // The lower-case entry wins when both exist, as the platform layer looks it up first.
      if (!drives.count(letter) || std::islower(static_cast<unsigned char>(name[0]))) drives[letter] = it->path().string();
    }
  }
  return drives;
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
  for (const char* need : {"demo/c", "KVRADCTY.DAT", "KVRADFYL.DAT", "KVRIHPLB.HLP"}) {
    if (!fs::exists(data / need)) {
      error = "the demo data is incomplete: " + (data / need).string() + " is missing (build the project first)";
      return false;
    }
  }
  // Copies, never links: the demo's files are changed by the installation in every way.
  std::error_code ec;
  fs::create_directories(root, ec);
  if (!ec) fs::copy(data / "demo/c", root / "c", fs::copy_options::recursive, ec);
  if (!ec) fs::create_directories(root / "a", ec);
  if (ec) {
    error = "cannot lay the demo drives in " + root.string() + ": " + ec.message();
    return false;
  }
  fs::create_directories(root / "c/KOVRAD", ec);
  fs::create_directories(root / "c/INSTTEMP.KVR", ec);
  return CopyFileBytes(data / "KVRADCTY.DAT", root / "a/KVRADCTY.DAT", error) &&
         CopyFileBytes(data / "KVRADFYL.DAT", root / "a/KVRADFYL.DAT", error) &&
         CopyFileBytes(data / "KVRIHPLB.HLP", root / "c/INSTTEMP.KVR/KVRIHPLB.HLP", error);
}

bool CopyTree(const std::string& src, const std::string& dst, std::string& error) {
  std::set<std::pair<dev_t, ino_t>> visited;
  return CopyDir(src, dst, visited, error);
}

std::vector<FileChange> ChangedFiles(const std::string& before, const std::string& after) {
  std::map<std::string, fs::path> a, b;
  ListFiles(before, before, a);
  ListFiles(after, after, b);
  std::set<std::string> names;
  for (const auto& [rel, p] : a) names.insert(rel);
  for (const auto& [rel, p] : b) names.insert(rel);
  std::vector<FileChange> changes;
  for (const std::string& rel : names) {
    auto ia = a.find(rel), ib = b.find(rel);
    FileChange c;
    c.rel = rel;
    c.before = ia != a.end();
    c.after = ib != b.end();
    if (c.before && c.after) {
      struct stat sa, sb;
      if (::stat(ia->second.c_str(), &sa) == 0 && ::stat(ib->second.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
          sa.st_ino == sb.st_ino)
        continue;
    }
    if (c.before) c.old_text = ReadAll(ia->second);
    if (c.after) c.new_text = ReadAll(ib->second);
    if (c.before && c.after && c.old_text == c.new_text) continue;
    changes.push_back(std::move(c));
  }
  return changes;
}

}  // namespace kvhost
