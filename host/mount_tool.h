// The tools that serve the drives kvhost mounts: how a tool is run, watched and ended, the same
// for guestmount and sshfs (mount_tool.cpp), and the step that brings each kind of drive up
// (mount_image.cpp, mount_ssh.cpp). Only host/mount*.cpp include this header; the rest of the
// host sees host/mount.h.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "host/mount.h"

namespace kvhost {

// How long an SSH probe may take to answer, and sshfs to mount a folder.
inline constexpr int kProbeSeconds = 60;

struct ToolEnd {
  int status = -1;  // exit status, 128 + signal, -1 when it could not be started
  std::string out, err;
};

// Runs argv (a program looked up along PATH, never through a shell) to its end, input given on
// its standard input, its output and errors gathered. With answered given, its standard input
// stays open until answered(output) holds (a server that meets the end of its input at once may
// drop the answer), the tool ended, or seconds passed, and the tool is then ended (SIGTERM).
ToolEnd RunTool(const std::vector<std::string>& argv, const std::string& input = std::string(),
                bool (*answered)(const std::string&) = nullptr, int seconds = kProbeSeconds);

// argv as posix_spawn takes it, ending in nullptr; it points into argv, which outlives it.
std::vector<char*> ArgvOf(const std::vector<std::string>& argv);

// The last line a tool said, for a message.
std::string LastLine(const std::string& text);

// A pidfd of process pid (pidfd_open), -1 when none can be had.
int PidFd(pid_t pid);

// Whether process pid is the tool that serves the mount on folder: its command line names it.
bool ServesMount(pid_t pid, const std::string& folder);

// Ends the mount on folder and waits for the tool (pid; pidfd when there is one; child when it
// is this process's child) that served it, then removes the folder. False with error set when
// the mount stays or its tool has not ended in time.
bool EndMount(DriveSource::Kind kind, const std::string& folder, pid_t pid, int pidfd, bool child,
              std::string& error);

// The tool serving a drive that came up.
struct MountTool {
  pid_t pid = -1;
  int pidfd = -1;
};

// Each kind's step of Mounts::Mount: brings the drive of source s up on folder (read-only or
// not), "" with tool set once it is mounted, else why not (folder then removed, no tool left).
// drive names it for the line said while libguestfs's appliance starts; image_fd is the image,
// open, looked at by its header rather than by its name.
std::string MountImage(const DriveSource& s, int image_fd, bool read_only, const std::string& folder,
                       const std::string& drive, MountTool& tool);
std::string MountSsh(const DriveSource& s, bool read_only, const std::string& folder, MountTool& tool);

}  // namespace kvhost
