/*
 * Finds the host's state folder, makes what is missing of it and refuses one that others could
 * change. StateFolder leads: it takes the path from StateHome, has MakePrivateFolders create it
 * and OwnFolder judge it, then does the same for the folder below. The helpers put the path in
 * their error, and StateFolder sets its own words before it.
 */
#include "record/state.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "os2/dos/userdirs.h"
#include "record/apply_file.h"

namespace kvhost {

std::string OctalMode(unsigned mode) {
  // The mask leaves at most four octal digits, so 0100755 becomes "0755" and fits.
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04o", mode & 07777);
  return buf;
}

bool OwnFolder(const std::string& path, std::string& error, bool follow) {
  struct stat st;
  // lstat looks at a link itself, which then fails the folder test below.
  if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) {
    error = "cannot look at " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    error = path + " is not a folder" + std::string(S_ISLNK(st.st_mode) ? " (a symbolic link)" : "");
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    error = path + " belongs to another user (uid " + std::to_string(st.st_uid) + ", mode " + OctalMode(st.st_mode) + ")";
    return false;
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    error = path + " may be changed by other users (mode " + OctalMode(st.st_mode) + "): make it yours alone (chmod go-w)";
    return false;
  }
  return true;
}

bool MakePrivateFolders(const std::string& path, std::string& error) {
  struct stat st;
  // An existing folder passes whatever its owner or mode; StateFolder asks OwnFolder about that
  // afterwards.
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    error = path + ": " + std::strerror(ENOTDIR);
    return false;
  }
  std::string parent = FolderOf(path);
  if (parent != path && !MakePrivateFolders(parent, error)) return false;
  if (::mkdir(path.c_str(), 0700) != 0) {
    // Another process may have made it since the stat above.
    if (errno == EEXIST) return true;
    error = path + ": " + std::strerror(errno);
    return false;
  }
  // mkdir takes the umask off, and a umask may take the owner's own bits too.
  if (::chmod(path.c_str(), 0700) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

std::string StateHome() {
  std::string base = os2::XdgDir("XDG_STATE_HOME", "/.local/state");
  return base.empty() ? "" : base + "/kvhost";
}

bool StateFolder(const std::string& below, std::string& dir, std::string& error) {
  const std::string state = StateHome();
  if (state.empty()) {
    error = "no folder for the host's state: HOME is not set (or not an absolute path) and the password file "
            "gives the user no home folder; set HOME or XDG_STATE_HOME";
    return false;
  }
  if (!MakePrivateFolders(state, error)) return error = "cannot make the host's state folder " + error, false;
  // Judged before anything is made inside it, so a refused state folder gains no new folder below.
  if (!OwnFolder(state, error)) {
    error = "the host's state folder " + error;
    return false;
  }
  dir = below.empty() ? state : state + "/" + below;
  if (below.empty()) return true;
  if (!MakePrivateFolders(dir, error)) return error = "cannot make the folder " + error, false;
  if (!OwnFolder(dir, error)) {
    error = "the host's state folder " + error;
    return false;
  }
  return true;
}

}  // namespace kvhost
