// The C runtime's streams over OS/2 names: glibc streams (fopencookie) whose cookie does the
// text mode and the crash-safe replacement.
#include "os2/dos/crt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "os2/dos/descriptor.h"
#include "os2/dos/deletemove.h"
#include "os2/dos/hostio.h"
#include "os2/dos/names.h"
#include "os2/dos/replace.h"
#include "os2/dos/textmode.h"
#include "os2/dos/trace.h"
#include "os2/dos/view.h"
#include "os2/dos/view_copy.h"

namespace os2 {
namespace {

struct Mode {
  const char* spelling;
  const char* glibc;  // what fopencookie makes of the stream: readable, writable, appending
  int flags;          // open(2) flags for a mode that opens the file in place
  bool replace;
  bool binary;
};

// The modes of the C runtime; C spells "r+b" also as "rb+", and both are taken.
constexpr Mode kModes[] = {
    {"r", "r", O_RDONLY, false, false},
    {"rb", "r", O_RDONLY, false, true},
    {"r+", "r+", O_RDWR, false, false},
    {"r+b", "r+", O_RDWR, false, true},
    {"rb+", "r+", O_RDWR, false, true},
    {"a", "a", O_WRONLY | O_APPEND | O_CREAT, false, false},
    {"ab", "a", O_WRONLY | O_APPEND | O_CREAT, false, true},
    {"a+", "a+", O_RDWR | O_APPEND | O_CREAT, false, false},
    {"a+b", "a+", O_RDWR | O_APPEND | O_CREAT, false, true},
    {"ab+", "a+", O_RDWR | O_APPEND | O_CREAT, false, true},
    {"w", "w", 0, true, false},
    {"wb", "w", 0, true, true},
    {"w+", "w+", 0, true, false},
    {"wb+", "w+", 0, true, true},
    {"w+b", "w+", 0, true, true},
};

// A stream's state, the cookie of its FILE. The file is written through either a replacement
// (the replacing modes) or a descriptor of its own (every other mode).
struct Stream {
  OwnedFd file;
  std::unique_ptr<Replacement> replacement;
  bool text = false;
  std::unique_ptr<TextReader> reader;  // text mode, readable
  int error = 0;                       // the first failed write
  std::string encoded;
  // Under the view, a stream for update or append of a file only the drive holds reads the
  // drive's file until its first write, which copies the file up and goes on in the copy.
  std::unique_ptr<Place> copy_up;
  int copy_up_flags = 0;  // the open(2) flags of the mode, for the copy
  // The stream's buffer, the C library's for this FILE (setvbuf): ours, so that it is cleared.
  std::unique_ptr<char[]> buffer;

  int fd() const { return replacement ? replacement->fd() : file.get(); }

  Stream() = default;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  // What went through the stream is cleared from memory when it goes: a file may hold a secret
  // (NET.CFG the security code), and freed memory is handed out again as it is.
  ~Stream() {
    encoded.resize(encoded.capacity());
    ::explicit_bzero(encoded.data(), encoded.size());
    if (buffer) ::explicit_bzero(buffer.get(), kStreamBuffer);
  }

  static constexpr std::size_t kStreamBuffer = BUFSIZ;
};

// The first write of a stream that still reads the drive's file: the file is copied into the
// view and the stream goes on in the copy, at the same position and under the same descriptor
// number (which the text reader holds). 0 or an errno.
int CopyUpForWrite(Stream* s) {
  off_t pos = ::lseek(s->file.get(), 0, SEEK_CUR);
  if (pos < 0) return errno;
  // Another stream of the same file may have copied it up since: its copy is the file now.
  std::string path = s->copy_up->upper;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    int err = view::ForWriting(*s->copy_up, false, path);
    if (err != 0) return err;
  }
  OwnedFd copy(OpenRegular(path, s->copy_up_flags & ~(O_CREAT | O_TRUNC), 0, "fopen"));
  if (!copy.valid()) return errno;
  if (::lseek(copy.get(), pos, SEEK_SET) < 0) return errno;
  if (::dup3(copy.get(), s->file.get(), O_CLOEXEC) < 0) return errno;
  s->copy_up.reset();
  return 0;
}

// The streams this layer opened, so that os2_fabandon can find a stream's state from its FILE.
// The programs are single-threaded; the lock only keeps the table sound if one is not.
std::mutex g_streams_lock;
std::map<std::FILE*, Stream*>& OpenStreams() {
  static std::map<std::FILE*, Stream*> streams;
  return streams;
}

ssize_t StreamRead(void* cookie, char* buf, size_t size) {
  Stream* s = static_cast<Stream*>(cookie);
  if (s->reader) return s->reader->Read(buf, size);
  for (;;) {
    ssize_t r = ::read(s->fd(), buf, size);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

// The count of bytes taken from buf, or 0 on failure: glibc wants no negative count here.
ssize_t StreamWrite(void* cookie, const char* buf, size_t size) {
  Stream* s = static_cast<Stream*>(cookie);
  if (s->copy_up) {
    int err = CopyUpForWrite(s);
    if (err != 0) {
      if (s->error == 0) s->error = err;
      errno = err;
      return 0;
    }
  }
  bool ok;
  if (s->text) {
    s->encoded.clear();
    EncodeText(buf, size, s->encoded);
    ok = WriteAll(s->fd(), s->encoded.data(), s->encoded.size());
    if (ok && s->replacement) s->replacement->Wrote(s->encoded.size());
  } else {
    ok = WriteAll(s->fd(), buf, size);
    if (ok && s->replacement) s->replacement->Wrote(size);
  }
  if (!ok) {
    if (s->error == 0) s->error = errno;
    if (s->replacement) s->replacement->Fail(errno);
    return 0;
  }
  // A text stream that wrote after reading ahead has moved the file; what was read ahead is
  // no longer what follows.
  if (s->reader) s->reader->Discard();
  return static_cast<ssize_t>(size);
}

// Binary streams seek freely. In a text stream positions would not count the file's bytes,
// so it can only be rewound or put at its end (and asked for its position when nothing is
// read ahead); anything else fails with ESPIPE, as on a pipe.
int StreamSeek(void* cookie, off64_t* pos, int whence) {
  Stream* s = static_cast<Stream*>(cookie);
  if (s->text) {
    bool ok = *pos == 0 && (whence == SEEK_SET || whence == SEEK_END ||
                            (whence == SEEK_CUR && (!s->reader || s->reader->Empty())));
    if (!ok) {
      errno = ESPIPE;
      return -1;
    }
  }
  off_t r = ::lseek(s->fd(), static_cast<off_t>(*pos), whence);
  if (r < 0) return -1;
  if (s->reader && whence != SEEK_CUR) s->reader->Discard();
  *pos = r;
  return 0;
}

int StreamClose(void* cookie) {
  std::unique_ptr<Stream> s(static_cast<Stream*>(cookie));
  {
    std::lock_guard<std::mutex> lock(g_streams_lock);
    std::erase_if(OpenStreams(), [&](const auto& e) { return e.second == s.get(); });
  }
  int fd = s->fd();  // for the trace: closing forgets it
  int closed = s->replacement ? s->replacement->Commit() : s->file.Close();
  int err = s->error != 0 ? s->error : closed;
  if (TraceEnabled()) Trace("fclose(%d) = %s", fd, err == 0 ? "0" : std::strerror(err));
  if (err != 0) {
    errno = err;
    return -1;
  }
  return 0;
}

// What a replacing stream of os2_fopen_mode does otherwise than os2_fopen's.
struct ReplacingAs {
  mode_t perm;
  bool over_read_only;
};

// new_file: the replacing stream of os2_fopen_new, whose file takes the name itself. as: that
// of os2_fopen_mode or os2_fopen_new_mode (null otherwise).
std::FILE* Open(const char* name, const char* spelling, bool new_file, const ReplacingAs* as = nullptr) {
  const Mode* mode = nullptr;
  for (const Mode& m : kModes) {
    if (spelling != nullptr && std::strcmp(m.spelling, spelling) == 0) mode = &m;
  }
  if (mode == nullptr || name == nullptr || ((new_file || as != nullptr) && !mode->replace)) {
    errno = EINVAL;
    return nullptr;
  }
  if (*name == '\0') {
    errno = ENOENT;
    return nullptr;
  }
  Place place;
  APIRET rc = Locate(name, place, new_file ? Last::kItself : Last::kFollow);
  if (rc != NO_ERROR) {
    errno = ErrnoFromApiret(rc);
    return nullptr;
  }

  auto s = std::make_unique<Stream>();
  s->text = !mode->binary;
  bool writes = mode->replace || (mode->flags & O_ACCMODE) != O_RDONLY;
  if (int err = writes ? RefuseOutsideView(place, "fopen") : 0; err != 0) {
    errno = err;
    return nullptr;
  }
  if (mode->replace) {
    s->replacement = std::make_unique<Replacement>();
    int err = s->replacement->Begin(place, new_file ? Replacement::Kind::kName : Replacement::Kind::kContent,
                                    as != nullptr && as->over_read_only);
    if (err != 0) {
      errno = err;
      return nullptr;
    }
    if (as != nullptr) s->replacement->SetMode(as->perm);
  } else {
    if (place.exists) {
      if (S_ISDIR(place.st.st_mode)) {
        errno = EISDIR;
        return nullptr;
      }
      // The read-only attribute, honoured also when root runs the program.
      if (writes && S_ISREG(place.st.st_mode) && IsReadOnlyMode(place.st.st_mode)) {
        errno = EACCES;
        return nullptr;
      }
    }
    std::string path = place.host;
    int flags = mode->flags;
    if (writes && place.viewed && place.exists && !place.in_upper) {
      // The drive's file is read until the first write copies it up; what the drive would
      // refuse this process (no write permission, a read-only file system), the view refuses.
      if (::faccessat(AT_FDCWD, place.host.c_str(), W_OK, AT_EACCESS) != 0) return nullptr;
      s->copy_up = std::make_unique<Place>(place);
      s->copy_up_flags = flags;
      flags = O_RDONLY;
    } else if (writes) {
      int err = view::ForWriting(place, (flags & O_CREAT) != 0, path);
      if (err != 0) {
        errno = err;
        return nullptr;
      }
    }
    s->file.reset(OpenRegular(path, flags, NewFileMode(), "fopen"));
    if (!s->file.valid()) return nullptr;
    if (writes) {
      if (place.viewed && !place.exists) (void)view::MadeAnew(place, false);
      IgnoreFileSizeSignal();
    }
  }
  bool reads = mode->glibc[0] == 'r' || mode->glibc[1] == '+';
  if (s->text && reads) s->reader = std::make_unique<TextReader>(s->fd());

  cookie_io_functions_t io{StreamRead, StreamWrite, StreamSeek, StreamClose};
  std::FILE* f = ::fopencookie(s.get(), mode->glibc, io);
  if (f == nullptr) {
    // The stream's state goes with s: a replacement is abandoned, a descriptor closed.
    int err = errno;
    s.reset();
    errno = err;
    return nullptr;
  }
  s->buffer.reset(new char[Stream::kStreamBuffer]);
  (void)::setvbuf(f, s->buffer.get(), _IOFBF, Stream::kStreamBuffer);
  {
    std::lock_guard<std::mutex> lock(g_streams_lock);
    OpenStreams()[f] = s.get();
  }
  s.release();  // owned by the stream now; StreamClose frees it
  return f;
}

}  // namespace
}  // namespace os2

namespace os2 {
namespace {

std::FILE* TracedOpen(const char* call, const char* name, const char* mode, bool new_file,
                      const ReplacingAs* as = nullptr) {
  std::FILE* f = Open(name, mode, new_file, as);
  if (TraceEnabled()) {
    int err = errno;
    Trace("%s(%s, %s) = %s", call, TraceText(name).c_str(), TraceText(mode).c_str(),
          f != nullptr ? "stream" : std::strerror(err));
    errno = err;
  }
  return f;
}

}  // namespace
}  // namespace os2

std::FILE* os2_fopen(const char* name, const char* mode) { return os2::TracedOpen("fopen", name, mode, false); }

std::FILE* os2_fopen_new(const char* name, const char* mode) {
  return os2::TracedOpen("fopen_new", name, mode, true);
}

std::FILE* os2_fopen_new_mode(const char* name, const char* mode, mode_t perm) {
  const os2::ReplacingAs as{perm, false};
  return os2::TracedOpen("fopen_new_mode", name, mode, true, &as);
}

std::FILE* os2_fopen_mode(const char* name, const char* mode, mode_t perm, bool over_read_only) {
  const os2::ReplacingAs as{perm, over_read_only};
  return os2::TracedOpen("fopen_mode", name, mode, false, &as);
}

int os2_fabandon(std::FILE* stream) {
  if (stream == nullptr) {
    errno = EINVAL;
    return -1;
  }
  {
    std::lock_guard<std::mutex> lock(os2::g_streams_lock);
    auto it = os2::OpenStreams().find(stream);
    if (it != os2::OpenStreams().end() && it->second->replacement) {
      if (it->second->error == 0) it->second->error = ECANCELED;
      it->second->replacement->Fail(ECANCELED);
    }
  }
  if (os2::TraceEnabled()) os2::Trace("fabandon(stream)");
  std::fclose(stream);  // EOF for an abandoned replacement: it is not put in place
  return 0;
}

namespace os2 {
namespace {

// The C runtime's result of a call on one name (second: null) or two: 0, or -1 with errno.
int Result(const char* call, int err, const char* first, const char* second = nullptr) {
  if (TraceEnabled()) {
    if (second == nullptr) {
      Trace("%s(%s) = %s", call, TraceText(first).c_str(), err == 0 ? "0" : std::strerror(err));
    } else {
      Trace("%s(%s, %s) = %s", call, TraceText(first).c_str(), TraceText(second).c_str(),
            err == 0 ? "0" : std::strerror(err));
    }
  }
  if (err != 0) {
    errno = err;
    return -1;
  }
  return 0;
}

// stat of what name resolves to (last: whether a final link is followed) into st.
int StatOf(const char* name, Last last, struct stat* st) {
  Place place;
  APIRET rc = Locate(name, place, last);
  int err = rc != NO_ERROR ? ErrnoFromApiret(rc) : !place.exists ? ENOENT : st == nullptr ? EINVAL : 0;
  if (err == 0) *st = place.st;
  return err;
}

int ChangeMode(const char* name, mode_t mode) {
  Place place;
  APIRET rc = Locate(name, place, Last::kFollow);
  if (rc != NO_ERROR) return ErrnoFromApiret(rc);
  if (!place.exists) return ENOENT;
  if (S_ISDIR(place.st.st_mode)) return EISDIR;
  if (!S_ISREG(place.st.st_mode)) return RefuseNotAFile(place.host, "chmod");
  if (int err = RefuseOutsideView(place, "chmod"); err != 0) return err;
  // What the drive would refuse this process (the mode of a file of another user), the view
  // refuses too.
  if (place.viewed && !place.in_upper && ::geteuid() != 0 && place.st.st_uid != ::geteuid()) return EPERM;
  std::string path;
  int err = view::ForWriting(place, false, path);
  if (err != 0) return err;
  return ::chmod(path.c_str(), mode & kModeBits) == 0 ? 0 : errno;
}

int SyncFolderOf(const char* name) {
  Place place;
  APIRET rc = Locate(name, place, Last::kItself);
  if (rc != NO_ERROR) return ErrnoFromApiret(rc);
  if (place.viewed) return 0;
  std::size_t slash = place.host.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : place.host.substr(0, slash);
  OwnedFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return errno;
  // Some file systems cannot sync a folder; the renames stand all the same.
  if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != EROFS) return errno;
  return 0;
}

}  // namespace
}  // namespace os2

int os2_remove(const char* name) { return os2::Result("remove", os2::DeleteByName(name).err, name); }

int os2_unlink(const char* name) { return os2::Result("unlink", os2::DeleteByName(name, true).err, name); }

int os2_rename(const char* oldname, const char* newname) {
  return os2::Result("rename", os2::MoveByName(oldname, newname).err, oldname, newname);
}

int os2_rename_replace(const char* oldname, const char* newname) {
  return os2::Result("rename_replace", os2::ReplaceByName(oldname, newname).err, oldname, newname);
}

int os2_exchange(const char* a, const char* b) { return os2::Result("exchange", os2::ExchangeByName(a, b).err, a, b); }

int os2_link(const char* existing, const char* newname) {
  return os2::Result("link", os2::LinkByName(existing, newname).err, existing, newname);
}

int os2_stat(const char* name, struct stat* st) {
  return os2::Result("stat", os2::StatOf(name, os2::Last::kFollow, st), name);
}

int os2_lstat(const char* name, struct stat* st) {
  return os2::Result("lstat", os2::StatOf(name, os2::Last::kItself, st), name);
}

int os2_chmod(const char* name, mode_t mode) { return os2::Result("chmod", os2::ChangeMode(name, mode), name); }

int os2_sync_folder_of(const char* name) { return os2::Result("sync_folder_of", os2::SyncFolderOf(name), name); }

void os2_crt_private_files(bool on) { os2::KeepNewFilesPrivate(on); }
