// The walk over a pool's entries on plain buffers: where it stops, what it reports, and that
// it reads nothing at or beyond its limit.
#include "common/vars_walk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace std::string_literals;

namespace {

std::string Show(const std::string& bytes) {
  std::string s;
  for (char c : bytes) s += c == '\0' ? std::string("\\0") : std::string(1, c);
  return s;
}

// Host-like entries up to about n bytes: behind them, the walk is in the blocks for large pools.
std::string Entries(std::size_t n) {
  std::string s;
  while (s.size() < n) s += "QIPVAR" + std::to_string(s.size()) + "=C:\\INSTTEMP.KVR" + '\0';
  return s;
}

TEST(PoolWalk, StopsAndReportsAsPromised) {
  const std::string large = Entries(70000);
  struct Case {
    const char* what;
    std::string bytes;
    long limit;        // -1: all the bytes
    const char* name;  // the key is name + "="; null: no key
    bool toEndMark;
    long match;  // offset of the match, -1 for none
    ULONG matchLength;
    ULONG used;
  };
  const Case cases[] = {
      {"empty pool", "\0\0"s, -1, "A", true, -1, 0, 2},
      {"used size alone", "A=1\0B=2\0\0"s, -1, nullptr, true, -1, 0, 9},
      {"match, walked to the end mark", "B=2\0A=1\0\0"s, -1, "A", true, 4, 3, 9},
      {"match, stopped there", "B=2\0A=1\0\0"s, -1, "B", false, 0, 3, 0},
      {"no match: the end mark is reached either way", "B=2\0\0"s, -1, "A", false, -1, 0, 5},
      {"a name that begins another's", "AB=1\0\0"s, -1, "A", true, -1, 0, 6},
      {"an empty first entry is an entry", "\0A=1\0\0"s, -1, "A", true, 1, 3, 6},
      {"behind the end mark nothing counts", "A=1\0\0B=2\0\0"s, -1, "B", true, -1, 0, 5},
      {"no end mark within the limit: not a pool", "A=1\0xxxx"s, -1, "A", true, -1, 0, 0},
      {"stopped at a match before the damage", "A=1\0xxxx"s, -1, "A", false, 0, 3, 0},
      {"a match whose NUL lies beyond the limit", "A=123\0\0"s, 5, "A", false, -1, 0, 0},
      {"an end mark beyond the limit", "A=1\0\0"s, 4, "A", true, -1, 0, 0},
      {"nothing readable", "\0\0"s, 0, "A", true, -1, 0, 0},
      {"large pool, match at its end", large + "NEW=1\0\0"s, -1, "NEW", true,
       static_cast<long>(large.size()), 5, static_cast<ULONG>(large.size() + 7)},
      {"large pool without an end mark", large, -1, nullptr, true, -1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The buffer ends at the limit, so that a read beyond it would be seen by the sanitizers.
    std::size_t limit = c.limit < 0 ? c.bytes.size() : static_cast<std::size_t>(c.limit);
    std::string bytes = c.bytes.substr(0, limit);
    std::string key = c.name ? c.name + "="s : "";
    vars::PoolScan r = vars::WalkPool(bytes.data(), static_cast<ULONG>(limit), c.name ? key.c_str() : nullptr,
                                      key.size(), c.toEndMark);
    EXPECT_EQ(r.match ? r.match - bytes.data() : -1, c.match) << Show(c.bytes.substr(0, 40));
    EXPECT_EQ(r.matchLength, c.matchLength);
    EXPECT_EQ(r.used, c.used);
  }
}

}  // namespace
