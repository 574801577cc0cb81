/*
 * Turns a finished Report and its Plan into text: PrintSummary writes for a person to standard
 * output, JsonDocument returns one string for a program. Both describe the same rows and files,
 * and share small helpers for names of changes and results. File contents pass through
 * ChangesText, which builds each file's text with FileText and masks the security codes over the
 * whole. The one piece of state kept here is the first output error, which FlushOutput records and
 * OutputError returns.
 */
#include "host/report.h"

#include <cerrno>
#include <cstdio>

#include "common/exit_contract.h"
#include "host/diff.h"
#include "host/json.h"
#include "host/mask.h"
#include "host/pool.h"
#include "os2/dos/names.h"
#include "record/textfile.h"

namespace kvhost {

namespace {

// This is 1048576 bytes for either side, and a file of exactly that size is still shown. FileText
// tests it after reading, so it limits the diff and not the reading.
constexpr std::size_t kMaxShown = 1u << 20;  // a larger file is not shown as a diff

// Where an OS/2 name lies on the host, under the exits' drives.
std::string HostPathOf(const std::string& os2name) {
  std::string host;
  // A name that cannot be resolved gives "" and no reason.
  return os2::ResolveName(os2name.c_str(), host) == NO_ERROR ? host : "";
}

// An empty path counts as unreadable. The reason is dropped because FileText prints its own
// wording for a failed read.
bool Read(const std::string& path, std::string& bytes) {
  std::string error;
  return !path.empty() && ReadInput(path, bytes, error);
}

std::string Octal(unsigned mode) {
  char buf[8];
  // The mask drops the file type bits, so 0100644 prints as 0644. Four octal digits and the end
  // mark fit the buffer.
  std::snprintf(buf, sizeof buf, "%04o", mode & 07777);
  return buf;
}

// The diff of one created or changed file, or the line that stands for it: what a dry run
// would do, or what a real run did (done).
std::string FileText(const ListedFile& f, bool done) {
  // Expects a created or changed file; ChangesText handles deleted ones itself. The result is not
  // masked here, so it should reach the user only through ChangesText.
  const std::string name = Os2Name(f);
  const std::string be = done ? " was " : " would be ";
  std::string before, after, out;
  // A mode of 0 on either side suppresses this line. A dry run from 0644 to 0600 gives
  // "permissions become 0600 (now 0644)". The line is kept in out, so it comes before whichever
  // text follows.
  if (f.before_mode && f.after_mode && f.before_mode != f.after_mode)
    out += name + (done ? ": permissions became " : ": permissions become ") + Octal(f.after_mode) +
           (done ? " (were " : " (now ") + Octal(f.before_mode) + ")\n";
  // Only a changed file has earlier content to read. For a created one, before stays empty and the
  // diff shows every line as added.
  if (f.change == ListedFile::Changed && !Read(f.before_at, before))
    return out + name + (done ? " changed (" + f.host_path + "; what it held cannot be read)\n"
                              : " would change (" + f.host_path + "; what it holds now cannot be read)\n");
  if (!Read(f.after_at, after)) return out + name + be + ChangeName(f.change) + " (" + f.host_path + ")\n";
  // One NUL byte on either side is enough to treat the file as binary.
  if (before.size() > kMaxShown || after.size() > kMaxShown || before.find('\0') != std::string::npos ||
      after.find('\0') != std::string::npos)
    return out + "Binary or large file " + name + be + ChangeName(f.change) + " (" + f.host_path + ")\n";
  // The host path goes with the side that lies there at present: the old one in a dry run, the new
  // one after a real run. A created file has no old side in either case.
  const std::string old_label = f.change == ListedFile::Created ? "/dev/null"
                                : done ? name + " (before the installation)"
                                       : name + " (now: " + f.host_path + ")";
  const std::string new_label = done ? name + " (now: " + f.host_path + ")" : name + " (after the installation)";
  std::string d = FileDiff(before, after, name, old_label, new_label);
  // A created file without content has two equal, empty sides and so no diff; this line keeps it
  // from vanishing. A changed file whose content is the same shows just its permissions line, if
  // it has one.
  if (d.empty() && f.change == ListedFile::Created) d = "Empty file " + name + be + "created (" + f.host_path + ")\n";
  return out + d;
}

// The files that hold a security code after the installation and lost their group and other
// permissions on the way.
std::vector<std::string> CodesClosed(const std::vector<ListedFile>& files) {
  std::vector<std::string> names;
  for (const ListedFile& f : files) {
    // 077 selects the group and other bits. 0644 to 0600 goes on to the content test; 0644 to 0640
    // does not, as the group can still read. The modes are tested first so that other files are
    // not opened.
    if (f.change != ListedFile::Changed || !(f.before_mode & 077) || (f.after_mode & 077)) continue;
    SecretText after;
    std::string error;
    if (!f.after_at.empty() && ReadSecretInput(f.after_at, after, error) && HoldsCodes(after.str()))
      names.push_back(Os2Name(f));
  }
  return names;
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string s;
  for (std::size_t i = 0; i < parts.size(); ++i) s += (i ? ", " : "") + parts[i];
  return s;
}

// The created NET.CFG files: the installation did not find the one the user may have meant.
std::vector<const ListedFile*> CreatedNetCfg(const std::vector<ListedFile>& files) {
  // The pointers lead into the caller's vector, which must outlive them and not change meanwhile.
  std::vector<const ListedFile*> created;
  for (const ListedFile& f : files)
    if (f.change == ListedFile::Created && IsNetCfg(f)) created.push_back(&f);
  return created;
}

// The answers line of a row as the summary quotes it (its code masked), "" when none.
std::string AnswersText(const Row& r, const Plan& plan) {
  auto lines = plan.answer_lines.find(r.name);
  // outcome.line counts from 1, and a value below 1 means that no line is to blame. Testing that
  // first keeps a negative number from becoming a huge index in the cast.
  if (r.outcome.line < 1 || lines == plan.answer_lines.end() ||
      static_cast<std::size_t>(r.outcome.line) > lines->second.size())
    return "";
  return lines->second[static_cast<std::size_t>(r.outcome.line) - 1];
}

// The words differ from Verdict on purpose of the reader: a program gets "unusable" for "could not
// be run", and an interrupted exit is folded into "cancelled".
const char* JsonResult(const Row& r) {
  if (!r.ran) return "not run";
  switch (r.outcome.kind) {
    case Outcome::Completed: return "completed";
    case Outcome::Cancelled: return "cancelled";
    case Outcome::Failed: return "failed";
    case Outcome::Unusable: return "unusable";
    case Outcome::Interrupted: return "cancelled";
  }
  return "failed";
}

// Indexed by the exit status, so the order must match the status values, as must kResults in
// PrintSummary.
const char* const kStatusNames[] = {"completed", "cancelled", "failed", "unusable"};

// One sentence for a person: what happened, or why it did not complete.
std::string OwnMessage(const Report& report) {
  // The cases are tried from the strongest down: an error of the whole run, the first exit that
  // did not complete, changes that were refused, and last the count of files.
  if (!report.error.empty()) return report.error;
  // A real run on the view that stopped changed nothing, and says so.
  const std::string nothing = !report.check && !report.drives.empty() ? "; " + report.drives : "";
  for (const Row& r : report.rows) {
    // Rows that never ran are passed over, so the message names the exit that stopped the run and
    // not those after it.
    if (r.ran && r.outcome.kind != Outcome::Completed)
      return r.name + " " + Verdict(r.outcome.kind) + (r.outcome.why.empty() ? "" : ": " + r.outcome.why) + nothing;
  }
  if (!report.refused.empty()) return "every exit completed, but the changes were not applied: " + report.refused;
  std::string s = "every exit completed";
  // Without a listing the number of files is unknown, which must not be reported as none.
  if (!report.listed) return s;
  std::size_t n = report.files.size();
  // In a real run on the view the drives' own text takes the place of "no file changed".
  if (n == 0 && !report.check && !report.drives.empty()) return s + "; " + report.drives;
  if (n == 0) return s + "; " + (report.check ? "no file would change" : "no file changed");
  return s + "; " + std::to_string(n) + (n == 1 ? " file" : " files") +
         (report.check ? " would change" : " changed");
}

// The same, with what became of the applies cut short that it completed first.
std::string Message(const Report& report) {
  std::string s = OwnMessage(report);
  // The stored result is a state, "completed" or "taken back", and is turned into a verb here.
  // Anything but "completed" reads as "took back".
  for (const auto& [log_dir, result] : report.cut_short)
    s += "; before the exits, " + std::string(result == "completed" ? "completed" : "took back") +
         " the installation logged in " + log_dir + ", which was cut short";
  return s;
}

}  // namespace

namespace {
// 0 means that no failure was seen. Once set, it is not overwritten.
int g_output_error = 0;
}  // namespace

void FlushOutput() {
  // Cleared first because ferror can report a failure from an earlier printf while this fflush
  // succeeds. errno would then be a leftover of some other call; being 0, it is replaced by EIO.
  errno = 0;
  if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && g_output_error == 0) g_output_error = errno ? errno : EIO;
}

int OutputError() { return g_output_error; }

const char* Verdict(Outcome::Kind k) {
  switch (k) {
    case Outcome::Completed: return "completed";
    case Outcome::Cancelled: return "cancelled";
    case Outcome::Failed: return "failed";
    case Outcome::Unusable: return "could not be run";
    case Outcome::Interrupted: return "interrupted";
  }
  // Reached only by a value outside the enumeration.
  return "";
}

std::string ChangesText(const std::vector<ListedFile>& files, bool done) {
  // Three buffers give the order NET.CFG, other files, deleted ones in a single pass, and each
  // keeps the order of the list.
  std::string first, rest, deleted;
  for (const ListedFile& f : files) {
    if (f.change == ListedFile::Deleted)
      deleted += (done ? "Deleted: " : "Would be deleted: ") + Os2Name(f) + " (" + f.host_path + ")\n";
    else
      (IsNetCfg(f) ? first : rest) += FileText(f, done);
  }
  // Masking the joined text covers every diff at once, so text added to one of the buffers is
  // covered too.
  return MaskCodes(first + rest + deleted);
}

void PrintNetCfg() {
  std::string netcfgdir;
  // The "=" is part of the prefix, so a longer variable name with the same beginning does not
  // match.
  const std::string prefix = std::string(KV_VAR_NETCFGDIR) + "=";
  for (const std::string& e : PoolEntries())
    if (e.rfind(prefix, 0) == 0) netcfgdir = e.substr(prefix.size());
  // An unset and an empty variable are treated alike: nothing is printed.
  if (netcfgdir.empty()) return;
  std::string text, unread;
  // An unreadable file also prints nothing. The text is masked before it is printed and is passed
  // as an argument, so a percent sign in it is not taken for a format.
  if (ReadInput(HostPathOf(netcfgdir + "\\NET.CFG"), text, unread)) std::printf("\n%s\\NET.CFG (the security code masked):\n%s", netcfgdir.c_str(), MaskCodes(Crlf2Lf(text)).c_str());
}

void PrintSummary(const Report& report, const Plan& plan) {
  std::printf("\nSummary\n");
  for (const Row& r : report.rows) {
    if (!r.ran) {
      std::printf("  %-8s not run\n", r.name.c_str());
      continue;
    }
    // The widths line up short verdicts: "kvsoft", completed in 1.2 seconds, gives "kvsoft
    // completed     1.2 s". "could not be run" is longer than its ten columns and pushes the rest
    // to the right.
    std::printf("  %-8s %-10s %6.1f s%s%s\n", r.name.c_str(), Verdict(r.outcome.kind), r.seconds,
                r.outcome.why.empty() ? "" : "  ", r.outcome.why.c_str());
    // Every message it showed, but the one the reason already quotes.
    for (const ShownMessage& m : r.messages) {
      // An empty text would be found in any reason, so it is tested for first; such a message is
      // still shown by its title.
      if (!m.text.empty() && r.outcome.why.find(m.text) != std::string::npos) continue;
      std::printf("           showed \"%s\": %s\n", m.title.c_str(), m.text.c_str());
    }
    for (const std::string& note : r.notes) std::printf("           %s\n", note.c_str());
  }
  // Without a listing the whole section is left out, since "none changed" would claim more than is
  // known.
  if (report.listed) {
    if (report.files.empty()) {
      // On the view, the drives' line below says it.
      if (report.check || report.drives.empty())
        std::printf("Files: %s%s\n", report.check ? "none would change" : "none changed",
                    report.notes.empty() ? "" : " among those that could be read");
    } else {
      std::printf("Files %s\n", report.check ? "the installation would change" : "the installation changed");
      // The longest OS/2 name sets the column, so the host paths start at the same place.
      std::size_t width = 0;
      for (const ListedFile& f : report.files) width = std::max(width, Os2Name(f).size());
      for (const ListedFile& f : report.files)
        std::printf("  %-8s %-*s  %s\n", ChangeName(f.change), static_cast<int>(width), Os2Name(f).c_str(),
                    f.host_path.c_str());
    }
    for (const ListedFile* f : CreatedNetCfg(report.files)) {
      std::printf("NET.CFG %screated, not found: %s (%s) is new. The exits write NET.CFG in the folder of "
                  "LSL.SYS along CONFIG.SYS's SET PATH, else in QIPIFILEDIR.\n",
                  report.check ? "would be " : "was ", Os2Name(*f).c_str(), f->host_path.c_str());
    }
    std::vector<std::string> closed = CodesClosed(report.files);
    if (!closed.empty())
      std::printf("Group and other permissions %sremoved from %s: %s the security code.\n",
                  report.check ? "would be " : "were ", Joined(closed).c_str(), closed.size() == 1 ? "it holds" : "they hold");
    for (const std::string& note : report.notes) std::printf("Not listed: %s\n", note.c_str());
  }
  if (!report.drives.empty()) {
    std::printf("Drives: %s", report.drives.c_str());
    if (report.applied && !report.before_dir.empty()) std::printf("; the originals are in %s", report.before_dir.c_str());
    // The undo command takes the log folder as its argument, so the hint can be copied as it
    // stands.
    if (report.applied) std::printf(" (kvhost undo %s takes the installation back)", report.log_dir.c_str());
    std::printf("\n");
    // The dialogs say that the current NET.CFG is kept as NET.KVR: each exit keeps the one it
    // replaces, so that after two of them NET.KVR holds the first one's result. Where the one
    // from before the installation is, and what NET.KVR holds, said plainly.
    if (report.applied) {
      for (const ListedFile& f : report.files) {
        // A created NET.CFG has no earlier version to point to, nor has a changed one without a
        // kept original.
        if (!IsNetCfg(f) || f.change != ListedFile::Changed || f.before_at.empty()) continue;
        std::string kvr = Os2Name(f);
        // Swaps the last three characters, as from C:\LAN\NET.CFG to C:\LAN\NET.KVR. It relies on
        // IsNetCfg to let through only names with that ending.
        kvr.replace(kvr.size() - 3, 3, "KVR");
        std::printf("NET.CFG as it was before the installation is kept in %s (kvhost undo puts it back); %s holds "
                    "NET.CFG as it was before the last exit that rewrote it (each exit keeps the file it replaces)\n",
                    f.before_at.c_str(), kvr.c_str());
      }
    }
  }
  for (const std::string& w : plan.warnings) std::printf("Warning: %s\n", w.c_str());
  static const char* const kResults[] = {"every exit completed", "an exit was cancelled", "an exit failed",
                                         "the answers could not be used"};
  // A refusal comes before the status, as every exit may have completed and yet nothing was
  // applied. The table serves statuses up to kUnusable; a higher one would lie past its end and
  // shows report.error instead.
  const std::string result = !report.refused.empty()     ? "the changes were not applied: " + report.refused
                             : report.status <= kUnusable ? kResults[report.status]
                                                          : report.error;
  std::printf("Result: %s (exit status %d)\n", result.c_str(), report.status);
  if (!plan.demo_dir.empty()) std::printf("The demo's drives are in %s/drives\n", plan.demo_dir.c_str());
  if (!report.log_dir.empty())
    std::printf("Transcripts and the trace file are in %s\n", report.log_dir.c_str());
  else if (report.check)
    std::printf("The dry run kept no log folder (--log DIR keeps its transcripts and trace file)\n");
}

std::string JsonDocument(const Report& report, const Plan& plan) {
  auto str = [](const std::string& s) { return JsonString(s); };
  // No folder is written as null, so a program need not treat "" as a path.
  auto path_or_null = [&](const std::string& s) { return s.empty() ? std::string("null") : str(s); };
  std::string j = "{\n";
  // A status beyond the table is named like kCancelled, while exit_status below keeps the real
  // number.
  j += "  \"status\": " + str(kStatusNames[report.status > kUnusable ? kCancelled : report.status]) + ",\n";
  j += "  \"exit_status\": " + std::to_string(report.status) + ",\n";
  // An earlier apply finished or taken back counts as a change even if this run changed nothing.
  // report.changed counts only together with a listing.
  const bool changed = (report.listed && report.changed) || !report.cut_short.empty();
  j += std::string("  \"changed\": ") + (changed ? "true" : "false") + ",\n";
  j += std::string("  \"check\": ") + (report.check ? "true" : "false") + ",\n";
  j += "  \"message\": " + str(Message(report)) + ",\n";
  j += "  \"exits\": [";
  for (std::size_t i = 0; i < report.rows.size(); ++i) {
    const Row& r = report.rows[i];
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", r.seconds);
    // The separator goes before each element but the first, so no comma is left before the closing
    // bracket.
    j += i ? ",\n" : "\n";
    j += "    {\"name\": " + str(r.name) + ", \"result\": " + str(JsonResult(r)) + ", \"seconds\": " + seconds +
         ", \"why\": " + str(r.ran ? r.outcome.why : "");
    j += ",\n     \"messages\": [";
    for (std::size_t k = 0; k < r.messages.size(); ++k) {
      const ShownMessage& m = r.messages[k];
      j += std::string(k ? ", " : "") + "{\"title\": " + str(m.title) + ", \"text\": " + str(m.text) +
           ", \"style\": " + std::to_string(m.style) + "}";
    }
    j += "],\n     \"answers_line\": ";
    // Can be "" although the row names a line, when the plan has no such line. The object below
    // then still gives the file and the number.
    std::string line = AnswersText(r, plan);
    // All three conditions are needed for an object; otherwise the value is null. Inside it,
    // control is null unless it is above 0.
    if (r.ran && r.outcome.line > 0 && !r.answers.empty())
      j += "{\"file\": " + str(r.answers) + ", \"line\": " + std::to_string(r.outcome.line) + ", \"text\": " +
           str(line) + ", \"control\": " + (r.outcome.control > 0 ? std::to_string(r.outcome.control) : "null") + "}";
    else
      j += "null";
    j += ",\n     \"notes\": [";
    for (std::size_t k = 0; k < r.notes.size(); ++k) j += std::string(k ? ", " : "") + str(r.notes[k]);
    j += "]}";
  }
  // An empty list closes on its own line as "[]".
  j += report.rows.empty() ? "],\n" : "\n  ],\n";
  j += "  \"files\": [";
  for (std::size_t i = 0; i < report.files.size(); ++i) {
    const ListedFile& f = report.files[i];
    j += std::string(i ? ",\n" : "\n") + "    {\"name\": " + str(Os2Name(f)) + ", \"path\": " + str(f.host_path) +
         ", \"change\": " + str(ChangeName(f.change)) + "}";
  }
  j += report.files.empty() ? "],\n" : "\n  ],\n";
  // check is the opposite of done: a dry run passes false and gets the "would be" wording. Without
  // a listing the diff is "".
  j += "  \"diff\": " + str(report.listed ? ChangesText(report.files, !report.check) : "") + ",\n";
  j += "  \"warnings\": [";
  for (std::size_t k = 0; k < plan.warnings.size(); ++k) j += std::string(k ? ", " : "") + str(plan.warnings[k]);
  j += "],\n";
  j += "  \"log_dir\": " + path_or_null(report.log_dir) + ",\n";
  j += "  \"before_dir\": " + path_or_null(report.before_dir) + ",\n";
  j += "  \"cut_short\": [";
  for (std::size_t k = 0; k < report.cut_short.size(); ++k)
    j += std::string(k ? ", " : "") + "{\"log_dir\": " + str(report.cut_short[k].first) + ", \"result\": " +
         str(report.cut_short[k].second) + "}";
  j += "]\n";
  j += "}\n";
  return j;
}

}  // namespace kvhost
