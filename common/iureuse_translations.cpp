// Translations between the NET.CFG keywords of the frame type and of the mobility and the
// words the software dialog shows for them.
#include <cstring>

#include "common/iureuse.h"
#include "common/iureuse_impl.h"

namespace {

struct Row {
  const char* compared;
  const char* replacement;
};

// The rows are tried in order; the first match is written over text with its terminator.
template <std::size_t N>
int Translate(char* text, const Row (&rows)[N]) {
  for (const Row& row : rows) {
    if (iureuse::EqualIgnoringCase(text, row.compared)) {
      std::memcpy(text, row.replacement, std::strlen(row.replacement) + 1);
      return 0;
    }
  }
  return -1;
}

constexpr Row kFrameTypeFromEng[] = {
    {"TokenRing", "Others"},
    {"Ethernet", "OS/2 Ethernet bridged"},
};
constexpr Row kFrameTypeToEng[] = {
    {"Others", "TokenRing"},
    {"OS/2 Ethernet bridged", "Ethernet"},
};
constexpr Row kMobilityFromEng[] = {
    {"Off", "Disabled"},
    {"Low_Sensitivity", "Low sensitivity"},
    {"High_Sensitivity", "High sensitivity"},
};
constexpr Row kMobilityToEng[] = {
    {"Disabled", "Off"},
    {"Low sensitivity", "Low_Sensitivity"},
    {"High sensitivity", "High_Sensitivity"},
};

}  // namespace

int IUMSG_TransFrameTypeFromEng(char* text) { return Translate(text, kFrameTypeFromEng); }
int IUMSG_TransFrameTypeToEng(char* text) { return Translate(text, kFrameTypeToEng); }
int IUMSG_TransMobilityTypeFromEng(char* text) { return Translate(text, kMobilityFromEng); }
int IUMSG_TransMobilityTypeToEng(char* text) { return Translate(text, kMobilityToEng); }
