// kvpeak PROGRAM [ARG...]: runs the program and prints the most memory it (or a program it
// waited for) had resident, in KiB, on standard error; exits with the program's status.
//
// The benchmarks start programs from a process that holds large files in memory, and a program
// started from it by posix_spawn inherits that process's peak in its own figure. Started by
// kvpeak, a small process that forks, the program's figure is its own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) return 127;
  pid_t pid = ::fork();
  if (pid < 0) return 127;
  if (pid == 0) {
    ::execvp(argv[1], argv + 1);
    ::_exit(127);
  }
  int status = 0;
  struct rusage ru {};
  if (::wait4(pid, &status, 0, &ru) != pid) return 127;
  std::fprintf(stderr, "%ld\n", ru.ru_maxrss);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 127;
}
