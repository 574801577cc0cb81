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
// the target (unnamed where the file system has such files, else created exclusively), and
// fclose flushes and syncs it, gives it the mode and owner of the file it replaces, renames it
// into place and syncs the folder. fclose returns 0
// only when every write and every one of these steps succeeded; on any failure it removes the
// temporary file, leaves the target as it was and returns EOF. A read-only target fails at
// os2_fopen already (errno EACCES), also for root. A target that is a symbolic link stays one:
// the file it points to is replaced. A temporary file left by a killed process never blocks a
// later run. The first replacing open ignores SIGXFSZ, so that a write over the file-size
// limit fails (EFBIG) instead of ending the process.
//
// With OS2_VIEW set, the names of the drives are on the installation's private view (names.h,
// view.h): every call here reads the view and changes only the view, never the drives. A file
// only the drive holds is copied into the view when it is first written, not when it is
// opened: a stream opened for update that only reads leaves the view as it was.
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

// The same, the new file getting the permission bits perm when it takes the name instead of
// those of a file this process creates: for a copy that keeps its source's mode.
std::FILE* os2_fopen_new_mode(const char* name, const char* mode, mode_t perm);

// A replacing stream as os2_fopen's (modes "w", "wb", "w+", "wb+", "w+b"; EINVAL otherwise)
// whose new file gets the permission bits perm at fclose instead of those of the file it
// replaces (its owner and group are still those), and which, with over_read_only, replaces a
// read-only file too: for a file that must become private, or that a program has always
// rewritten whatever its attribute. The previous file keeps its mode; only the new one, private
// to this process while it is written, has perm once it takes the name.
std::FILE* os2_fopen_mode(const char* name, const char* mode, mode_t perm, bool over_read_only);

// Closes a stream without keeping what was written: a replacing stream's temporary file is
// removed and its target stays as it was. Any other stream is simply closed. Returns 0.
int os2_fabandon(std::FILE* stream);

// Removes a file: -1 (errno EACCES) for a read-only file, -1 (ENOENT) for a missing one.
int os2_remove(const char* name);

// Removes the name itself, a file or a symbolic link (never what a link names), whatever its
// read-only attribute, as unlink(2) does: for a program's own temporary and backup names,
// which may be links of a read-only file. -1 with errno ENOENT for a missing name, EACCES
// for a folder.
int os2_unlink(const char* name);

// Renames a file; never replaces an existing one (-1, errno EEXIST). A rename that changes only
// the case of the name works. Returns 0 or -1.
int os2_rename(const char* oldname, const char* newname);

// Renames a file (or a symbolic link itself) to newname in one step, replacing what newname
// holds, a file or a symbolic link (the link itself: what it names is never touched). Until
// the rename newname keeps what it held; the folder is not synced (os2_sync_folder_of). 0, or
// -1 with errno: ENOENT (no oldname), EACCES (a read-only file at newname), EISDIR (a folder
// on either side), EXDEV (another drive or file system).
int os2_rename_replace(const char* oldname, const char* newname);

// Exchanges what two names hold in one step (renameat2 RENAME_EXCHANGE): files or symbolic
// links, each moved itself, never followed. At every moment both names hold a whole file. 0, or
// -1 with errno: ENOENT (either name missing), EISDIR (a folder), EXDEV, and EINVAL, ENOSYS
// or EOPNOTSUPP where the names cannot be exchanged: a file system or kernel without the
// exchange, or under the view a symbolic link of the drive (the view copies files into its
// upper folders; a link cannot be copied there as itself). Folders are not synced.
int os2_exchange(const char* a, const char* b);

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

// lstat(2) of the name itself: a final symbolic link is described, not followed (the links on
// the way follow the rule of names.h). In the view when there is one. 0, or -1 with errno.
int os2_lstat(const char* name, struct stat* st);

// chmod(2) of the file name resolves to (a final symbolic link followed, under the link
// rule): the permission, set-id and sticky bits of mode. Regular files only (EISDIR for a
// folder, EACCES for a FIFO, a device, a socket). Under the view the file of the upper folder
// changes, copied up from the drive first when the drive alone holds it. 0, or -1 with errno.
int os2_chmod(const char* name, mode_t mode);

// Makes the entries of the folder that holds name durable (fsync of the folder; a file system
// that cannot sync a folder counts as done), after renames that no replacement synced. Under
// the view nothing is synced (the host syncs what it applies): 0. 0, or -1 with errno.
int os2_sync_folder_of(const char* name);

// Files that this process creates from now on (through os2_fopen, DosOpen or a replacing
// stream whose target did not exist) get mode 0600 instead of 0666 less the umask. The dialog
// exits turn this on because the files they create hold the workstation security code.
void os2_crt_private_files(bool on);
