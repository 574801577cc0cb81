/*
 * Judges how an exit ended from its status, the interrupt and its transcript of one JSON event a
 * line. Classify is a chain of tests in which a later one relies on the earlier ones not having
 * held, so moving one changes what the others mean. It searches the events backwards, because the
 * last box or dismissal explains the end. MessagesOf parses the same transcript on its own to list
 * the message boxes.
 */
#include "host/outcome.h"

#include <sstream>
#include <utility>

#include "common/exit_contract.h"
#include "host/child.h"

namespace kvhost {

namespace {

// Empty lines and lines that do not parse are dropped, so a transcript cut off in mid-line still
// gives the events before it. Neighbours in Classify are therefore neighbours among the parsed
// events.
std::vector<Json> Events(const std::string& transcript) {
  std::vector<Json> events;
  std::istringstream in(transcript);
  std::string line;
  while (std::getline(in, line)) {
    Json ev;
    std::string error;
    if (!line.empty() && ParseJson(line, ev, error)) events.push_back(std::move(ev));
  }
  return events;
}

bool Is(const Json& ev, const char* kind) { return ev["ev"].str == kind; }

bool HasLine(const Json& ev) { return ev["line"].kind == Json::Number; }

// Both events name the same script line, or neither names one.
bool SameLine(const Json& a, const Json& b) {
  if (HasLine(a) != HasLine(b)) return false;
  return !HasLine(a) || a["line"].num == b["line"].num;
}

bool ErrorIcon(const Json& box) {
  return box["style"].kind == Json::Number && KV_IsErrorStyle(static_cast<ULONG>(box["style"].num));
}

std::string Quoted(const Json& box) { return "\"" + box["text"].str + "\""; }

// "line 5 (press 7102)" of the answers, "" when the event names no line.
std::string AnswersLine(const ExitRun& run, const Json& ev) {
  if (!HasLine(ev)) return "";
  int n = static_cast<int>(ev["line"].num);
  std::string s = "line " + std::to_string(n);
  if (n >= 1 && static_cast<std::size_t>(n) <= run.answer_lines.size()) s += " (" + run.answer_lines[n - 1] + ")";
  return s;
}

// The last event of this kind before position `end`, or -1.
int LastBefore(const std::vector<Json>& events, std::size_t end, const char* kind) {
  // i is tested before it is lowered, so the unsigned index stops at 0 without wrapping: with end
  // 3 it looks at 2, 1 and 0.
  for (std::size_t i = end; i-- > 0;)
    if (Is(events[i], kind)) return static_cast<int>(i);
  return -1;
}

Outcome Named(Outcome::Kind kind, std::string why, const Json& ev) {
  return {kind, std::move(why), HasLine(ev) ? static_cast<int>(ev["line"].num) : 0};
}

}  // namespace

std::vector<ShownMessage> MessagesOf(const std::string& transcript) {
  std::vector<ShownMessage> shown;
  for (const Json& ev : Events(transcript)) {
    if (!Is(ev, "msgbox")) continue;
    ShownMessage m{ev["title"].str, ev["text"].str, 0};
    // Converting a negative double to an unsigned type is undefined, so a negative or missing
    // style leaves 0.
    if (ev["style"].kind == Json::Number && ev["style"].num >= 0) m.style = static_cast<unsigned long>(ev["style"].num);
    shown.push_back(std::move(m));
  }
  return shown;
}

Outcome Classify(const ExitRun& run) {
  // 127 is the status shells give for a command they could not start, so it is settled before the
  // transcript is read.
  if (run.status == 127) return {Outcome::Failed, "it could not be started"};
  // A signal counts only if the exit also failed; one that returned 0 and posted no failure is
  // judged by the tests below.
  if (run.interrupt != 0 && (run.status != 0 || run.failure_posted)) return {Outcome::Interrupted, SignalText(run.interrupt)};
  std::vector<Json> events = Events(run.transcript);
  // This comes before the test for success, so a script error makes the run Unusable even when the
  // exit returned 0.
  for (const Json& ev : events) {
    if (Is(ev, "script-error")) {
      return Named(Outcome::Unusable,
                   run.answers + ":" + std::to_string(static_cast<int>(ev["line"].num)) + ": " + ev["message"].str, ev);
    }
  }
  if (run.status == 0 && !run.failure_posted) return {Outcome::Completed, ""};

  const int dismiss = LastBefore(events, events.size(), "dismiss");
  const int script_end = LastBefore(events, events.size(), "script-end");
  const bool shown = LastBefore(events, events.size(), "dialog") >= 0;

  if (dismiss > 0) {
    const Json& before = events[dismiss - 1];
    if (Is(before, "msgbox") && SameLine(before, events[dismiss])) {
      if (ErrorIcon(before)) return Named(Outcome::Failed, before["text"].str, before);
      return Named(Outcome::Failed, "it stopped after its message " + Quoted(before), before);
    }
  }
  const bool boxes = LastBefore(events, events.size(), "msgbox") >= 0;
  if (dismiss >= 0 && !shown)
    return {Outcome::Failed, boxes ? "it stopped before its dialog was shown"
                                   : "it stopped before its dialog was shown, without a message"};
  if (script_end >= 0) {
    const int box = LastBefore(events, script_end, "msgbox");
    // A box counts as a warning when a focus event from the same script line follows it before the
    // script's end: box 4, focus 5 and script-end 6 fit, as 4 + 1 < 6.
    const bool warning = box >= 0 && HasLine(events[box]) && box + 1 < script_end &&
                         Is(events[box + 1], "focus") && SameLine(events[box], events[box + 1]);
    if (warning) {
      Outcome o = Named(Outcome::Failed, "the answers did not complete the dialog: " + Quoted(events[box]) +
                                             " after " + AnswersLine(run, events[box]) + " of " + run.answers,
                        events[box]);
      const Json& focus = events[box + 1];
      if (focus["id"].kind == Json::Number && focus["id"].num > 0) o.control = static_cast<int>(focus["id"].num);
      return o;
    }
    return {Outcome::Failed, "the answers in " + run.answers + " ended before the dialog was completed"};
  }
  if (dismiss >= 0) {
    // Without an answers file, or a line on the dismissal, no answer can be named and the user is
    // given as the one who cancelled.
    std::string at = run.answers.empty() ? "" : AnswersLine(run, events[dismiss]);
    if (at.empty()) return {Outcome::Cancelled, "cancelled by the user"};
    return Named(Outcome::Cancelled, "cancelled by " + at + " of " + run.answers, events[dismiss]);
  }
  // Reached only when there was neither a dismissal nor a script end, so the last box is the best
  // explanation left. One without an error icon is quoted beside the return code.
  const int box = LastBefore(events, events.size(), "msgbox");
  if (box >= 0 && ErrorIcon(events[box])) return Named(Outcome::Failed, events[box]["text"].str, events[box]);
  if (box >= 0)
    return {Outcome::Failed, "it ended with return code " + std::to_string(run.status) + " after its message " +
                                 Quoted(events[box])};
  return {Outcome::Failed, "it ended with return code " + std::to_string(run.status) + " without a message"};
}

}  // namespace kvhost
