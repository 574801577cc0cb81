// One replacing stream as the exits use it, for the fault sweep of replace_fault_test.cpp:
//
//   hostile_replace_probe w|new NAME TEXT
//
// writes TEXT over the OS/2 name NAME through os2_fopen (mode "w") or os2_fopen_new, then
// closes the stream. Exit status 0 when fclose reported success, 1 when a step failed (the
// errno on standard error), 2 for a wrong command line.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "os2/dos/crt.h"

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[1], "w") != 0 && std::strcmp(argv[1], "new") != 0)) {
    std::fputs("usage: hostile_replace_probe w|new NAME TEXT\n", stderr);
    return 2;
  }
  std::FILE* f = std::strcmp(argv[1], "new") == 0 ? os2_fopen_new(argv[2], "w") : os2_fopen(argv[2], "w");
  if (f == nullptr) {
    std::fprintf(stderr, "open: %s\n", std::strerror(errno));
    return 1;
  }
  std::fputs(argv[3], f);
  if (std::fclose(f) != 0) {
    std::fprintf(stderr, "fclose: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}
