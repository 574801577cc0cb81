// Drives that are a partition of a disk image, mounted with guestmount (libguestfs): the
// image's format read from its own header, the images kvhost refuses to write, and the mount.
#include "host/mount_tool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "record/apply_file.h"
#include "record/textfile.h"

namespace kvhost {

namespace {

enum class Format { Raw, Qcow2, Vdi, Vmdk, StreamVmdk, Unknown };

std::uint64_t Le(const unsigned char* p, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// What an image file is, from its first bytes (a format given by the file's own header, never
// guessed by a tool).
Format FormatOf(int fd, std::string& what) {
  unsigned char h[512] = {};
  ssize_t n = ::pread(fd, h, sizeof h, 0);
  if (n < 0) n = 0;
  if (n >= 4 && std::memcmp(h, "QFI\xfb", 4) == 0) return Format::Qcow2;
  if (n >= 68 && Le(h + 64, 4) == 0xbeda107fULL) return Format::Vdi;
  if (n >= 8 && (std::memcmp(h, "conectix", 8) == 0 || std::memcmp(h, "vhdxfile", 8) == 0)) {
    what = std::memcmp(h, "conectix", 8) == 0 ? "VHD" : "VHDX";
    return Format::Unknown;
  }
  std::string descriptor;
  bool vmdk = false;
  if (n >= 80 && std::memcmp(h, "KDMV", 4) == 0) {
    vmdk = true;
    // Compressed grains: the stream-optimized form.
    if (Le(h + 8, 4) & (1u << 16)) return Format::StreamVmdk;
    std::uint64_t at = Le(h + 28, 8) * 512, size = std::min<std::uint64_t>(Le(h + 36, 8) * 512, 65536);
    descriptor.resize(size);
    ssize_t got = size ? ::pread(fd, descriptor.data(), size, static_cast<off_t>(at)) : 0;
    descriptor.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  } else if (n >= 21 && std::memcmp(h, "# Disk DescriptorFile", 21) == 0) {
    vmdk = true;
    descriptor.assign(reinterpret_cast<const char*>(h), static_cast<std::size_t>(n));
  }
  if (vmdk) return descriptor.find("streamOptimized") != std::string::npos ? Format::StreamVmdk : Format::Vmdk;
  return Format::Raw;
}

const char* FormatName(Format f) {
  switch (f) {
    case Format::Qcow2: return "qcow2";
    case Format::Vdi: return "vdi";
    case Format::Vmdk: case Format::StreamVmdk: return "vmdk";
    default: return "raw";
  }
}

// The name of process pid, for a message.
std::string Comm(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// The programs other than this one that have the image open for writing: by the descriptors
// of the processes this user may see, and by the lock qemu takes on a disk it may write (byte
// 101 of its file: the write permission), which tells of a virtual machine in another
// namespace too. "" when there is none.
std::string Writers(const std::string& image, int image_fd) {
  struct stat img;
  if (::fstat(image_fd, &img) != 0) return "";
  std::string found;
  std::vector<std::string> pids;
  (void)FolderNames("/proc", pids);
  for (const std::string& p : pids) {
    if (p.empty() || !std::all_of(p.begin(), p.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) continue;
    pid_t pid = static_cast<pid_t>(std::atol(p.c_str()));
    if (pid == ::getpid()) continue;
    std::vector<std::string> fds;
    if (!FolderNames("/proc/" + p + "/fd", fds)) continue;
    for (const std::string& fd : fds) {
      struct stat st;
      if (::stat(("/proc/" + p + "/fd/" + fd).c_str(), &st) != 0 || st.st_dev != img.st_dev || st.st_ino != img.st_ino) continue;
      std::ifstream info("/proc/" + p + "/fdinfo/" + fd);
      std::string key;
      unsigned long flags = 0;
      while (info >> key) {
        if (key == "flags:") {
          info >> std::oct >> flags;
          break;
        }
      }
      if ((flags & O_ACCMODE) == O_RDONLY) continue;
      if (!found.empty()) found += ", ";
      found += Comm(pid) + " (pid " + p + ")";
      break;
    }
  }
  if (!found.empty()) return found;
  struct flock probe = {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 101;
  probe.l_len = 1;
  if (::fcntl(image_fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) return "a virtual machine (qemu's lock)";
  (void)image;
  return "";
}

// For a message: s as one word of a shell's command line.
std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Why kvhost does not mount image s (open as image_fd) as it is, "" when it does, format then
// set: a format libguestfs cannot write safely, or (to write it) another program writing it.
std::string Refusal(const DriveSource& s, int image_fd, bool read_only, Format& format) {
  std::string what;
  format = FormatOf(image_fd, what);
  if (format == Format::Unknown)
    return "a " + what + " image, which kvhost does not mount: qemu-img convert -O qcow2 " + Quoted(s.image) + " " +
           Quoted(s.image + ".qcow2") + " makes a qcow2 image of it";
  if (format == Format::StreamVmdk) {
    std::string out = s.image;
    if (out.size() > 5 && out.compare(out.size() - 5, 5, ".vmdk") == 0) out.resize(out.size() - 5);
    return "a streamOptimized VMDK, whose writes libguestfs loses; make a VMDK it can write with: "
           "qemu-img convert -f vmdk -O vmdk -o subformat=monolithicSparse " + Quoted(s.image) + " " +
           Quoted(out + "-sparse.vmdk");
  }
  if (!read_only) {
    std::string writers = Writers(s.image, image_fd);
    if (!writers.empty())
      return "the image is open for writing by " + writers +
             " (a running virtual machine?): shut it down first; kvhost never writes an image another "
             "program writes";
  }
  return "";
}

}  // namespace

std::string MountImage(const DriveSource& s, int image_fd, bool read_only, const std::string& folder,
                       const std::string& drive, MountTool& tool) {
  Format format = Format::Raw;
  std::string refused = Refusal(s, image_fd, read_only, format);
  if (!refused.empty()) {
    (void)::rmdir(folder.c_str());
    return refused;
  }
  // guestmount stays as a daemon once the partition is mounted, and says its pid in a file.
  std::string pid_file = folder + ".pid";
  ::unlink(pid_file.c_str());
  std::printf("Mounting %s ...\n", drive.c_str());
  std::fflush(stdout);
  ToolEnd end = RunTool({"guestmount", "--pid-file", pid_file, "--format=" + std::string(FormatName(format)),
                         read_only ? "--ro" : "--rw", "-a", s.image, "-m", "/dev/sda" + std::to_string(s.partition),
                         "--", folder});
  std::string pid_text, why;
  (void)ReadRegularFile(pid_file, pid_text, why);
  ::unlink(pid_file.c_str());
  tool.pid = static_cast<pid_t>(std::atol(pid_text.c_str()));
  if (end.status != 0 || tool.pid <= 0 || !IsMountPoint(folder)) {
    if (tool.pid > 0) (void)EndMount(s.kind, folder, tool.pid, -1, false, why);
    (void)::rmdir(folder.c_str());
    std::string said = LastLine(end.err.empty() ? end.out : end.err);
    if (end.status < 0) said = "guestmount cannot be started (scripts/deps.sh installs libguestfs-tools)";
    if (said.find("lock") != std::string::npos) said += " (the image is in use by another program)";
    return "cannot mount it: " + said;
  }
  tool.pidfd = PidFd(tool.pid);
  return "";
}

}  // namespace kvhost
