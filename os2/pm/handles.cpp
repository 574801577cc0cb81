// Window handles: this process's id and a number of its own, given out round the pool.
#include "os2/pm/handles.h"

#include <unistd.h>

#include <bitset>

#include "os2/dos/session.h"

namespace os2::pm {

namespace {

constexpr unsigned kNumberBits = 10;  // the low bits: the window's number in its process
constexpr HWND kNumberMask = (1u << kNumberBits) - 1;
constexpr unsigned kPerProcess = kNumberMask;  // numbers 1 to 1023

struct Pool {
  pid_t pid = 0;
  unsigned next = 1;
  std::bitset<kPerProcess + 1> used;
};

// A forked child starts with a pool of its own: its handles carry its own pid.
Pool& ThisProcess() {
  static Pool pool;
  pid_t pid = os2::ProcessId();
  if (pool.pid != pid) {
    pool = Pool{};
    pool.pid = pid;
  }
  return pool;
}

}  // namespace

HWND AllocateHandle() {
  Pool& p = ThisProcess();
  for (unsigned tries = 0; tries < kPerProcess; ++tries) {
    unsigned n = p.next;
    p.next = n == kPerProcess ? 1 : n + 1;
    if (!p.used[n]) {
      p.used[n] = true;
      return (static_cast<HWND>(p.pid) << kNumberBits) | n;
    }
  }
  return 0;
}

void ReleaseHandle(HWND hwnd) {
  if (!IsOwnHandle(hwnd)) return;
  ThisProcess().used[hwnd & kNumberMask] = false;
}

bool IsOwnHandle(HWND hwnd) {
  return (hwnd & kNumberMask) != 0 && (hwnd >> kNumberBits) == static_cast<HWND>(ThisProcess().pid);
}

}  // namespace os2::pm
