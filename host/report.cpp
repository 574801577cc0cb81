#include "host/report.h"

#include <cctype>
#include <cstdio>

#include "common/exit_contract.h"
#include "host/diff.h"
#include "host/mask.h"
#include "host/pool.h"
#include "host/textfile.h"
#include "host/tree.h"
#include "os2/dos/names.h"

namespace kvhost {

namespace {

// Where an OS/2 name lies on the host, under the exits' drives.
std::string HostPathOf(const std::string& os2name) {
  std::string host;
  return os2::ResolveName(os2name.c_str(), host) == NO_ERROR ? host : "";
}

}  // namespace

const char* Verdict(Outcome::Kind k) {
  switch (k) {
    case Outcome::Completed: return "completed";
    case Outcome::Cancelled: return "cancelled";
    case Outcome::Failed: return "failed";
    case Outcome::Unusable: return "could not be run";
    case Outcome::Interrupted: return "interrupted";
  }
  return "";
}

void PrintDryRun(const Plan& plan) {
  std::vector<std::string> diffs, firsts;
  for (const auto& [letter, dir] : plan.drives) {
    for (const FileChange& c : ChangedFiles(dir, plan.run_drives.at(letter))) {
      std::string name = std::string(1, letter) + ":/" + c.rel;
      if (!c.after) {
        diffs.push_back("Would be deleted: " + name + "\n");
        continue;
      }
      std::string d = UnifiedDiff(c.old_text, c.new_text, c.before ? name + " (now)" : "/dev/null",
                                  name + " (after the installation)");
      std::string base = c.rel.substr(c.rel.rfind('/') + 1);
      for (char& ch : base) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      (base == "NET.CFG" ? firsts : diffs).push_back(d.empty() ? "Binary or empty file " + name + " would change\n" : d);
    }
  }
  std::printf("\nDry run: %s\n", firsts.empty() && diffs.empty() ? "no file would change" : "these files would change");
  for (const std::string& d : firsts) std::printf("%s", MaskCodes(d).c_str());
  for (const std::string& d : diffs) std::printf("%s", MaskCodes(d).c_str());
}

void PrintNetCfg() {
  std::string netcfgdir;
  const std::string prefix = std::string(KV_VAR_NETCFGDIR) + "=";
  for (const std::string& e : PoolEntries())
    if (e.rfind(prefix, 0) == 0) netcfgdir = e.substr(prefix.size());
  if (netcfgdir.empty()) return;
  bool ok = false;
  std::string text = ReadText(HostPathOf(netcfgdir + "\\NET.CFG"), ok);
  if (ok) std::printf("\n%s\\NET.CFG (the security code masked):\n%s", netcfgdir.c_str(), MaskCodes(Crlf2Lf(text)).c_str());
}

void PrintSummary(const std::vector<Row>& rows, int result, const std::string& log_dir) {
  std::printf("\nSummary\n");
  for (const Row& r : rows) {
    if (!r.ran) {
      std::printf("  %-8s not run\n", r.name.c_str());
      continue;
    }
    std::printf("  %-8s %-10s %6.1f s%s%s\n", r.name.c_str(), Verdict(r.outcome.kind), r.seconds,
                r.outcome.why.empty() ? "" : "  ", r.outcome.why.c_str());
  }
  static const char* const kResults[] = {"every exit completed", "an exit was cancelled", "an exit failed",
                                         "the answers could not be used"};
  std::printf("Result: %s (exit status %d)\n", kResults[result], result);
  std::printf("Transcripts and the trace file are in %s\n", log_dir.c_str());
}

}  // namespace kvhost
