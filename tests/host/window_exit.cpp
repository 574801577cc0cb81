// kvtest_window: a test exit that makes a window others may post to and is then killed, as
// an exit killed in its dialog is: its window's socket file is left behind.
#include <signal.h>

#include <cstdio>
#include <string>

#include "os2/pm/endpoint.h"

int main() {
  std::string error;
  auto window = os2::pm::Endpoint::Create(error);
  if (!window) {
    std::fprintf(stderr, "kvtest_window: %s\n", error.c_str());
    return 2;
  }
  std::printf("%s\n", window->path().c_str());
  std::fflush(stdout);
  ::raise(SIGKILL);
  return 1;
}
