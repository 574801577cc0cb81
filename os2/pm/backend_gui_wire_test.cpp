#include "os2/pm/backend_gui_wire.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

namespace os2::pm::wire {
namespace {

Scene SampleScene() {
  Scene s;
  DialogView d;
  d.serial = 7;
  d.id = 7100;
  d.title = "Software Installation Parameters";
  d.cx = 227;
  d.cy = 194;
  d.active = true;
  d.focus = 1;
  ControlView c;
  c.id = 7108;
  c.cls = 2;
  c.text = "Fran\x87" "ais";
  c.items = {"A", "", "C"};
  c.selection = 2;
  c.listOpen = true;
  d.controls = {ControlView{}, c};
  s.dialogs.push_back(d);
  OverlayView o;
  o.serial = 3;
  o.help = true;
  o.panel = 7106;
  o.paragraphs = {"one", "", "- two"};
  s.overlays.push_back(o);
  s.beep = true;
  return s;
}

// The frame's payload: what FrameReader hands on.
std::string Payload(const std::string& frame) { return frame.substr(4); }

TEST(GuiWire, SceneAndEventComeBackAsTheyWent) {
  Scene back;
  std::string once = EncodeScene(SampleScene());
  ASSERT_TRUE(DecodeScene(Payload(once), back));
  EXPECT_EQ(EncodeScene(back), once);
  EXPECT_EQ(back.dialogs.at(0).controls.at(1).items.at(2), "C");
  Event ev{Event::SetText, 7, 1, -3, 4, "4B1C"}, got;
  ASSERT_TRUE(DecodeEvent(Payload(EncodeEvent(ev)), got));
  EXPECT_EQ(got.kind, Event::SetText);
  EXPECT_EQ(got.a, -3);
  EXPECT_EQ(got.text, "4B1C");
}

TEST(GuiWire, EveryCutOrLengthenedFrameIsRefused) {
  std::string p = Payload(EncodeScene(SampleScene()));
  Scene s;
  for (std::size_t n = 0; n < p.size(); ++n) EXPECT_FALSE(DecodeScene(p.substr(0, n), s)) << "cut at " << n;
  EXPECT_FALSE(DecodeScene(p + "x", s));
  // A count larger than the frame can hold is refused before anything is made for it.
  std::string huge = p.substr(0, 8) + std::string("\xff\xff\xff\x7f", 4);
  EXPECT_FALSE(DecodeScene(huge, s));
  Event ev;
  EXPECT_FALSE(DecodeEvent(std::string(24, '\0'), ev));  // kind 0 is none
}

TEST(GuiWire, FramesArriveWholeInOrderAndAnOversizedOneEndsTheStream) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  ASSERT_TRUE(WriteFrame(sv[0], EncodeEvent(Event{Event::Click, 1, 2, 0, 0, ""})));
  ASSERT_TRUE(WriteFrame(sv[0], EncodeEvent(Event{Event::Close, 1, -1, 0, 0, ""})));
  FrameReader r;
  ASSERT_TRUE(r.Fill(sv[1]));
  std::string f;
  Event ev;
  ASSERT_TRUE(r.Next(f));
  ASSERT_TRUE(DecodeEvent(f, ev));
  EXPECT_EQ(ev.kind, Event::Click);
  ASSERT_TRUE(r.Next(f));
  ASSERT_TRUE(DecodeEvent(f, ev));
  EXPECT_EQ(ev.kind, Event::Close);
  EXPECT_FALSE(r.Next(f));
  ASSERT_TRUE(WriteFrame(sv[0], std::string("\xff\xff\xff\xff", 4)));
  ASSERT_TRUE(r.Fill(sv[1]));
  EXPECT_FALSE(r.Next(f));
  EXPECT_FALSE(r.Fill(sv[1]));
  ::close(sv[0]);
  ::close(sv[1]);
}

}  // namespace
}  // namespace os2::pm::wire
