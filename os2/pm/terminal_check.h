// Whether the terminal back end (OS2_PM=tui) can draw the dialogs here, asked before a program
// is started that would draw them: the installation host checks it before its first exit, as
// it checks that the dialogs have answers or a terminal, so that nothing runs on a terminal
// that cannot show them, and the terminal stays as it was.
#pragma once

#include <string>

namespace os2::pm {

// The terminal the user is at (/dev/tty; without one, standard input when it is a terminal
// and so is standard output or standard error), with a TERM that the terminal database knows
// and that can move the cursor. True when it is usable; false with why set otherwise, which
// names TERM (or what is missing) and what would do. Nothing of the terminal is changed.
bool UsableTerminal(std::string& why);

}  // namespace os2::pm
