#include "host/outcome.h"

#include <sstream>

namespace kvhost {

namespace {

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

bool IsErrorBox(const Json& ev) {
  const std::string& title = ev["title"].str;
  const std::string& text = ev["text"].str;
  // The help boxes are errors of the help only: the dialog goes on after them.
  if (text == "Help error!" || text == "Help facility creation failed!") return false;
  return title == "Installation Error" || title == "System error";
}

// "line 5 (press 7102)" of the answers, "" when the event names no line.
std::string AnswersLine(const ExitRun& run, const Json& ev) {
  if (ev["line"].kind != Json::Number) return "";
  int n = static_cast<int>(ev["line"].num);
  std::string s = "line " + std::to_string(n);
  if (n >= 1 && static_cast<std::size_t>(n) <= run.answer_lines.size()) s += " (" + run.answer_lines[n - 1] + ")";
  return s;
}

}  // namespace

Outcome Classify(const ExitRun& run) {
  if (run.status == 127) return {Outcome::Failed, "it could not be started"};
  std::vector<Json> events = Events(run.transcript);
  for (const Json& ev : events) {
    if (ev["ev"].str == "script-error") {
      return {Outcome::Unusable, run.answers + ":" + std::to_string(static_cast<int>(ev["line"].num)) + ": " +
                                     ev["message"].str};
    }
  }
  if (run.status == 0 && !run.posted602) return {Outcome::Completed, ""};

  const Json* last_box = nullptr;
  const Json* dismiss = nullptr;
  bool shown = false, script_end = false;
  for (const Json& ev : events) {
    const std::string& kind = ev["ev"].str;
    if (kind == "msgbox") last_box = &ev;
    if (kind == "dialog") shown = true;
    if (kind == "dismiss") dismiss = &ev;
    if (kind == "script-end") script_end = true;
  }
  if (last_box && IsErrorBox(*last_box)) return {Outcome::Failed, (*last_box)["text"].str};
  if (dismiss && !shown) return {Outcome::Failed, "it stopped before its dialog was shown, without a message"};
  if (last_box && (*last_box)["text"].str.rfind("The installation program will update your NET.CFG file.", 0) == 0)
    return {Outcome::Failed, "NET.CFG could not be written; the previous NET.CFG was kept"};
  if (script_end) {
    if (last_box && (*last_box)["title"].str == "Installation Warning") {
      std::string at = AnswersLine(run, *last_box);
      return {Outcome::Failed, "the answers did not complete the dialog: \"" + (*last_box)["text"].str + "\"" +
                                   (at.empty() ? "" : " after " + at) + " of " + run.answers};
    }
    return {Outcome::Failed, "the answers in " + run.answers + " ended before the dialog was completed"};
  }
  if (dismiss) {
    std::string at = run.answers.empty() ? "" : AnswersLine(run, *dismiss);
    return {Outcome::Cancelled, at.empty() ? "cancelled by the user" : "cancelled by " + at + " of " + run.answers};
  }
  return {Outcome::Failed, "it ended with return code " + std::to_string(run.status) + " without a message"};
}

}  // namespace kvhost
