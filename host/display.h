// The display that the window back end (OS2_PM=gui) would draw on, as the host checks it
// before an installation runs anything.
#pragma once

#include <string>

namespace kvhost {

// True when DISPLAY or WAYLAND_DISPLAY names a display. A display on this machine (an X11
// display ":N", a Wayland socket) must also take a connection; one on another machine (a TCP
// X11 display, "host:N") is taken as it is said. False, with why set to a sentence that names
// the display, otherwise.
bool DisplayReachable(std::string& why);

}  // namespace kvhost
