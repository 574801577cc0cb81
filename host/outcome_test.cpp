// Classify on transcripts made as the exits make them, one row for each way an exit ends; and
// the same rows again with every title and text of their message boxes in other words, which
// must not change what the host concludes.
#include "host/outcome.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <string>
#include <vector>

namespace kvhost {
namespace {

// One event of a transcript; the texts of a box are kept apart so that a row can be written
// with the exits' words or with others.
struct Event {
  std::string ev;
  int line = 0;  // 0: no line
  unsigned style = 0;
  std::string title, text;
  int result = 0;
};

// Common base of the makers below: what it leaves out stays at its default, and Transcript writes
// style, title, text and result only for the events that carry them.
Event Of(const std::string& ev, int line = 0) {
  Event e;
  e.ev = ev;
  e.line = line;
  return e;
}
Event Dialog() { return Of("dialog"); }
Event Box(unsigned style, const std::string& title, const std::string& text, int line = 0) {
  Event e = Of("msgbox", line);
  e.style = style;
  e.title = title;
  e.text = text;
  return e;
}
// 16448 is 16384 + 64, the style the rows use for a box with the error icon; the other boxes here
// have 16432 (16384 + 48) or 16416 (16384 + 32), so only the low part tells them apart.
Event Error(const std::string& text, int line = 0) { return Box(16448, "Installation Error", text, line); }
Event Focus(int line = 0) { return Of("focus", line); }
Event Dismiss(int result, int line = 0) {
  Event e = Of("dismiss", line);
  e.result = result;
  return e;
}
// Puts only a line into the transcript. ExitRun::failure_posted, the flag that says the failure
// reached the owner window, is set by RunOf from the status, whether or not a row lists this
// event.
Event Post() { return Of("post"); }
Event ScriptEnd() { return Of("script-end"); }

std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    // A raw line feed would cut the event in two, since each line of the transcript is one JSON
    // object.
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// The transcript, with the boxes' titles and texts replaced through `words` (when given).
std::string Transcript(const std::vector<Event>& events, const std::map<std::string, std::string>* words) {
  // at() throws for a string that `words` lacks, so a map given here must hold the title and text
  // of every box in the events.
  auto say = [&](const std::string& s) { return words ? words->at(s) : s; };
  std::string out;
  for (const Event& e : events) {
    std::string o = "{\"ev\":\"" + e.ev + "\"";
    if (e.ev == "dialog") o += ",\"id\":7100,\"title\":\"Software Installation Parameters\",\"state\":{}";
    if (e.ev == "msgbox") {
      o += ",\"title\":" + Quote(say(e.title)) + ",\"text\":" + Quote(say(e.text)) +
           ",\"style\":" + std::to_string(e.style) + ",\"owner\":7100";
    }
    // The field the focus goes back to; KeepsTheAnswersLineAtFault expects this same id as
    // Outcome::control.
    if (e.ev == "focus") o += ",\"id\":7106";
    if (e.ev == "dismiss") o += ",\"id\":7100,\"result\":" + std::to_string(e.result) + ",\"state\":{}";
    if (e.ev == "post") o += ",\"hwnd\":5,\"msg\":32,\"mp1\":602,\"mp2\":0,\"delivered\":true";
    if (e.line != 0) o += ",\"line\":" + std::to_string(e.line);
    out += o + "}\n";
  }
  return out;
}

const char kAnswers[] = "kvsoft.answers";
const std::vector<std::string> kAnswerLines = {"type 7106 NET", "press 7102", "press 7103"};

struct Row {
  const char* name;
  std::vector<Event> events;
  int status;
  bool answers;  // played from kAnswers; else interactive
  Outcome::Kind kind;
  std::string why;
  int interrupt = 0;  // the signal that reached the host meanwhile
};

const char kUpdate[] =
    "The installation program will update your NET.CFG file. Your current NET.CFG will be copied to NET.KVR.";
const char kWarning[] = "Network Name must be 5 to 8 alphanumeric characters without space.";

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      {"written", {Dialog(), Box(16432, "Installation Information", kUpdate, 2), Dismiss(0, 2)}, 0, true,
       Outcome::Completed, ""},
      {"search: warning, directory published",
       {Box(16416, "Warning", "WARNING :   The directory ... C:\\KOVRAD\\")}, 0, true, Outcome::Completed, ""},
      {"fatal box in the initialisation",
       {Box(16432, "Installation Information", "This file will be created.\n"), Error("Fatal Error: countries"),
        Dismiss(1), Post()},
       1, true, Outcome::Failed, "Fatal Error: countries"},
      {"initialisation ends without a message", {Dismiss(1), Post()}, 1, true, Outcome::Failed,
       "it stopped before its dialog was shown, without a message"},
      {"fatal box on OK", {Dialog(), Error("Fatal Error: frequencies", 2), Dismiss(1, 2), Post()}, 1, true,
       Outcome::Failed, "Fatal Error: frequencies"},
      {"fatal box after the update message",
       {Dialog(), Box(16432, "Installation Information", kUpdate, 2), Error("Fatal Error: backup", 2), Dismiss(1, 2),
        Post()},
       1, true, Outcome::Failed, "Fatal Error: backup"},
      {"the dialog ends after an information box",
       {Dialog(), Box(16432, "Installation Information", kUpdate, 2), Dismiss(1, 2), Post()}, 1, true,
       Outcome::Failed, std::string("it stopped after its message \"") + kUpdate + "\""},
      {"help error, then Cancel", {Dialog(), Error("Help error!", 1), Dismiss(1, 3), Post()}, 1, true,
       Outcome::Cancelled, "cancelled by line 3 (press 7103) of kvsoft.answers"},
      {"no help instance, then Cancel",
       {Dialog(), Error("Help facility creation failed!"), Dismiss(1, 3), Post()}, 1, true, Outcome::Cancelled,
       "cancelled by line 3 (press 7103) of kvsoft.answers"},
      {"no help instance, answers that do nothing",
       {Dialog(), Error("Help facility creation failed!"), ScriptEnd(), Dismiss(1), Post()}, 1, true,
       Outcome::Failed, "the answers in kvsoft.answers ended before the dialog was completed"},
      {"validation warning, answers end",
       {Dialog(), Box(16416, "Installation Warning", kWarning, 2), Focus(2), ScriptEnd(), Dismiss(1), Post()}, 1,
       true, Outcome::Failed,
       std::string("the answers did not complete the dialog: \"") + kWarning +
           "\" after line 2 (press 7102) of kvsoft.answers"},
      {"validation warning with the error icon, answers end",
       {Dialog(), Box(16448, "Installation Warning", "Base type", 2), Focus(2), ScriptEnd(), Dismiss(1), Post()}, 1,
       true, Outcome::Failed,
       "the answers did not complete the dialog: \"Base type\" after line 2 (press 7102) of kvsoft.answers"},
      {"validation warning, then Cancel",
       {Dialog(), Box(16448, "Installation Warning", "LAA", 2), Focus(2), Dismiss(1, 3), Post()}, 1, true,
       Outcome::Cancelled, "cancelled by line 3 (press 7103) of kvsoft.answers"},
      {"warning in the initialisation, answers that do nothing",
       {Box(16432, "Installation Warning", "Incorrect UAA"), Focus(), Dialog(), ScriptEnd(), Dismiss(1), Post()}, 1,
       true, Outcome::Failed, "the answers in kvsoft.answers ended before the dialog was completed"},
      {"interactive: Cancel", {Dialog(), Dismiss(1), Post()}, 1, false, Outcome::Cancelled, "cancelled by the user"},
      {"interactive: validation warning, then Esc",
       {Dialog(), Box(16448, "Installation Warning", "Base type"), Focus(), Dismiss(1), Post()}, 1, false,
       Outcome::Cancelled, "cancelled by the user"},
      {"interactive: fatal box on OK", {Dialog(), Error("Fatal Error: frequencies"), Dismiss(1), Post()}, 1, false,
       Outcome::Failed, "Fatal Error: frequencies"},
      {"search: no directory at all",
       {Box(16448, "System error", "FATAL ERROR:   Current process is cancelled."), Post()}, 1, true,
       Outcome::Failed, "FATAL ERROR:   Current process is cancelled."},
      {"no transcript (nothing could be written)", {}, 1, true, Outcome::Failed,
       "it ended with return code 1 without a message"},
      {"Ctrl-C: the dialog ends as after Cancel", {Dialog(), Dismiss(1), Post()}, 1, false, Outcome::Interrupted,
       "Ctrl-C (SIGINT)", SIGINT},
      {"Ctrl-C: the exit died of it", {Dialog()}, 128 + SIGINT, true, Outcome::Interrupted, "Ctrl-C (SIGINT)", SIGINT},
      {"Ctrl-C on a fatal box", {Dialog(), Error("Fatal Error: backup"), Dismiss(1), Post()}, 1, false,
       Outcome::Interrupted, "Ctrl-C (SIGINT)", SIGINT},
      {"the host was asked to end, the exit ended by it", {Dialog()}, 128 + SIGTERM, false, Outcome::Interrupted,
       "SIGTERM", SIGTERM},
      {"Ctrl-C that came as the dialog completed", {Dialog(), Dismiss(0)}, 0, false, Outcome::Completed, "", SIGINT},
  };
  return rows;
}

ExitRun RunOf(const Row& row, const std::map<std::string, std::string>* words) {
  ExitRun run;
  run.name = "kvsoft";
  run.status = row.status;
  // Rows do not state the posted failure: a status other than 0 implies it. A row with status 0
  // and a failure posted, or the reverse, therefore cannot be written in this table.
  run.failure_posted = row.status != 0;
  run.transcript = Transcript(row.events, words);
  run.interrupt = row.interrupt;
  // An interactive run keeps `answers` empty, and then a dismiss without a line reads as
  // "cancelled by the user".
  if (row.answers) {
    run.answers = kAnswers;
    run.answer_lines = kAnswerLines;
  }
  return run;
}

TEST(Classify, EachWayAnExitEnds) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    Outcome o = Classify(RunOf(row, nullptr));
    EXPECT_EQ(o.kind, row.kind);
    EXPECT_EQ(o.why, row.why);
  }
}

// Every title and text of the boxes replaced by other words: the same outcome, and the same
// explanation but for the quoted message.
TEST(Classify, TheWordingOfAMessageNeverChangesTheOutcome) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    std::map<std::string, std::string> words;
    // The map's size before each insertion numbers the new words, so each replacement is distinct,
    // and emplace keeps the first one when a string comes again. For "fatal box on OK" the dialog
    // event's empty strings take number 0, "Installation Error" becomes "Other title 1" and its
    // text "other words, number 2", which is then the whole explanation expected.
    for (const Event& e : row.events) {
      words.emplace(e.title, "Other title " + std::to_string(words.size()));
      words.emplace(e.text, "other words, number " + std::to_string(words.size()));
    }
    Outcome o = Classify(RunOf(row, &words));
    EXPECT_EQ(o.kind, row.kind);
    std::string why = row.why;
    for (const auto& [was, now] : words) {
      // Events that are not boxes put an empty key into the map. It would match at every position,
      // and each replacement would lengthen the string, so the loop below would never end.
      if (was.empty()) continue;
      for (std::size_t at = why.find(was); at != std::string::npos; at = why.find(was, at + now.size()))
        why.replace(at, was.size(), now);
    }
    EXPECT_EQ(o.why, why);
  }
}

TEST(Classify, InterruptedCountsAsCancelled) {
  EXPECT_EQ(CountsAs(Outcome::Interrupted), Outcome::Cancelled);
  for (Outcome::Kind k : {Outcome::Completed, Outcome::Cancelled, Outcome::Failed, Outcome::Unusable})
    EXPECT_EQ(CountsAs(k), k);
}

TEST(Classify, UnstartedAndUnusable) {
  ExitRun run;
  run.status = 127;
  EXPECT_EQ(Classify(run).kind, Outcome::Failed);
  // The same run is used again, so the status has to leave 127 first: that rule comes before the
  // one for a script-error.
  run.status = 1;
  run.answers = kAnswers;
  run.transcript = "{\"ev\":\"dialog\",\"id\":7100,\"title\":\"T\",\"state\":{}}\n"
                   "{\"ev\":\"script-error\",\"line\":2,\"message\":\"no control 9999\"}\n";
  Outcome o = Classify(run);
  EXPECT_EQ(o.kind, Outcome::Unusable);
  EXPECT_EQ(o.why, "kvsoft.answers:2: no control 9999");
}

// The answers line that led to the end is kept with the outcome, for the JSON document, and
// after a validation warning the field at fault: the one the focus went back to.
TEST(Classify, KeepsTheAnswersLineAtFault) {
  struct Case {
    const char* name;
    std::vector<Event> events;
    bool answers;
    int line;
    int control = 0;
  } cases[] = {
      {"cancelled by a line", {Dialog(), Dismiss(1, 2), Post()}, true, 2},
      {"validation warning, answers ran out",
       {Dialog(), Box(16432, "Installation Warning", "Network Name", 9), Focus(9), ScriptEnd(), Dismiss(1), Post()}, true,
       9, 7106},
      {"validation warning, then Cancel",
       {Dialog(), Box(16432, "Installation Warning", "Network Name", 2), Focus(2), Dismiss(1, 3), Post()}, true, 3},
      {"error box of a line", {Dialog(), Error("Fatal Error: frequencies", 4), Dismiss(1, 4), Post()}, true, 4},
      {"cancelled at the terminal", {Dialog(), Dismiss(1), Post()}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Row row{c.name, c.events, 1, c.answers, Outcome::Failed, ""};
    Outcome o = Classify(RunOf(row, nullptr));
    EXPECT_EQ(o.line, c.line);
    EXPECT_EQ(o.control, c.control);
  }
}

// An exit that showed a box without the error icon and ended says so; every box is read back.
TEST(Classify, MessagesShownAreNamed) {
  Row row{"no dialog, an information box", {Box(16432, "Installation Information", "Restart first"), Post()},
          1, true, Outcome::Failed, ""};
  ExitRun run = RunOf(row, nullptr);
  // Unlike the search row whose error box is itself the explanation, a box with another icon is
  // only quoted after the return code.
  EXPECT_EQ(Classify(run).why, "it ended with return code 1 after its message \"Restart first\"");
  // The dismiss between the boxes must be passed over, and the box after it still be read.
  run.transcript = Transcript({Error("first"), Dismiss(1), Box(16432, "Note", "second")}, nullptr);
  std::vector<ShownMessage> shown = MessagesOf(run.transcript);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text, "first");
  EXPECT_EQ(shown[0].style, 16448u);
  EXPECT_EQ(shown[1].title, "Note");
}

}  // namespace
}  // namespace kvhost
