// The command lines of kvhost's commands. Each command's options are a table, one row an option:
// its name, the word it takes, its line in the usage and how it goes into the command's
// settings; one parser reads every table and one writer lists it in the usage, so that adding
// an option is adding a row, and the usage never tells of an option the parser does not take.
//
// Every command takes -h and --help (its usage on standard output, whatever else the line says),
// "--name VALUE" and "--name=VALUE" for an option that takes a value. What a command line cannot
// use is said on standard error in one line, with a pointer to the command's --help.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace kvhost {

// One option of a command whose settings are S.
template <class S>
struct OptionSpec {
  const char* name;  // "--check"
  const char* arg;   // the word it takes, as the usage names it; "" for none
  const char* help;  // its line in the usage
  // Takes the option (value: its word, "" for none) into s; false with error set for a value
  // that cannot be used.
  bool (*take)(S& s, const std::string& value, std::string& error);
};

// A command's command line: its options (--help aside, which every command has) and what the
// words that are no options are to it.
template <class S>
struct CommandLine {
  const char* command;  // "kvhost install": the start of its messages
  std::span<const OptionSpec<S>> options;
  // Takes a word that is no option; null for a command that takes none (such a word is then an
  // unknown option).
  bool (*operand)(S& s, const std::string& word, std::string& error) = nullptr;
  bool dash_is_operand = false;     // "-" (standard input) is a word, not an option
  bool dashes_end_options = false;  // the words after "--" are the command's (a program to run)
  // "--flag=VALUE" for an option that takes no value is refused as such ("--check takes no
  // value"); otherwise it is an unknown option.
  bool flag_value_named = false;
  int column = 26;  // the width of the usage's left column
};

// What a command does with its command line: run, show its usage, or refuse it.
enum class Parsed { kRun, kHelpAsked, kWordRefused };

// One line of a usage's list of options: "  LEFT", the column filled up, then the help.
struct UsageRow {
  std::string left;
  const char* help;
};

// The usage's option lines of rows, the line of -h, --help last.
std::string OptionLines(const std::vector<UsageRow>& rows, int column);

template <class S>
std::string OptionLines(const CommandLine<S>& line) {
  std::vector<UsageRow> rows;
  for (const OptionSpec<S>& o : line.options)
    rows.push_back({std::string(o.name) + (*o.arg ? std::string(" ") + o.arg : ""), o.help});
  return OptionLines(rows, line.column);
}

// Reads args (the words after the command's name) into s, in their order: kHelpAsked as soon
// as -h or --help comes, kWordRefused with error set at the first word that cannot be used,
// else kRun. With dashes_end_options, *rest (when given) is the index of the first word after "--", or
// args.size() when there is none.
template <class S>
Parsed ParseCommandLine(const CommandLine<S>& line, const std::vector<std::string>& args, S& s, std::string& error,
                        std::size_t* rest = nullptr) {
  if (rest != nullptr) *rest = args.size();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (line.dashes_end_options && a == "--") {
      if (rest != nullptr) *rest = i + 1;
      return Parsed::kRun;
    }
    if (a.empty() || a[0] != '-' || (a == "-" && line.dash_is_operand)) {
      if (line.operand == nullptr) {
        error = "unknown option '" + a + "'";
        return Parsed::kWordRefused;
      }
      if (!line.operand(s, a, error)) return Parsed::kWordRefused;
      continue;
    }
    const std::size_t eq = a.rfind("--", 0) == 0 ? a.find('=') : std::string::npos;
    const std::string name = a.substr(0, eq);
    const OptionSpec<S>* spec = nullptr;
    for (const OptionSpec<S>& o : line.options)
      if (name == o.name) spec = &o;
    const bool help = name == "--help" || name == "-h";
    const bool takes_value = spec != nullptr && *spec->arg;
    if ((spec == nullptr && !help) || (eq != std::string::npos && !takes_value && !line.flag_value_named)) {
      error = "unknown option '" + a + "'";
      return Parsed::kWordRefused;
    }
    if (eq != std::string::npos && !takes_value) {
      error = name + " takes no value";
      return Parsed::kWordRefused;
    }
    if (help) return Parsed::kHelpAsked;
    std::string value;
    if (takes_value) {
      if (eq != std::string::npos) {
        value = a.substr(eq + 1);
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        error = name + " needs " + spec->arg;
        return Parsed::kWordRefused;
      }
    }
    if (!spec->take(s, value, error)) return Parsed::kWordRefused;
  }
  return Parsed::kRun;
}

// Writes a usage (or any answer of --help and --version) to standard output: 0, or 1 when it
// could not be written.
int PrintUsage(const std::string& text);

// Says on standard error what in a command line cannot be used, and where its usage is;
// returns status, the command's exit status for that.
int RefuseCommandLine(const char* command, const std::string& why, int status);

template <class S>
int RefuseCommandLine(const CommandLine<S>& line, const std::string& why, int status) {
  return RefuseCommandLine(line.command, why, status);
}

}  // namespace kvhost
