// Deleting, from one directory, every file named in a list file.
#pragma once

#include "common/delete_list.h"

// Reads the list file listPath in binary mode, one file name per line (ended by CR LF, or by LF
// alone, or by the end of the file), and deletes directory\name for each line; a line that
// begins with Ctrl-Z (26) ends the list. A name is used as it stands: neither trimmed nor
// upper-cased. A file that is missing or cannot be deleted, a directory and an empty line are
// passed over silently.
//
// Refused, with a line on standard error, and passed over: a line longer than the line buffer
// (with its continuation), a name holding a NUL byte, a joined path longer than 99 characters,
// and a name that would reach outside directory: absolute, with a drive or a "..", or leading
// through a symbolic link (the last component included) below directory.
//
// Returns 0 when the list file cannot be opened, else the result of closing it.
int Delete_Files_In_List(const char* directory, const char* listPath);
