// NET.CFG round trip: read the file into the line list, find and rewrite the adapter section,
// write the list back (a crash-safe replacement), for files of 100, 10,000 and 100,000 lines.
//
// The baseline does the least any rewrite must: it reads the same file with one read and
// writes it with one write, through the same text-mode streams and the same crash-safe
// replacement (temporary file, fsync, rename, folder sync), into the same folder, into memory
// it gets afresh on every run as the list does. The folder is
// $TMPDIR (else /tmp); on a disk the syncs weigh on both sides alike, on tmpfs (/dev/shm) the
// figures show the work in memory alone.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "common/iureuse.h"
#include "os2/dos/crt.h"
#include "tests/support/scratch_folder.h"

namespace {

// A folder of this process, removed at exit.
const std::string& Folder() { return kvtest::ScratchFolder("bench-netcfg"); }

// A NET.CFG of about `lines` lines, CR LF: a Link support block, protocol sections with
// indented lines and comments, the adapter section in the middle.
std::string NetCfgPath(int lines) {
  const std::string path = Folder() + "/NET" + std::to_string(lines) + ".CFG";
  if (std::filesystem::exists(path)) return path;
  std::string text = "Link support\r\n  buffers 15 4210\r\n\r\n";
  int n = 3;
  auto filler = [&](int upto) {
    for (int s = 0; n < upto; ++s) {
      text += "Protocol IPX" + std::to_string(s) + "\r\n";
      ++n;
      for (int i = 0; i < 8 && n < upto; ++i, ++n) {
        text += i == 3 ? "; frame settings of this protocol\r\n"
                       : "  bind KVRADETH  frame ETHERNET_802.2  slot " + std::to_string(i) + "\r\n";
      }
    }
  };
  filler(lines / 2);
  text +=
      "Link Driver KVRADETH\r\n"
      " network_id      SALES01\r\n"
      " country_code    1 1 1 11 0\r\n"
      " station_name    DESK0042\r\n"
      " encoded_name    000000000000000000\r\n"
      " compression     yes\r\n"
      " data_masking    none\r\n"
      " mobility        Off\r\n"
      " node address    40000000AB01\r\n";
  n += 9;
  filler(lines);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size() ||
      std::fclose(f) != 0) {
    std::abort();
  }
  return path;
}

void NetCfgRoundTrip(benchmark::State& state) {
  const std::string in = NetCfgPath(static_cast<int>(state.range(0)));
  const std::string out = Folder() + "/OUT.CFG";
  IUCFG_countries[0] = {1, "United States and Canada"};
  IUCFG_countriesNb = 1;
  for (auto _ : state) {
    IUCFG_LINE* list = nullptr;
    if (IUCFG_ReadFileToList(in.c_str(), &list) != 0) state.SkipWithError("read");
    IUCFG_InitParam(&IUCFG_param);
    IUCFG_LINE* begin = nullptr;
    IUCFG_LINE* end = nullptr;
    if (IUCFG_GetParamFromList(list, &begin, &end, &IUCFG_param, &IUCFG_paramRef,
                               &IUCFG_fqcyData) != 0) {
      state.SkipWithError("no section");
    }
    std::strcpy(IUCFG_param.station_name, "DESK0043");
    if (IUCFG_PutParamInList(&IUCFG_param, &IUCFG_paramRef, &IUCFG_fqcyData, &list, begin) != 0 ||
        IUCFG_WriteListToFile(list, out.c_str()) != 0) {
      state.SkipWithError("write");
    }
    IUCFG_FreeList(&list);
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(std::filesystem::file_size(in)));
}

void NetCfgRoundTrip_Baseline(benchmark::State& state) {
  const std::string in = NetCfgPath(static_cast<int>(state.range(0)));
  const std::string out = Folder() + "/OUT.CFG";
  const std::size_t size = std::filesystem::file_size(in);
  for (auto _ : state) {
    // Like the list, the content gets fresh memory on every run: a one-shot exit has no
    // buffer at hand.
    std::unique_ptr<char[]> buffer(new char[size]);
    std::FILE* r = os2_fopen(in.c_str(), "r");
    const std::size_t got = std::fread(buffer.get(), 1, size, r);
    std::fclose(r);
    std::FILE* w = os2_fopen(out.c_str(), "w");
    const bool ok = std::fwrite(buffer.get(), 1, got, w) == got;
    if (std::fclose(w) != 0 || !ok) state.SkipWithError("write");
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(std::filesystem::file_size(in)));
}

BENCHMARK(NetCfgRoundTrip)->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(NetCfgRoundTrip_Baseline)->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
