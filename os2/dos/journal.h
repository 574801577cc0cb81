// Internal to os2/dos: the private folder of an installation's view (view.h) or record
// (record.h), which a variable names, and the journal in it of the names a process looked at.
#pragma once

#include <mutex>
#include <set>
#include <string>

#include "os2/dos/descriptor.h"

namespace os2 {

// Whether value, the value of variable (OS2_VIEW, OS2_RECORD), names a folder an installation may
// keep its own files in: an absolute path of a folder (not a link to one) of this user, private
// to it. dir gets value without a trailing '/'. 0, or the errno that says why not (the trace says
// it in words).
int CheckPrivateFolder(const char* variable, const char* value, std::string& dir);

// The folder of this process's view or record: on (its variable set and not empty), the folder,
// and whether it may be used (refused: the errno that says why not).
struct PrivateFolder {
  bool on = false;
  std::string dir;
  int refused = 0;
};

// The folders that the values of one variable name, each checked once: the last one checked is
// kept until another value comes, and a refused one is checked again at each call.
class PrivateFolderOf {
 public:
  explicit PrivateFolderOf(const char* variable) : variable_(variable) {}
  // The folder value (null for an unset variable) names; off for null or "".
  const PrivateFolder& For(const char* value);

 private:
  const char* variable_;
  std::mutex lock_;  // the programs are single-threaded; this keeps the state sound if one is not
  std::string checked_;
  PrivateFolder folder_;
};

// A journal of names: one line a name, once a process, appended with one write(2) to a file
// opened with O_APPEND, so that the lines of the installation's processes never mix. The caller
// holds a lock of its own around each use.
class JournalFile {
 public:
  // what: the trace's word for whose journal it is ("view", "record").
  explicit JournalFile(const char* what) : what_(what) {}
  // Whether this process wrote key's line to the journal of folder dir. A folder other than the
  // last one starts afresh: the journal is closed and what was written there forgotten.
  bool Written(const std::string& dir, const std::string& key);
  // Opens the journal of the folder Written was last asked for, unless it is open. 0 or an errno.
  int Open();
  // Appends line in one write(2) and notes key as written. 0 or an errno.
  int Append(const std::string& key, const std::string& line);

 private:
  const char* what_;
  std::string dir_;
  std::set<std::string> written_;
  OwnedFd fd_;
};

}  // namespace os2
