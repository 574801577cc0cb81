// Drive trees on the host: where the data is, laying the demo installation, the folders of a
// root.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "host/profile.h"

namespace kvhost {

// The folder of the system's reference data (the countries and frequency files, the help
// library and the demo drive tree): KVHOST_DATA when set, else <bin>/../share/kvhost when it
// exists (an installed kvhost, wherever the package was unpacked), else <bin>/../data, where
// the build gathers them.
std::string DataDir();

// A new folder of its own (mode 0700) under $TMPDIR (or /tmp) named STEM-XXXXXX; "" when
// none can be made, with error set to the reason.
std::string MakeTempDir(const std::string& stem, std::string& error);
std::string MakeTempDir(const std::string& stem);

// The drive folders of a root: letter -> host folder (its entries a..z in either case; the
// lower-case entry wins when both exist, as the platform layer looks it up first). False with
// error set when the root or an entry of it cannot be read.
bool DrivesOf(const std::string& root, std::map<char, std::string>& drives, std::string& error);

// Lays a fresh demo drive tree in folder drives (created): C: from the demo tree with an empty
// installation directory C:\KOVRAD; A:, the installation source, from the demo tree (the
// installation's temporary files) with the reference files and the help library. False with
// error set when something is missing or cannot be written.
bool LayDemo(const std::string& data_dir, const std::string& drives, std::string& error);

// What the demo installation lays before its first exit: the temporary files from A: into
// C:\INSTTEMP.KVR, as a profile's `lay` lines would.
std::vector<LayStep> DemoLays();

}  // namespace kvhost
