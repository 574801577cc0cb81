// The steps that the prerequisites of both dialog exits take in the same way, with the same
// fatal messages (title "Installation Error", error style, owned by the dialog hwnd, which is
// not yet visible). Each exit's own prerequisites (soft/software_prerequisites.cpp,
// secu/security_prerequisites.cpp) call them in their own order.
#pragma once

#include <cstdio>

#include "os2/pm/pm.h"

// Reads the countries file at path into IUCFG_countries and IUCFG_countriesNb. Returns false
// after the message "Fatal Error: Impossible to read KVRADCTY.DAT ..." when the file cannot be
// read, is malformed or cut short, or lists no country.
bool DialogExitReadCountries(HWND hwnd, const char* path);

// Opens the NET.CFG at path for reading, to make sure that it can be read, then reads it into
// the line list IUCFG_net. Returns the open file, which the caller closes once it has taken
// the adapter section from the list; null after the message "Fatal Error: NET.CFG cannot be
// opened." or "Fatal Error: Syntax error found in NET.CFG.", with nothing left open.
std::FILE* DialogExitReadNetCfg(HWND hwnd, const char* path);
