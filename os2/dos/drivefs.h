// What the file system of a drive keeps, for the drives that OS/2 itself kept: a FAT partition
// of a virtual machine's disk, or a folder of a workstation across the network, mounted here
// through FUSE (guestmount, sshfs). The callers take their fallbacks from these answers:
//
// - On a FAT drive a name is at most 8.3 (OS/2's FAT keeps no long names: a long name written
//   through Linux's vfat is a long-name entry OS/2 shows as a broken one), and mode bits and
//   owners are not kept (every file reads 0755).
// - Through FUSE a file's identity (device, inode, times) does not last: device numbers are
//   handed out at each mount, FAT's inode numbers are made up while a file is in memory, and
//   times come in 2-second (FAT) or whole-second (SFTP) steps. What a file holds is compared
//   instead.
#pragma once

#include <sys/stat.h>

#include <string>

#include "os2/os2def.h"

namespace os2 {

// Whether the file system that holds path is FAT (a vfat or msdos mount, or a FAT partition
// through guestmount, whose statfs is the appliance's vfat). False when it cannot be asked.
bool ShortNamesOnly(const std::string& path);

// Whether the identity of the files at path (device, inode, times) is too weak to tell a
// change by: a FUSE mount.
bool WeakIdentity(const std::string& path);

// What a regular file holds, as an identity: "content <size> <64-bit FNV-1a, 16 hex digits>"
// of the file open as fd (read from its start); "" when it cannot be read. The hash tells an
// accidental change, which is all a "changed on the drive" check asks; nobody is assumed to
// forge a file against it.
std::string ContentIdentity(int fd);
// The same for the file path names (a final symbolic link followed); "" when it cannot be read.
std::string ContentIdentityOf(const std::string& path);

// Whether an identity is a content identity.
inline bool IsContentIdentity(const std::string& id) { return id.rfind("content ", 0) == 0; }

// Whether OS/2 can hold component (one name, no separator) on a drive: none of the characters
// its file systems refuse in every name (" * / : < > ? \ |), and with short_only an
// 8.3 name (at most 8 characters, a dot and at most 3; no blank; one dot at most).
// NO_ERROR, ERROR_INVALID_NAME or ERROR_FILENAME_EXCED_RANGE, as OS/2 answers.
APIRET Os2NameRefusal(const std::string& component, bool short_only);

// The temporary names kept on a FAT drive: "~K" and six hex digits, ".TMP" (an 8.3 name OS/2
// shows as it is), made from random, and whether a name is one.
std::string ShortTempName(unsigned long long random);
bool IsShortTempName(const std::string& name);

}  // namespace os2
