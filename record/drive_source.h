// Where a drive the host mounts for a command comes from (host/mount.h mounts it: a partition
// of a disk image, a folder over SSH), as a profile's drive line and the record's `source` line
// write it, and which folders of this process hold such a drive now. The record knows a mounted
// drive by its source, never by the folder it is mounted on this time: the manifest keeps the
// source's text beside the drive's folder, the registry of applies under way names the drive's
// entry by the source's key, and what acts on a record first moves its paths to the folder the
// drive is mounted on now.
#pragma once

#include <string>
#include <vector>

namespace kvhost {

struct Manifest;

// Where a mounted drive comes from.
struct DriveSource {
  enum Kind { Image, Ssh };
  Kind kind = Image;
  std::string image;  // Image: the disk image, an absolute path
  int partition = 0;  // Image: counted from 1, as sfdisk counts them
  std::string user;   // Ssh: "" for what the SSH configuration says
  std::string host;   // Ssh: a host name, an address or a name of the SSH configuration
  std::string path;   // Ssh: the folder on the workstation (relative: to the user's home there)

  // As a profile writes it, for a person and for the record: "image /srv/vm/os2.img partition 1",
  // "ssh me@desk42:/os2/c".
  std::string Describe() const;
  bool operator==(const DriveSource& o) const;
};

// Reads the words of a drive line after its letter (words[0] is "image" or "ssh"): true with
// source set when they are one of the two forms, false with error set when they are not;
// base_dir makes a relative FILE absolute.
bool ParseDriveSource(const std::vector<std::string>& words, const std::string& base_dir, DriveSource& source,
                      std::string& error);

// What a drive line's words are: a mounted drive (they begin with "image" or "ssh" and have the
// length of one of the forms), else a folder.
bool IsMountedForm(const std::vector<std::string>& words);

// A Describe() text read back (the record's); false when it is none.
bool SourceFromText(const std::string& text, DriveSource& source);

// The key of a source among the mounts and the record of an apply under way: the same for every
// mount of one drive, whatever folder it is mounted on ("image-<dev>-<ino>-<N>" of the image
// file, "ssh-<16 hex digits>" of user, host and path). "" when an image cannot be looked at.
std::string SourceKey(const DriveSource& source);

// The source of the drive this process has mounted on folder dir (the folder itself, not a path
// below it), nullptr when it mounted nothing there.
const DriveSource* MountedSourceOf(const std::string& dir);

// Whether dir is the folder of a drive this process mounted that is no longer mounted there
// (its tool ended by itself: a connection lost, an appliance gone): the folder is then an empty
// folder of this machine, and nothing looked at or written there is the drive's.
bool MountLost(const std::string& dir);

// Whether folder is a mount point now (in this process's mount table).
bool IsMountPoint(const std::string& folder);

// Notes that this process mounted source on folder (an absolute path), or that it no longer
// holds a mount there: what MountedSourceOf and MoveToMounts answer from (host/mount.cpp notes
// each mount it makes and ends).
void NoteMountedSource(const std::string& folder, const DriveSource& source);
void ForgetMountedSource(const std::string& folder);

// The drives of m that this process has mounted again (the same source, another folder): every
// path of m moved to the folder the drive has now, so that what acts on the record acts inside
// the drive as it is mounted now. Drives not mounted now are left as they are. False with error
// set (m as it was) when an entry of a mounted drive lies outside the folder the record names
// for that drive.
bool MoveToMounts(Manifest& m, std::string& error);

}  // namespace kvhost
