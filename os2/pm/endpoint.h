// Window endpoints: how a message posted to a window reaches another process of the session.
//
// A window that other processes may post to has the datagram socket
// $OS2_RUNTIME_DIR/<session>/hwnd-<handle> (decimal handle; the folder comes from
// os2::SessionDir and has mode 0700). A posted message is one datagram of 12 bytes: the
// message, the first and the second parameter, each an unsigned 32-bit little-endian number.
// The receiver asks the kernel for the sender's credentials (SO_PASSCRED) and drops every
// datagram of another user id, and every datagram that is not 12 bytes long.
//
// The installation host owns the window the exits post to. It needs no Presentation Manager
// back end for that (it works whatever OS2_PM says, without a terminal), and it waits for its
// child and for posted messages at the same time:
//
//   std::string error;
//   auto owner = os2::pm::Endpoint::Create(error);     // nullptr: error says why
//   publish owner->hwnd() as QIPIOWNER, start the exit, then poll() owner->fd() (POLLIN)
//   together with the child (a pidfd or a SIGCHLD pipe); on POLLIN:
//   os2::pm::PostedMessage m;
//   while (owner->Receive(m)) { ... m.msg, m.mp1, m.mp2 ... }
//   owner.reset();                                     // removes the socket file
//
// The socket file of an endpoint is removed when the endpoint is destroyed, at exit (exit()
// or a return from main) and, through RemoveAllEndpointsNow, from a signal handler. A file
// that a killed process left behind never blocks a later one: its name carries the dead
// process's id, and a new process that is given that id replaces it. Its host removes it when
// it has waited for the process (RemoveEndpointsOf), and with the session folder once no
// process holds that any more (os2/dos/session.h): each endpoint holds a share of the folder.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "os2/pm/pmdef.h"

namespace os2::pm {

struct PostedMessage {
  ULONG msg = 0;
  ULONG mp1 = 0;
  ULONG mp2 = 0;
};

class Endpoint {
 public:
  // A new window handle of this process with its endpoint. nullptr, with error set, when the
  // session folder cannot be used (see os2::SessionDir), every handle is in use, or the
  // socket cannot be made.
  static std::unique_ptr<Endpoint> Create(std::string& error);
  // An endpoint for a handle that this process already owns (a dialog window); the handle
  // stays the caller's.
  static std::unique_ptr<Endpoint> Bind(HWND hwnd, std::string& error);

  ~Endpoint();
  Endpoint(const Endpoint&) = delete;
  Endpoint& operator=(const Endpoint&) = delete;

  HWND hwnd() const { return hwnd_; }
  // Readable (POLLIN) while a datagram waits. Non-blocking, close-on-exec.
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  // Takes one posted message, without waiting: false when none is waiting. Datagrams of
  // another user or of the wrong size are read and dropped on the way.
  bool Receive(PostedMessage& msg);

 private:
  Endpoint(HWND hwnd, bool ownsHandle) : hwnd_(hwnd), ownsHandle_(ownsHandle) {}
  bool Open(std::string& error);

  HWND hwnd_ = 0;
  bool ownsHandle_ = false;
  int pid_ = 0;  // the process that made the socket file; a forked child leaves it alone
  std::string held_dir_;  // the session folder whose share this endpoint holds
  bool bound_ = false;    // the socket file at path_ is this endpoint's
  int fd_ = -1;
  int slot_ = -1;
  std::string path_;
};

// The socket path of a window's endpoint; false (error set) when the session folder cannot
// be used or does not exist (it is never created here).
bool EndpointPath(HWND hwnd, std::string& path, std::string& error);

// Sends a posted message to the endpoint of a window. True when the receiving socket took
// the datagram; false when the window has no endpoint (no such window, or its process is
// gone) or its queue is full. Never blocks.
bool SendToEndpoint(HWND hwnd, const PostedMessage& msg);

// Removes the socket files of every endpoint this process made. Async-signal-safe: for the
// signal handlers of a host or a back end that end the process.
void RemoveAllEndpointsNow();

// Removes, from this process's session folder, the socket files of the windows of process pid,
// which has ended (a host calls it for an exit it waited for: a killed exit leaves them).
void RemoveEndpointsOf(pid_t pid);

}  // namespace os2::pm
