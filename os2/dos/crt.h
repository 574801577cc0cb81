// The C runtime's file streams over OS/2 names, as the library's file code uses them.
//
// os2_fopen returns an ordinary std::FILE*: fgets, fgetc, fread, fprintf, fscanf, fwrite,
// fflush and fclose work on it as usual.
//
// Text mode (a mode without 'b'): reading turns CR LF into LF; writing turns LF into CR LF;
// a lone CR is kept; Ctrl-Z is an ordinary byte. A file read and written back unchanged keeps
// its bytes. Binary mode passes bytes through.
//
// Modes: "r", "rb" (existing file, read only); "r+", "r+b" (existing file, update: refused for
// a read-only file); "a", "a+", "ab", "a+b" (append, created when missing; refused for a
// read-only file); "w", "w+", "wb", "wb+" (replace). C's other spellings of the same modes,
// "rb+", "ab+" and "w+b", are taken too. Any other mode fails with errno EINVAL. A folder
// cannot be opened (EISDIR). Streams are for regular files only: a FIFO, a device or a socket
// (/dev/null too) is refused in every mode (EACCES), and never opened in a way that could wait.
//
// A binary stream seeks freely. A text stream can be rewound (fseek to 0 from the start) or
// put at its end (0 from the end); other positionings are not supported and may fail
// (ESPIPE), since positions in the translated text do not count the file's bytes.
//
// Replacing modes are crash-safe: the content goes to a fresh temporary file in the folder of
// the target (created exclusively), and fclose flushes and syncs it, gives it the mode and
// owner of the file it replaces, renames it into place and syncs the folder. fclose returns 0
// only when every write and every one of these steps succeeded; on any failure it removes the
// temporary file, leaves the target as it was and returns EOF. A read-only target fails at
// os2_fopen already (errno EACCES), also for root. A target that is a symbolic link stays one:
// the file it points to is replaced. A temporary file left by a killed process never blocks a
// later run. The first replacing open ignores SIGXFSZ, so that a write over the file-size
// limit fails (EFBIG) instead of ending the process.
//
// On failure os2_fopen returns null with errno set (ENOENT, EACCES, EINVAL, ...).
#pragma once

#include <sys/stat.h>

#include <cstdio>

std::FILE* os2_fopen(const char* name, const char* mode);

// A replacing stream whose new file takes the name itself, for backups and temporary files:
// modes "w", "wb", "w+", "wb+" ("w+b") only (EINVAL otherwise). What the name holds now, a file
// or a symbolic link, is replaced by the new file at fclose (renamed over the name), never
// written through, so that a link planted in its place leads nowhere. Crash-safe as the
// replacing modes of os2_fopen: the name keeps what it held, whole, until fclose succeeds; a
// failed or abandoned stream leaves it as it was. The new file has the mode of a file this
// process creates (see os2_crt_private_files) and this process as its owner. A read-only file
// of that name refuses it (EACCES, also for root), as do a folder (EISDIR) and anything that
// is neither a file nor a symbolic link, such as a FIFO or a device (EACCES).
std::FILE* os2_fopen_new(const char* name, const char* mode);

// Closes a stream without keeping what was written: a replacing stream's temporary file is
// removed and its target stays as it was. Any other stream is simply closed. Returns 0.
int os2_fabandon(std::FILE* stream);

// Removes a file: -1 (errno EACCES) for a read-only file, -1 (ENOENT) for a missing one.
int os2_remove(const char* name);

// Renames a file; never replaces an existing one (-1, errno EEXIST). A rename that changes only
// the case of the name works. Returns 0 or -1.
int os2_rename(const char* oldname, const char* newname);

// Gives the file that existing names (a final symbolic link followed, under the link rule of
// names.h) the second name newname, as link(2) does: a hard link, never replacing anything
// (-1, errno EEXIST). 0, or -1 with errno: ENOENT, EXDEV (another drive or file system), EPERM
// or what link(2) gave where the file system has no hard links. Under the installation's view
// (OS2_VIEW) the drive's file is copied into the view first and linked there. For backups.
int os2_link(const char* existing, const char* newname);

// stat(2) of the file name resolves to (a final symbolic link followed), in the view when there
// is one: 0, or -1 with errno set (ENOENT for a missing file). Two names of one file give the
// same st_dev and st_ino.
int os2_stat(const char* name, struct stat* st);

// Files that this process creates from now on (through os2_fopen, DosOpen or a replacing
// stream whose target did not exist) get mode 0600 instead of 0666 less the umask. The dialog
// exits turn this on because the files they create hold the workstation security code.
void os2_crt_private_files(bool on);
