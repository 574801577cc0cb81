// Fuzz target of the pool walk: getvar, putvar and getowner over any pool bytes, in a pool
// region of any committed size, also one cut short by another process.
//
// Input: byte 0 chooses the committed pages (bits 0-1: 1 to 4), whether the object is then cut
// short (bits 2-3: 1 to nothing, 2 to a length inside its last page) and whether the committed
// bytes behind the content are filled with byte 1 (bit 7) or left zero. Byte 2 is the number
// of operations (0 to 7), three bytes each: the operation (getvar, putvar, deletion, getowner,
// FindVarPtr with GetVarpoolSize, RemoveVarFromPool), the name (one of the pool's own names, in upper or lower case, QIPIOWNER, a new
// name or the empty name) and the buffer's capacity or the value's length. The rest is the
// pool's content from offset 0.
//
// The pool is a real region of a session of this process's own (DosAllocSharedMem), so the
// calls under test open it by name as the exits do, and a read past its committed pages faults.
//
// Properties: nothing crashes or reads past the committed pages; getvar writes within the
// buffer's capacity and returns what the pool (else the environment) holds, cut as it promises;
// getowner reads QIPIOWNER as it promises; the helpers find the entry and the used size the
// walk defines; a pool without an end mark refuses every change and keeps its bytes; on a
// well-formed pool putvar, the deletion and RemoveVarFromPool give exactly the entries they
// should (the new one first, the old one gone, every other entry unchanged and in order), also
// when the pool grows over a page boundary or reaches its reservation.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/vars.h"
#include "os2/dos/dos.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using kvfuzz::Check;

constexpr char kRegion[] = "\\SHAREMEM\\VARSKVR";
constexpr ULONG kPage = OS2_PAGE_SIZE;
constexpr std::size_t kGuard = 16;
constexpr unsigned char kUntouched = 0x5A;

// The session of this process: its own name and runtime folder, so that the pool it makes is
// seen by nobody else and nothing else's pool is seen here.
const std::string& Session() {
  static const std::string name = [] {
    std::string s = "fuzzvars-" + std::to_string(::getpid());
    ::setenv("OS2_SESSION", s.c_str(), 1);
    ::setenv("OS2_RUNTIME_DIR", kvfuzz::File("runtime").c_str(), 1);
    ::setenv("OS2_ROOT", kvfuzz::Folder().c_str(), 1);
    ::unsetenv("QIPIOWNER");
    return s;
  }();
  return name;
}

std::string ObjectName() { return "/os2-" + std::to_string(::getuid()) + "-" + Session() + "-VARSKVR"; }

// The pool as the layout defines it, read from its readable bytes.
struct Model {
  std::vector<std::string> entries;  // the entries before the end mark (or the readable end)
  std::vector<ULONG> offsets;        // where each begins
  bool end = false;                  // an end mark lies inside the readable bytes
  ULONG used = 0;                    // through the end mark
  // An end mark and entries of the form the layout gives (an empty first entry only in the
  // empty pool).
  bool WellFormed() const {
    if (!end) return false;
    if (entries.size() == 1 && entries[0].empty()) return true;
    for (const std::string& e : entries) {
      if (e.empty()) return false;
    }
    return true;
  }
  // The entries of a well-formed pool, the empty pool's empty first entry left out.
  std::vector<std::string> Live() const {
    if (entries.size() == 1 && entries[0].empty()) return {};
    return entries;
  }
};

Model Walk(const char* pool, ULONG readable) {
  Model m;
  ULONG s = 0;
  while (s < readable) {
    const void* nul = std::memchr(pool + s, '\0', readable - s);
    if (nul == nullptr) break;
    const ULONG n = static_cast<ULONG>(static_cast<const char*>(nul) - (pool + s));
    if (n == 0 && s > 0) {
      m.end = true;
      m.used = s + 1;
      break;
    }
    m.entries.emplace_back(pool + s, n);
    m.offsets.push_back(s);
    s += n + 1;
  }
  return m;
}

ULONG Readable(void* base) {
  ULONG cb = kVarpoolReserve;
  ULONG flag = 0;
  if (DosQueryMem(base, &cb, &flag) != NO_ERROR || !(flag & PAG_COMMIT)) return 0;
  return cb;
}

std::string Upper(const std::string& s) {
  std::string u = s;
  for (char& c : u) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return u;
}

std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// The first entry that begins with "NAME=", as every operation looks an entry up.
std::optional<std::size_t> Find(const std::vector<std::string>& entries, const std::string& upper) {
  const std::string key = upper + "=";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].rfind(key, 0) == 0) return i;
  }
  return std::nullopt;
}

std::optional<std::string> ValueOf(const Model& m, const std::string& name) {
  const std::string upper = Upper(name);
  if (auto i = Find(m.entries, upper)) return m.entries[*i].substr(upper.size() + 1);
  if (const char* env = std::getenv(upper.c_str())) return std::string(env);
  return std::nullopt;
}

std::string ChooseName(unsigned choice, const Model& m) {
  const std::vector<std::string> live = m.Live();
  switch (choice % 8) {
    case 4: return "QIPIOWNER";
    case 5: {
      std::string lower = live.empty() ? "NEW" : NameOf(live[0]);
      for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
      return lower;
    }
    case 6: return "NEW";
    case 7: return "";
    default: return choice % 8 < live.size() ? NameOf(live[choice % 8]) : "NEW";
  }
}

void CheckGetvar(const Model& m, const std::string& name, ULONG capacity) {
  std::vector<unsigned char> storage(capacity + kGuard, kUntouched);
  char* buffer = reinterpret_cast<char*>(storage.data());
  ULONG size = capacity;
  const int found = getvar(name.c_str(), buffer, &size);
  const std::optional<std::string> want = ValueOf(m, name);
  Check(found == (want ? 1 : 0), "getvar finds what the pool or the environment holds");
  std::size_t written = 0;
  if (!want) {
    Check(size == 0, "a variable not found has size 0");
    if (capacity > 0) Check(buffer[0] == '\0', "a variable not found leaves an empty text");
    written = capacity > 0 ? 1 : 0;
  } else if (want->size() < capacity) {
    Check(size == want->size() + 1, "the size of a value that fits counts its NUL");
    Check(std::memcmp(buffer, want->c_str(), want->size() + 1) == 0, "a value that fits is copied whole");
    written = want->size() + 1;
  } else {
    Check(size == capacity, "a cut value keeps the capacity as its size");
    Check(std::memcmp(buffer, want->data(), capacity) == 0, "a cut value is its first capacity bytes");
    written = capacity;
  }
  for (std::size_t i = written; i < storage.size(); ++i) {
    Check(storage[i] == kUntouched, "getvar writes nothing beyond the value it copies");
  }
}

void CheckGetowner(const Model& m) {
  const std::optional<std::string> v = ValueOf(m, "QIPIOWNER");
  ULONG want = 0;
  if (v) {
    const std::string digits = v->substr(0, 50);
    for (char c : digits) want = want * 10u + static_cast<unsigned char>(c) - static_cast<ULONG>('0');
  }
  Check(getowner() == want, "getowner reads QIPIOWNER's characters as digits");
}

// The used size of a pool with an end mark once the entry of upper is gone.
std::size_t UsedWithout(const Model& m, const std::string& upper) {
  const std::optional<std::size_t> i = Find(m.entries, upper);
  if (!i) return m.used;
  return std::max<std::size_t>(2, m.used - m.entries[*i].size() - 1);
}

std::string Value(unsigned arg, const Model& m, const std::string& upper) {
  std::size_t length = arg % 64;
  if (arg >= 0xF0 && arg < 0xFE) length = (arg - 0xEF) * 1500u;  // over page boundaries
  if (arg >= 0xFE && m.end) {
    // 0xFE: the pool reaches its reservation exactly; 0xFF: one byte more.
    // (A pool already full gets a value of length 0 or 1.)
    const std::size_t taken = UsedWithout(m, upper) + upper.size() + 2;
    length = (taken < kVarpoolReserve ? kVarpoolReserve - taken : 0) + (arg - 0xFE);
  }
  std::string value(length, 'v');
  for (std::size_t i = 0; i < length; ++i) value[i] = static_cast<char>('A' + i % 58);
  return value;
}

// FindVarPtr and GetVarpoolSize, the helpers that read the pool in place.
void CheckHelpers(char* pool, const Model& m, const std::string& name) {
  const std::string upper = Upper(name);
  char* entry = reinterpret_cast<char*>(&entry);
  const int found = FindVarPtr(upper.c_str(), pool, &entry);
  const std::optional<std::size_t> i = Find(m.entries, upper);
  Check(found == (i ? 1 : 0), "FindVarPtr finds the first entry of the name");
  Check(entry == (i ? pool + m.offsets[*i] : nullptr), "FindVarPtr points at the entry, or is null");
  Check(GetVarpoolSize(pool) == (m.end ? m.used : 0), "GetVarpoolSize is the size through the end mark, 0 without one");
}

// putvar (value given), its deletion (none) or RemoveVarFromPool (remove) of name, checked
// against the model.
void CheckPut(char* pool, const Model& m, ULONG readable, const std::string& name, const std::optional<std::string>& value,
              bool remove = false) {
  const std::string before(pool, readable);
  int rc = 0;
  if (remove) {
    rc = RemoveVarFromPool(Upper(name).c_str(), pool);
  } else {
    rc = putvar(name.c_str(), value ? value->c_str() : nullptr);
  }
  if (!m.end) {
    Check(rc == 0, "a pool without an end mark refuses every change");
    Check(std::memcmp(pool, before.data(), readable) == 0, "a pool without an end mark keeps its bytes");
    return;
  }
  const std::string upper = Upper(name);
  bool fits = true;
  if (value) {
    const std::size_t entry = upper.size() + value->size() + 2;
    fits = entry <= kVarpoolReserve && UsedWithout(m, upper) + entry <= kVarpoolReserve;
  }
  if (remove) {
    Check(rc == (Find(m.entries, upper) ? 1 : 0), "RemoveVarFromPool says whether it removed an entry");
  } else {
    Check(rc == (fits ? 1 : 0), "putvar succeeds unless the pool would outgrow its reservation");
  }
  if (!m.WellFormed()) return;
  std::vector<std::string> want = m.Live();
  if (auto i = Find(want, upper)) want.erase(want.begin() + static_cast<std::ptrdiff_t>(*i));
  if (value && fits) want.insert(want.begin(), upper + "=" + *value);
  const Model after = Walk(pool, Readable(pool));
  Check(after.WellFormed(), "a change keeps a well-formed pool well formed");
  Check(after.Live() == want, "a change touches no entry but its own");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  Session();
  const ULONG pages = 1 + (data[0] & 3u);
  const unsigned cut = (data[0] >> 2) & 3u;
  const bool fill = (data[0] & 0x80) != 0;
  const unsigned ops = data[2] % 8;
  std::size_t at = 3 + 3 * ops;
  if (size < at) return 0;

  PVOID base = nullptr;
  Check(DosAllocSharedMem(&base, kRegion, kVarpoolReserve, PAG_READ | PAG_WRITE) == NO_ERROR, "the pool region is made");
  char* pool = static_cast<char*>(base);
  Check(DosSetMem(pool, pages * kPage, PAG_COMMIT | PAG_DEFAULT) == NO_ERROR, "its pages are committed");
  const std::size_t content = std::min<std::size_t>(size - at, pages * kPage);
  std::memcpy(pool, data + at, content);
  if (fill) std::memset(pool + content, data[1], pages * kPage - content);
  if (cut == 1 || cut == 2) {
    // Another process cuts the object short; its pages beyond the cut fault from now on.
    const off_t length = cut == 1 ? 0 : static_cast<off_t>((pages - 1) * kPage + data[1] * 16u);
    const int fd = ::shm_open(ObjectName().c_str(), O_RDWR, 0);
    Check(fd >= 0 && ::ftruncate(fd, length) == 0, "the object is cut short");
    ::close(fd);
  }

  for (unsigned k = 0; k < ops; ++k) {
    const std::uint8_t* op = data + 3 + 3 * k;
    const ULONG readable = Readable(pool);
    const Model m = Walk(pool, readable);
    const std::string name = ChooseName(op[1], m);
    switch (op[0] % 6) {
      case 0: CheckGetvar(m, name, op[2] % 70); break;
      case 1: CheckPut(pool, m, readable, name, Value(op[2], m, Upper(name))); break;
      case 2: CheckPut(pool, m, readable, name, std::nullopt); break;
      case 3: CheckGetowner(m); break;
      case 4: CheckHelpers(pool, m, name); break;
      case 5: CheckPut(pool, m, readable, name, std::nullopt, true); break;
    }
  }
  Check(DosFreeMem(base) == NO_ERROR, "the pool region is given up");
  return 0;
}
