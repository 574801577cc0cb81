/*
 * Checks that a manifest survives being written and read back, and that damaged lines are refused
 * with their line number. Sample builds a record with the awkward cases in it, and Text flattens a
 * record into one string for comparison. The second test writes the sample, spoils one entry line
 * at a time and reads the result, so it relies on the order in which Sample lists its drives and
 * entries.
 */
#include "record/manifest.h"

#include <gtest/gtest.h>

#include "record/textfile.h"
#include "record/view_fixture.h"

namespace kvhost {
namespace {

Manifest Sample(const std::string& drive) {
  Manifest m;
  m.state = "applied";
  m.view = "/log/view";
  m.drives = {{'A', "/srv/source"}, {'C', drive}};
  ManifestEntry changed;
  changed.kind = ViewChange::Changed;
  changed.rel = "NETWARE/NET.CFG";
  changed.path = drive + "/NETWARE/NET.CFG";
  changed.before_id = "1 2 3 4 5";
  changed.before_hash = std::string(64, 'a');
  changed.before_mode = 0640;
  changed.before_uid = 1000;
  changed.before_gid = 100;
  // Nanoseconds with distinct last digits, so that any rounding on the way through the text would
  // show in the comparison.
  changed.before_mtime_ns = 1700000000123456789LL;
  changed.after_hash = std::string(64, 'b');
  changed.after_mode = 0600;
  ManifestEntry created;
  created.kind = ViewChange::Created;
  // An unescaped tab would split this name into two fields, and a bare '%' would look like the
  // start of an escape.
  created.rel = "ODD NAME\t%/NET.KVR";
  created.path = drive + "/" + created.rel;
  created.before_id = "absent";
  created.after_id = "6 7 8 9 10";
  created.after_hash = std::string(64, 'c');
  created.after_mode = 0644;
  ManifestEntry link;
  link.kind = ViewChange::Deleted;
  link.rel = "LINK";
  link.path = drive + "/LINK";
  link.before_id = "absent";
  link.before_link = "../elsewhere";
  link.after_id = "absent";
  ManifestEntry folder;
  folder.kind = ViewChange::Created;
  folder.folder = true;
  folder.rel = "KOVRAD";
  folder.path = drive + "/KOVRAD";
  folder.before_id = "absent";
  folder.after_mode = 0755;
  // The folder comes first and the changed file second; the other test finds the latter by its
  // line, so keep this order.
  m.entries = {folder, changed, created, link};
  return m;
}

// Sources and moved_from are not part of the string, so a difference in them would go unnoticed
// here.
std::string Text(const Manifest& m) {
  std::string out = m.state + " " + m.view + "\n";
  for (const auto& [d, dir] : m.drives) out += std::string(1, d) + "=" + dir + "\n";
  for (const ManifestEntry& e : m.entries) {
    out += std::string(KindName(e.kind)) + (e.folder ? " folder " : " file ") + e.Os2Name() + "|" + e.rel + "|" +
           e.path + "|" + e.before_id + "|" + e.before_hash + "|" + std::to_string(e.before_mode) + "|" +
           std::to_string(e.before_uid) + "|" + std::to_string(e.before_gid) + "|" + std::to_string(e.before_mtime_ns) +
           "|" + e.before_link + "|" + e.after_id + "|" + e.after_hash + "|" + std::to_string(e.after_mode) + "\n";
  }
  return out;
}

TEST(Manifest, RoundTrip) {
  ViewFixture f;
  Manifest m = Sample(f.drive), back;
  std::string error;
  ASSERT_TRUE(WriteManifest(f.log + "/manifest", m, error)) << error;
  ASSERT_TRUE(ReadManifest(f.log + "/manifest", back, error)) << error;
  EXPECT_EQ(Text(back), Text(m));
  std::string text = ViewFixture::Read(f.log + "/manifest");
  // The raw text is checked as well, since a mistake made alike in writer and reader would still
  // pass the round trip.
  EXPECT_NE(text.find("changed\tfile\tC:\\NETWARE\\NET.CFG\tC\tNETWARE/NET.CFG\t"), std::string::npos) << text;
  EXPECT_NE(text.find("ODD NAME%09%25"), std::string::npos) << text;
}

TEST(Manifest, LinesThatAreNoneAreNamed) {
  ViewFixture f;
  std::string error;
  ASSERT_TRUE(WriteManifest(f.log + "/manifest", Sample(f.drive), error)) << error;
  std::vector<std::string> lines = SplitLines(ViewFixture::Read(f.log + "/manifest"));
  // Index 6 follows from Sample: header 0, state 1, view 2, drives A and C 3 and 4, the folder
  // entry 5. Another drive or source line would shift it.
  std::string entry = lines[6];  // the changed NET.CFG
  auto with = [&](std::size_t field, const std::string& value) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Collects the fields that end in a tab; the last one has none and is added after the loop.
    for (std::size_t tab; (tab = entry.find('\t', start)) != std::string::npos; start = tab + 1)
      fields.push_back(entry.substr(start, tab - start));
    fields.push_back(entry.substr(start));
    fields[field] = value;
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) out += (i ? "\t" : "") + fields[i];
    return out;
  };
  struct Case {
    const char* what;
    std::string line;
  };
  // The spoiled fields are numbered as in the manifest's line. D is a well-formed letter that
  // Sample has no drive for, and the last case cuts off AFTER_MODE, leaving 15 fields.
  const Case cases[] = {
      {"unknown change", with(0, "moved")},
      {"unknown type", with(1, "device")},
      {"a drive the manifest does not name", with(3, "D")},
      {"a path outside its drive", with(5, "/etc/passwd")},
      {"a path that climbs out", with(4, "NETWARE/../../etc/passwd")},
      {"a mode that is no number", with(8, "rw-")},
      {"a field missing", entry.substr(0, entry.rfind('\t'))},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so that the damage of one does not carry over to the next.
    std::vector<std::string> bad = lines;
    bad[6] = c.line;
    std::string text;
    for (const std::string& l : bad) text += l + "\n";
    ViewFixture::Write(f.log + "/manifest", text, 0600);
    Manifest m;
    EXPECT_FALSE(ReadManifest(f.log + "/manifest", m, error)) << c.what;
    EXPECT_NE(error.find(":7:"), std::string::npos) << c.what << ": " << error;
  }
  // Without the header the file is refused before any line of it is parsed.
  ViewFixture::Write(f.log + "/manifest", "not a manifest\n", 0600);
  Manifest m;
  EXPECT_FALSE(ReadManifest(f.log + "/manifest", m, error));
  EXPECT_FALSE(ReadManifest(f.log + "/missing", m, error));
}

}  // namespace
}  // namespace kvhost
