/*
 * Turns a drive line or a record's source text into a checked DriveSource, and back into text or a
 * key. Both readers go through ParseDriveSource, so text from a record meets the same checks as a
 * profile's words. A static table maps mount folders to sources; NoteMountedSource and
 * ForgetMountedSource change it, and MountLost and MoveToMounts read it. MoveToMounts matches a
 * record's source texts against that table, so a mount must be noted before a record on it is
 * moved.
 */
#include "record/drive_source.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "record/apply_file.h"
#include "record/manifest.h"

namespace kvhost {

namespace {

// Built on first use, so it is ready even for a call made during static initialisation. No lock
// guards it.
std::map<std::string, DriveSource>& Table() {
  static std::map<std::string, DriveSource> table;  // mount folder -> source, this process's
  return table;
}

// The cast matters: isalnum on a negative char is undefined.
bool HostChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_'; }

// A host name or an IPv4 address (letters, digits, '.', '-', '_', beginning with a letter or a
// digit), or an IPv6 address in brackets: nothing ssh could take for an option.
bool ValidHost(const std::string& h) {
  if (h.size() > 2 && h.front() == '[' && h.back() == ']') {
    // Checks the characters between the brackets, not the shape of the address: "[::1]" passes, a
    // zone such as "[fe80::1%eth0]" does not. The brackets stay part of the host.
    for (std::size_t i = 1; i + 1 < h.size(); ++i)
      if (!std::isxdigit(static_cast<unsigned char>(h[i])) && h[i] != ':' && h[i] != '.') return false;
    return true;
  }
  if (h.empty() || h.size() > 253 || !std::isalnum(static_cast<unsigned char>(h[0]))) return false;
  for (char c : h)
    if (!HostChar(c)) return false;
  return true;
}

// An empty name fails, so "@desk42:/os2" is refused while "desk42:/os2" simply leaves the user
// empty.
bool ValidUser(const std::string& u) {
  if (u.empty() || u.size() > 64 || !(std::isalnum(static_cast<unsigned char>(u[0])) || u[0] == '_')) return false;
  for (char c : u)
    if (!HostChar(c)) return false;
  return true;
}

bool ValidRemotePath(const std::string& p) {
  if (p.empty() || p.size() > 4096) return false;
  // Read as unsigned char so that bytes from 0x80 up, as in UTF-8 names, are not taken for
  // negative values below 0x20.
  for (unsigned char c : p)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

// The words "image FILE partition N": a partition of a disk image, FILE made absolute from
// base_dir.
bool ParseImageWords(const std::vector<std::string>& w, const std::string& base_dir, DriveSource& s,
                     std::string& error) {
  // Words 2 and 3 are read unchecked: the caller must have made sure there are four.
  if (w[2] != "partition") {
    error = "'drive L image FILE partition N' names the partition with the word 'partition'";
    return false;
  }
  const std::string& n = w[3];
  // At most three digits keeps atoi from overflowing; "0" is refused and "01" counts as 1.
  if (n.empty() || n.size() > 3 || !std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
      std::atoi(n.c_str()) < 1) {
    error = "'" + n + "' is not a partition number (1, 2, ... as sfdisk counts them)";
    return false;
  }
  if (w[1].empty() || w[1].find("://") != std::string::npos) {
    error = "'" + w[1] + "' is not the file of a disk image";
    return false;
  }
  s.kind = DriveSource::Image;
  s.image = AbsolutePath(w[1][0] == '/' || base_dir.empty() ? w[1] : base_dir + "/" + w[1]);
  s.partition = std::atoi(n.c_str());
  return true;
}

// [USER@]HOST:PATH, with a user, a host and a path that no tool can take for anything but what
// they are.
bool ParseSshSpec(const std::string& spec, DriveSource& s, std::string& error) {
  // "me@desk42:/os2/c" gives at = 2 and colon = 9, hence user "me", host "desk42" and path
  // "/os2/c".
  std::size_t at = spec.find('@'), colon = spec.find(':', at == std::string::npos ? 0 : at + 1);
  // A bracketed address has colons of its own, so the separator is the one after the bracket.
  // Without "]:" find returns npos, npos + 1 wraps to 0, and the next test refuses it.
  if (spec.size() > 1 && spec[at == std::string::npos ? 0 : at + 1] == '[') colon = spec.find("]:") + 1;
  if (colon == std::string::npos || colon == 0) {
    error = "'" + spec + "' is not [USER@]HOST:PATH";
    return false;
  }
  s.kind = DriveSource::Ssh;
  if (at != std::string::npos && at < colon) s.user = spec.substr(0, at);
  s.host = spec.substr(at == std::string::npos || at > colon ? 0 : at + 1, colon - (at == std::string::npos || at > colon ? 0 : at + 1));
  s.path = spec.substr(colon + 1);
  if (at != std::string::npos && at < colon && !ValidUser(s.user)) {
    error = "'" + s.user + "' is not a user name (letters, digits, '.', '-', '_', not beginning with '-')";
    return false;
  }
  if (!ValidHost(s.host)) {
    error = "'" + s.host + "' is not a host name (letters, digits, '.', '-', '_', beginning with a letter or a "
            "digit) nor an address";
    return false;
  }
  if (!ValidRemotePath(s.path)) {
    error = "'" + spec + "' names no folder after the ':' (or one with a control character)";
    return false;
  }
  return true;
}

}  // namespace

bool IsMountPoint(const std::string& folder) {
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string id, parent, devno, root, point;
    f >> id >> parent >> devno >> root >> point;
    // The table writes a blank, a tab, a line end and a backslash as octal escapes.
    std::string plain;
    // "\040" is read as octal 40, which is 32, a blank; the loop's own step passes the backslash
    // and i += 3 the digits.
    for (std::size_t i = 0; i < point.size(); ++i) {
      if (point[i] == '\\' && i + 3 < point.size() && std::isdigit(static_cast<unsigned char>(point[i + 1]))) {
        plain += static_cast<char>(std::strtol(point.substr(i + 1, 3).c_str(), nullptr, 8));
        i += 3;
      } else {
        plain += point[i];
      }
    }
    // The match is on exact text, so folder must be spelled as the kernel lists it, with no
    // trailing slash or symbolic link.
    if (plain == folder) return true;
  }
  return false;
}

std::string DriveSource::Describe() const {
  if (kind == Image) return "image " + image + " partition " + std::to_string(partition);
  return "ssh " + (user.empty() ? "" : user + "@") + host + ":" + path;
}

bool DriveSource::operator==(const DriveSource& o) const {
  return kind == o.kind && image == o.image && partition == o.partition && user == o.user && host == o.host &&
         path == o.path;
}

bool IsMountedForm(const std::vector<std::string>& words) {
  return (words.size() == 4 && words[0] == "image") || (words.size() == 2 && words[0] == "ssh");
}

bool ParseDriveSource(const std::vector<std::string>& w, const std::string& base_dir, DriveSource& s, std::string& error) {
  // Starts from a fresh source so that no field of an earlier one survives; after a failure s may
  // be partly filled.
  s = DriveSource();
  if (w.size() == 4 && w[0] == "image") return ParseImageWords(w, base_dir, s, error);
  if (w.size() == 2 && w[0] == "ssh") return ParseSshSpec(w[1], s, error);
  error = "'drive' takes a drive letter and a folder, 'image FILE partition N' or 'ssh [USER@]HOST:PATH'";
  return false;
}

bool SourceFromText(const std::string& text, DriveSource& s) {
  std::vector<std::string> w;
  std::string error;
  if (text.rfind("image ", 0) == 0) {
    // The file may hold blanks: the partition is the last word.
    std::size_t p = text.rfind(" partition ");
    // "image partition 1" finds the separator at 5, overlapping the prefix, and is refused here
    // before 5 - 6 could wrap.
    if (p == std::string::npos || p < 6) return false;
    w = {"image", text.substr(6, p - 6), "partition", text.substr(p + 11)};
  } else if (text.rfind("ssh ", 0) == 0) {
    w = {"ssh", text.substr(4)};
  } else {
    return false;
  }
  // With no base folder, the image must already be written as AbsolutePath leaves it; a relative
  // one would otherwise depend on the current directory.
  return ParseDriveSource(w, "", s, error) && (s.kind != DriveSource::Image || s.image == w[1]);
}

std::string SourceKey(const DriveSource& s) {
  if (s.kind == DriveSource::Image) {
    struct stat st;
    // Device and inode give one key to an image reached through different links, where operator==
    // compares the path's text.
    if (::stat(s.image.c_str(), &st) != 0) return "";
    return "image-" + std::to_string(static_cast<unsigned long long>(st.st_dev)) + "-" +
           std::to_string(static_cast<unsigned long long>(st.st_ino)) + "-" + std::to_string(s.partition);
  }
  // A 64-bit FNV-1a hash, spelled out because the key must come out the same in another process,
  // which std::hash does not promise.
  unsigned long long h = 0xcbf29ce484222325ULL;
  for (char c : s.user + "@" + s.host + ":" + s.path) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  char key[40];
  std::snprintf(key, sizeof key, "ssh-%016llx", h);
  return key;
}

// The lookup uses the AbsolutePath form, so folders must be noted in that form. The pointer holds
// until the folder is forgotten.
const DriveSource* MountedSourceOf(const std::string& dir) {
  auto it = Table().find(AbsolutePath(dir));
  return it == Table().end() ? nullptr : &it->second;
}

// A folder never noted is not lost. If the mount table cannot be read, IsMountPoint says false and
// a noted folder counts as lost.
bool MountLost(const std::string& dir) { return MountedSourceOf(dir) != nullptr && !IsMountPoint(AbsolutePath(dir)); }

void NoteMountedSource(const std::string& folder, const DriveSource& source) { Table()[folder] = source; }

void ForgetMountedSource(const std::string& folder) { Table().erase(folder); }

// Works in two passes, checking all entries before changing one, so a refusal leaves m untouched.
bool MoveToMounts(Manifest& m, std::string& error) {
  std::map<char, std::string> now;  // letter -> the folder the drive is mounted on now
  for (const auto& [letter, text] : m.sources) {
    DriveSource s;
    // A drive whose source text cannot be read back, or that has no folder in the record, is
    // skipped.
    if (!SourceFromText(text, s) || !m.drives.count(letter)) continue;
    for (const auto& [folder, source] : Table())
      if (source == s) now[letter] = folder;
    if (!now.count(letter)) continue;
    // Every entry of the drive lies in the folder the record names for it: one that does not is
    // no file of the drive, and nothing of the record is acted on.
    const std::string& then = m.drives.at(letter);
    for (const ManifestEntry& e : m.entries) {
      // The added slash keeps "/mnt/ab/x" from passing as a file in "/mnt/a".
      if (e.drive == letter && e.path.compare(0, then.size() + 1, then + "/") != 0) {
        error = "the record names " + e.Os2Name() + " as " + e.path + ", outside the folder " + then +
                " it names for drive " + std::string(1, letter) + ": (" + text + ")";
        return false;
      }
    }
  }
  for (const auto& [letter, folder] : now) {
    // A copy, since m.drives[letter] is overwritten before moved_from needs the old folder. From
    // "/mnt/a" to "/mnt/b", "/mnt/a/OS2/X" becomes "/mnt/b/OS2/X".
    const std::string then = m.drives[letter];
    for (ManifestEntry& e : m.entries)
      if (e.drive == letter) e.path = folder + e.path.substr(then.size());
    m.drives[letter] = folder;
    if (then != folder) m.moved_from[letter] = then;
  }
  return true;
}

}  // namespace kvhost
