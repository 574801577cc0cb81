// DosOpen, DosRead, DosWrite, DosClose, DosDelete, DosMove.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "os2/dos/descriptor.h"
#include "os2/dos/dos.h"
#include "os2/dos/deletemove.h"
#include "os2/dos/hostio.h"
#include "os2/dos/names.h"
#include "os2/dos/replace.h"
#include "os2/dos/trace.h"
#include "os2/dos/view.h"
#include "os2/dos/view_copy.h"

namespace os2 {
namespace {

// An open file as the handle table holds it. The table owns fd, except for the standard
// handles (never in the table) and replacements (the Replacement owns its descriptor).
struct Handle {
  int fd = -1;
  ULONG access = OPEN_ACCESS_READONLY;
  std::shared_ptr<Replacement> replacement;  // OPEN_ACTION_REPLACE_IF_EXISTS of a regular file
};

// Standard input, output and error: the handles 0 to 2 of every process.
constexpr HFILE kLastStandardHandle = 2;
bool IsStandardHandle(HFILE h) { return h <= kLastStandardHandle; }

std::mutex g_mutex;
std::map<HFILE, Handle>& Handles() {
  static auto* h = new std::map<HFILE, Handle>;  // outlives static destructors
  return *h;
}

// The handle's entry; the standard handles 0, 1 and 2 are always there, as on OS/2.
bool Lookup(HFILE h, Handle& out) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = Handles().find(h);
  if (it != Handles().end()) {
    out = it->second;
    return true;
  }
  if (IsStandardHandle(h)) {
    out.fd = static_cast<int>(h);
    out.access = h == 0 ? OPEN_ACCESS_READONLY : OPEN_ACCESS_WRITEONLY;
    return true;
  }
  return false;
}

// The fields of the two flag words.
constexpr ULONG kActionMask = 0x000Fu;  // fsOpenFlags: what to do with an existing file
constexpr ULONG kNewMask = 0x00F0u;     // fsOpenFlags: what to do when the file is missing
constexpr ULONG kAccessMask = 0x0007u;  // fsOpenMode: OPEN_ACCESS_
constexpr ULONG kShareMask = 0x0070u;   // fsOpenMode: OPEN_SHARE_
constexpr ULONG kKnownModeBits = kAccessMask | kShareMask | OPEN_FLAGS_NOINHERIT | OPEN_FLAGS_SEQUENTIAL |
                                 OPEN_FLAGS_RANDOM | OPEN_FLAGS_NO_CACHE | OPEN_FLAGS_FAIL_ON_ERROR |
                                 OPEN_FLAGS_WRITE_THROUGH;
constexpr ULONG kKnownAttributes = FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED;

// A flag this layer does not provide fails loudly: the trace names it.
APIRET Refuse(const char* what, ULONG bits) {
  if (TraceEnabled()) Trace("DosOpen: %s 0x%04x is not supported", what, bits);
  return ERROR_INVALID_PARAMETER;
}

APIRET CheckFlags(ULONG fsOpenFlags, ULONG fsOpenMode, ULONG ulAttribute, PVOID peaop2) {
  if (fsOpenFlags & ~(kActionMask | kNewMask)) return Refuse("open flag", fsOpenFlags & ~(kActionMask | kNewMask));
  ULONG exists = fsOpenFlags & kActionMask;
  ULONG isnew = fsOpenFlags & kNewMask;
  if (exists > OPEN_ACTION_REPLACE_IF_EXISTS) return Refuse("action for an existing file", exists);
  if (isnew != 0 && isnew != OPEN_ACTION_CREATE_IF_NEW) return Refuse("action for a new file", isnew);
  if (exists == 0 && isnew == 0) return Refuse("open flags (fail in every case)", fsOpenFlags);
  if (fsOpenMode & OPEN_FLAGS_DASD) return Refuse("OPEN_FLAGS_DASD", OPEN_FLAGS_DASD);
  if (fsOpenMode & ~kKnownModeBits) return Refuse("open mode flag", fsOpenMode & ~kKnownModeBits);
  if ((fsOpenMode & kAccessMask) > OPEN_ACCESS_READWRITE) {
    if (TraceEnabled()) Trace("DosOpen: access mode %u is not valid", fsOpenMode & kAccessMask);
    return ERROR_INVALID_ACCESS;
  }
  ULONG share = fsOpenMode & kShareMask;
  if (share < OPEN_SHARE_DENYREADWRITE || share > OPEN_SHARE_DENYNONE) {
    return Refuse("sharing mode (one of the OPEN_SHARE_ flags is required)", share);
  }
  if (ulAttribute & ~kKnownAttributes) return Refuse("file attribute", ulAttribute & ~kKnownAttributes);
  if (peaop2 != nullptr) {
    if (TraceEnabled()) Trace("DosOpen: extended attributes (peaop2) are not supported");
    return ERROR_INVALID_PARAMETER;
  }
  return NO_ERROR;
}

int AccessFlags(ULONG fsOpenMode) {
  int flags = (fsOpenMode & kAccessMask) == OPEN_ACCESS_READONLY    ? O_RDONLY
              : (fsOpenMode & kAccessMask) == OPEN_ACCESS_WRITEONLY ? O_WRONLY
                                                                    : O_RDWR;
  if (fsOpenMode & OPEN_FLAGS_NOINHERIT) flags |= O_CLOEXEC;
  if (fsOpenMode & OPEN_FLAGS_WRITE_THROUGH) flags |= O_DSYNC;
  return flags;
}

APIRET Open(PCSZ name, PHFILE phf, PULONG pulAction, ULONG cbFile, ULONG ulAttribute, ULONG fsOpenFlags,
            ULONG fsOpenMode, PVOID peaop2) {
  if (phf == nullptr || pulAction == nullptr) return ERROR_INVALID_PARAMETER;
  APIRET rc = CheckFlags(fsOpenFlags, fsOpenMode, ulAttribute, peaop2);
  if (rc != NO_ERROR) return rc;
  Place place;
  rc = Locate(name, place, Last::kFollow);
  if (rc != NO_ERROR) return rc;

  ULONG access = fsOpenMode & kAccessMask;
  Handle h;
  h.access = access;
  OwnedFd opened;  // a file opened in place, until the handle table takes it
  std::string created;  // the host path of a file this call created
  ULONG action;
  if (place.exists) {
    const struct stat& st = place.st;
    if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
    // A FIFO, a device or a socket is no file to open: refused before anything waits on it.
    if (!S_ISREG(st.st_mode)) return ApiretFromErrno(RefuseNotAFile(place.host, "DosOpen"));
    ULONG exists = fsOpenFlags & kActionMask;
    if (exists == OPEN_ACTION_FAIL_IF_EXISTS) return ERROR_OPEN_FAILED;
    // The read-only attribute, honoured also when root runs the program.
    if (IsReadOnlyMode(st.st_mode) && (access != OPEN_ACCESS_READONLY || exists == OPEN_ACTION_REPLACE_IF_EXISTS)) {
      return ERROR_ACCESS_DENIED;
    }
    if (access != OPEN_ACCESS_READONLY || exists == OPEN_ACTION_REPLACE_IF_EXISTS) {
      if (int err = RefuseOutsideView(place, "DosOpen"); err != 0) return ApiretFromErrno(err);
    }
    if (exists == OPEN_ACTION_REPLACE_IF_EXISTS) {
      // Replaced like every rewrite: the old content stays whole until DosClose.
      h.replacement = std::make_shared<Replacement>();
      int err = h.replacement->Begin(place, Replacement::Kind::kContent);
      if (err != 0) return ApiretFromErrno(err);
      h.fd = h.replacement->fd();
      action = FILE_TRUNCATED;
    } else {
      std::string path = place.host;
      if (access != OPEN_ACCESS_READONLY) {
        // What the drive would refuse this process (no write permission, a read-only file
        // system), the view refuses before it copies the file up.
        if (place.viewed && !place.in_upper && ::faccessat(AT_FDCWD, place.host.c_str(), W_OK, AT_EACCESS) != 0) {
          return ApiretFromErrno(errno);
        }
        int err = view::ForWriting(place, false, path);
        if (err != 0) return ApiretFromErrno(err);
      }
      // Checked again on the descriptor: the name may have changed since it was looked up.
      opened.reset(OpenRegular(path, AccessFlags(fsOpenMode) & ~O_CLOEXEC, 0, "DosOpen"));
      if (!opened.valid()) return errno == EISDIR ? ERROR_ACCESS_DENIED : ApiretFromErrno(errno);
      if ((fsOpenMode & OPEN_FLAGS_NOINHERIT) == 0) (void)::fcntl(opened.get(), F_SETFD, 0);
      h.fd = opened.get();
      action = FILE_EXISTED;
    }
  } else {
    if ((fsOpenFlags & kNewMask) != OPEN_ACTION_CREATE_IF_NEW) return ERROR_OPEN_FAILED;
    if (int refused = RefuseOutsideView(place, "DosOpen"); refused != 0) return ApiretFromErrno(refused);
    int err = view::ForWriting(place, true, created);
    if (err != 0) return ApiretFromErrno(err);
    opened.reset(::open(created.c_str(), AccessFlags(fsOpenMode) | O_CREAT | O_EXCL,
                        NewFileMode((ulAttribute & FILE_READONLY) != 0)));
    if (!opened.valid()) return errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ApiretFromErrno(errno);
    h.fd = opened.get();
    action = FILE_CREATED;
  }
  if (action != FILE_EXISTED && cbFile > 0 && ::ftruncate(h.fd, cbFile) != 0) {
    int err = errno;
    if (h.replacement) {
      h.replacement->Abandon();
    } else {
      opened.reset();
      ::unlink(created.c_str());  // the file this call created
    }
    return ApiretFromErrno(err);
  }
  // A file created under the view takes the place of a deleted one only once it is whole.
  if (action == FILE_CREATED && place.viewed) (void)view::MadeAnew(place, false);
  if (access != OPEN_ACCESS_READONLY || h.replacement) IgnoreFileSizeSignal();
  *phf = static_cast<HFILE>(h.fd);
  *pulAction = action;
  std::lock_guard<std::mutex> lock(g_mutex);
  Handles()[*phf] = h;
  opened.release();  // the table's now; DosClose closes it
  return NO_ERROR;
}

// The checks DosRead and DosWrite share: a count to report, a buffer unless nothing is to be
// moved, and a handle that is open and not opened for only the other direction (denied).
APIRET CheckTransfer(HFILE hFile, const void* buffer, ULONG cb, PULONG pcbActual, ULONG denied, Handle& h) {
  if (pcbActual == nullptr || (buffer == nullptr && cb > 0)) return ERROR_INVALID_PARAMETER;
  if (!Lookup(hFile, h)) return ERROR_INVALID_HANDLE;
  if (h.access == denied) return ERROR_ACCESS_DENIED;
  return NO_ERROR;
}

APIRET Read(HFILE hFile, const Handle& h, PVOID buffer, ULONG cb, ULONG& got) {
  // A file gives all that was asked for unless it ends first; a standard handle (a terminal
  // or a pipe) what it has.
  ssize_t n = IsStandardHandle(hFile) && !h.replacement ? ::read(h.fd, buffer, cb) : ReadFull(h.fd, buffer, cb);
  if (n < 0) return ApiretFromErrno(errno);
  got = static_cast<ULONG>(n);
  return NO_ERROR;
}

APIRET Write(const Handle& h, const void* buffer, ULONG cb, ULONG& done) {
  const char* p = static_cast<const char*>(buffer);
  while (done < cb) {
    ssize_t w = ::write(h.fd, p + done, cb - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      int err = w < 0 ? errno : EIO;
      if (h.replacement) h.replacement->Fail(err);
      return ApiretFromErrno(err);
    }
    done += static_cast<ULONG>(w);
  }
  return NO_ERROR;
}

}  // namespace
}  // namespace os2

APIRET DosOpen(PCSZ pszFileName, PHFILE phf, PULONG pulAction, ULONG cbFile, ULONG ulAttribute,
               ULONG fsOpenFlags, ULONG fsOpenMode, PVOID peaop2) {
  APIRET rc = os2::Open(pszFileName, phf, pulAction, cbFile, ulAttribute, fsOpenFlags, fsOpenMode, peaop2);
  if (os2::TraceEnabled()) {
    os2::Trace("DosOpen(%s, %u, 0x%x, 0x%x, 0x%x) = %u (handle %u, action %u)",
               os2::TraceText(pszFileName).c_str(), cbFile, ulAttribute, fsOpenFlags, fsOpenMode, rc,
               rc == NO_ERROR ? *phf : 0u, rc == NO_ERROR ? *pulAction : 0u);
  }
  return rc;
}

APIRET DosRead(HFILE hFile, PVOID pBuffer, ULONG cbRead, PULONG pcbActual) {
  os2::Handle h;
  ULONG got = 0;
  APIRET rc = os2::CheckTransfer(hFile, pBuffer, cbRead, pcbActual, OPEN_ACCESS_WRITEONLY, h);
  if (rc == NO_ERROR) rc = os2::Read(hFile, h, pBuffer, cbRead, got);
  if (pcbActual != nullptr) *pcbActual = got;
  if (os2::TraceEnabled()) os2::Trace("DosRead(%u, %u) = %u (%u bytes)", hFile, cbRead, rc, got);
  return rc;
}

APIRET DosWrite(HFILE hFile, const void* pBuffer, ULONG cbWrite, PULONG pcbActual) {
  os2::Handle h;
  ULONG done = 0;
  APIRET rc = os2::CheckTransfer(hFile, pBuffer, cbWrite, pcbActual, OPEN_ACCESS_READONLY, h);
  if (rc == NO_ERROR) rc = os2::Write(h, pBuffer, cbWrite, done);
  if (pcbActual != nullptr) *pcbActual = done;
  if (os2::TraceEnabled()) os2::Trace("DosWrite(%u, %u) = %u (%u bytes)", hFile, cbWrite, rc, done);
  return rc;
}

APIRET DosClose(HFILE hFile) {
  os2::Handle h;
  bool found = false;
  {
    std::lock_guard<std::mutex> lock(os2::g_mutex);
    auto it = os2::Handles().find(hFile);
    if (it != os2::Handles().end()) {
      h = it->second;
      os2::Handles().erase(it);
      found = true;
    }
  }
  APIRET rc = ERROR_INVALID_HANDLE;
  if (found) {
    int err = h.replacement ? h.replacement->Commit() : os2::OwnedFd(h.fd).Close();
    rc = os2::ApiretFromErrno(err);
  }
  if (os2::TraceEnabled()) os2::Trace("DosClose(%u) = %u", hFile, rc);
  return rc;
}

APIRET DosDelete(PCSZ pszFile) {
  os2::FileResult r = os2::DeleteByName(pszFile);
  if (os2::TraceEnabled()) os2::Trace("DosDelete(%s) = %u", os2::TraceText(pszFile).c_str(), r.rc);
  return r.rc;
}

APIRET DosMove(PCSZ pszOld, PCSZ pszNew) {
  os2::FileResult r = os2::MoveByName(pszOld, pszNew);
  if (os2::TraceEnabled()) {
    os2::Trace("DosMove(%s, %s) = %u", os2::TraceText(pszOld).c_str(), os2::TraceText(pszNew).c_str(), r.rc);
  }
  return r.rc;
}
