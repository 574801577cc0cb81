// The frames between the window back end and its view process.
#include "os2/pm/backend_gui_wire.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace os2::pm::wire {

namespace {

class Writer {
 public:
  Writer() { out_.assign(4, '\0'); }  // the length, filled in by Done
  void U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<char>((v >> (8 * i)) & 0xFFu));
  }
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  void Bool(bool v) { U32(v ? 1u : 0u); }
  void Str(const std::string& s) {
    U32(static_cast<std::uint32_t>(s.size()));
    out_ += s;
  }
  std::string Done() {
    std::uint32_t n = static_cast<std::uint32_t>(out_.size() - 4);
    for (int i = 0; i < 4; ++i) out_[i] = static_cast<char>((n >> (8 * i)) & 0xFFu);
    return std::move(out_);
  }

 private:
  std::string out_;
};

// Reads the fields of one frame (its payload); every read past the end fails the frame.
class Reader {
 public:
  explicit Reader(const std::string& in) : in_(in) {}
  bool U32(std::uint32_t& v) {
    if (in_.size() - at_ < 4) return ok_ = false;
    v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in_[at_ + i])) << (8 * i);
    at_ += 4;
    return true;
  }
  bool I32(std::int32_t& v) {
    std::uint32_t u = 0;
    bool r = U32(u);
    v = static_cast<std::int32_t>(u);
    return r;
  }
  bool U16(std::uint16_t& v) {
    std::uint32_t u = 0;
    bool r = U32(u) && u <= 0xFFFFu;
    v = static_cast<std::uint16_t>(u);
    return r || (ok_ = false);
  }
  bool Bool(bool& v) {
    std::uint32_t u = 0;
    bool r = U32(u);
    v = u != 0;
    return r;
  }
  bool Str(std::string& s) {
    std::uint32_t n = 0;
    if (!U32(n) || in_.size() - at_ < n) return ok_ = false;
    s.assign(in_, at_, n);
    at_ += n;
    return true;
  }
  // A count of things that take at least min bytes each: never more than the frame can hold.
  bool Count(std::uint32_t& n, std::size_t min) {
    if (!U32(n) || n > (in_.size() - at_) / min) return ok_ = false;
    return true;
  }
  bool ok() const { return ok_ && at_ == in_.size(); }

 private:
  const std::string& in_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

constexpr std::uint32_t kSceneTag = 0x53434E45u;  // "SCNE"

}  // namespace

std::string EncodeScene(const Scene& scene) {
  Writer w;
  w.U32(kSceneTag);
  w.Bool(scene.beep);
  w.U32(static_cast<std::uint32_t>(scene.dialogs.size()));
  for (const DialogView& d : scene.dialogs) {
    w.U32(d.serial);
    w.U32(d.id);
    w.Str(d.title);
    for (std::int32_t v : {d.x, d.y, d.cx, d.cy}) w.I32(v);
    w.U32(d.frameFlags);
    w.Bool(d.active);
    w.I32(d.focus);
    w.U32(static_cast<std::uint32_t>(d.controls.size()));
    for (const ControlView& c : d.controls) {
      w.U32(c.id);
      w.U32(c.cls);
      w.U32(c.style);
      for (std::int32_t v : {c.x, c.y, c.cx, c.cy}) w.I32(v);
      w.Str(c.text);
      w.U32(c.limit);
      w.U32(c.cursor);
      w.Bool(c.selectedAll);
      w.Bool(c.checked);
      w.U32(static_cast<std::uint32_t>(c.items.size()));
      for (const std::string& item : c.items) w.Str(item);
      w.I32(c.selection);
      w.Bool(c.listOpen);
      w.I32(c.highlight);
      w.Bool(c.gone);
    }
  }
  w.U32(static_cast<std::uint32_t>(scene.overlays.size()));
  for (const OverlayView& o : scene.overlays) {
    w.U32(o.serial);
    w.Bool(o.help);
    w.U32(o.ownerSerial);
    w.Str(o.title);
    w.Str(o.text);
    w.U32(o.style);
    w.U32(o.panel);
    w.Str(o.heading);
    w.Bool(o.showPanelId);
    w.U32(static_cast<std::uint32_t>(o.paragraphs.size()));
    for (const std::string& p : o.paragraphs) w.Str(p);
  }
  return w.Done();
}

bool DecodeScene(const std::string& frame, Scene& scene) {
  Reader r(frame);
  scene = Scene{};
  std::uint32_t tag = 0, n = 0;
  if (!r.U32(tag) || tag != kSceneTag || !r.Bool(scene.beep) || !r.Count(n, 4)) return false;
  scene.dialogs.resize(n);
  for (DialogView& d : scene.dialogs) {
    std::uint32_t count = 0;
    if (!(r.U32(d.serial) && r.U16(d.id) && r.Str(d.title) && r.I32(d.x) && r.I32(d.y) && r.I32(d.cx) &&
          r.I32(d.cy) && r.U32(d.frameFlags) && r.Bool(d.active) && r.I32(d.focus) && r.Count(count, 4)))
      return false;
    d.controls.resize(count);
    for (ControlView& c : d.controls) {
      std::uint32_t items = 0;
      if (!(r.U16(c.id) && r.U32(c.cls) && r.U32(c.style) && r.I32(c.x) && r.I32(c.y) && r.I32(c.cx) &&
            r.I32(c.cy) && r.Str(c.text) && r.U32(c.limit) && r.U32(c.cursor) && r.Bool(c.selectedAll) &&
            r.Bool(c.checked) && r.Count(items, 4)))
        return false;
      c.items.resize(items);
      for (std::string& item : c.items)
        if (!r.Str(item)) return false;
      if (!(r.I32(c.selection) && r.Bool(c.listOpen) && r.I32(c.highlight) && r.Bool(c.gone))) return false;
    }
  }
  if (!r.Count(n, 4)) return false;
  scene.overlays.resize(n);
  for (OverlayView& o : scene.overlays) {
    std::uint32_t count = 0;
    if (!(r.U32(o.serial) && r.Bool(o.help) && r.U32(o.ownerSerial) && r.Str(o.title) && r.Str(o.text) &&
          r.U32(o.style) && r.U16(o.panel) && r.Str(o.heading) && r.Bool(o.showPanelId) && r.Count(count, 4)))
      return false;
    o.paragraphs.resize(count);
    for (std::string& p : o.paragraphs)
      if (!r.Str(p)) return false;
  }
  return r.ok();
}

std::string EncodeEvent(const Event& ev) {
  Writer w;
  w.U32(ev.kind);
  w.U32(ev.serial);
  w.I32(ev.index);
  w.I32(ev.a);
  w.I32(ev.b);
  w.Str(ev.text);
  return w.Done();
}

bool DecodeEvent(const std::string& frame, Event& ev) {
  Reader r(frame);
  std::uint32_t kind = 0;
  if (!(r.U32(kind) && kind >= Event::Ready && kind <= Event::OverlayDone)) return false;
  ev.kind = static_cast<Event::Kind>(kind);
  return r.U32(ev.serial) && r.I32(ev.index) && r.I32(ev.a) && r.I32(ev.b) && r.Str(ev.text) && r.ok();
}

void Wipe(std::string& s) {
  if (!s.empty()) ::explicit_bzero(s.data(), s.size());
  s.clear();
}

bool FrameReader::Fill(int fd) {
  if (bad_) return false;
  char buf[65536];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      buffer_.append(buf, static_cast<std::size_t>(n));
      ::explicit_bzero(buf, static_cast<std::size_t>(n));
      if (buffer_.size() > kMaxFrame + 4) return false;
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

bool FrameReader::Next(std::string& frame) {
  if (buffer_.size() < 4) return false;
  std::uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(buffer_[i])) << (8 * i);
  if (n > kMaxFrame) {
    // No such frame is ever sent: a peer that sends one has nothing more to say.
    Wipe(buffer_);
    frame.clear();
    bad_ = true;
    return false;
  }
  if (buffer_.size() - 4 < n) return false;
  frame.assign(buffer_, 4, n);
  ::explicit_bzero(buffer_.data(), 4 + n);
  buffer_.erase(0, 4 + n);
  return true;
}

bool WriteFrame(int fd, const std::string& frame) {
  std::size_t done = 0;
  while (done < frame.size()) {
    ssize_t n = ::send(fd, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, -1) < 0 && errno != EINTR) return false;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace os2::pm::wire
