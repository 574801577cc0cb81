// What one "kvhost install" is to do: its command line, the profile and answers it plays, the
// drives it is for and where its exits run.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/profile.h"
#include "record/secret.h"

namespace kvhost {

// The exit statuses of kvhost install.
constexpr int kCompleted = 0, kCancelled = 1, kFailed = 2, kUnusable = 3;

// The command line of kvhost install. Every path in it is absolute once parsed, taken
// relative to the folder the user is in.
struct Options {
  std::string profile;  // "" for the demo
  std::string answers_dir;
  std::vector<std::pair<std::string, std::string>> answers_files;  // exit, file ("-": standard input)
  std::string log_dir;
  bool check = false;
  bool direct = false;   // the exits on the real drives, as the original installer ran them
  bool no_wait = false;  // a drive another installation holds is refused, not waited for
  bool json = false;
  std::string ui;     // --ui: "gui", "tui", or "" for the default
  bool help = false;  // --help: the usage, nothing else
};

struct Plan {
  Profile profile;
  bool demo = false;
  bool unattended = false;                     // every dialog exit has answers
  // What the exits show their windows with: "gui", "tui", or "" for what OS2_PM says (the
  // answers then played headless). --ui chooses; without it, an installation that a person
  // answers takes windows when a display is there and OS2_PM is not set.
  std::string ui;
  std::map<std::string, std::string> answers;  // exit -> where its answers come from, as a person reads it
  // exit -> its answers, read once; cleared once they are handed to the exit (RunExit), since
  // kvsecu's hold the security code.
  std::map<std::string, SecretText> answer_text;
  std::map<std::string, std::vector<std::string>> answer_lines;  // exit -> its lines, the code masked
  std::vector<std::string> warnings;           // said at the start and again in the summary
  std::map<char, std::string> drives;          // the installation's drives: letter -> folder
  std::string root;                            // OS2_ROOT of the exits: links to the drives (the demo: its drives)
  std::string view_dir;                        // the exits' private view of the drives (OS2_VIEW), "" for none
  std::string log_dir;                         // where the exits run: trace file, transcripts
  bool transient_log = false;                  // log_dir is a dry run's own, removed when it ends
  std::string demo_dir;                        // the demo's folder (drives/ and log/), "" otherwise
};

// Reads the command line (the words after "install"). False with error set for a word it
// cannot use.
bool ParseOptions(const std::vector<std::string>& args, Options& o, std::string& error);

// The usage of kvhost install: its synopsis and one line per option.
std::string InstallUsage();

// The plan's profile and answers; false (error set) when either cannot be used. Each answers
// file is read here, once.
bool LoadPlan(const Options& o, Plan& plan, std::string& error);

// The drives the installation is for (letter -> host folder) and the log folder: a fresh demo
// tree for the demo, else the profile's root and drives (OS2_ROOT when it names neither).
bool FindDrives(const Options& o, Plan& plan, std::string& error);

// Makes the log folder dir (0700, with the folders above it that are missing), or accepts the
// one there when it is the user's own and neither group nor others may write it. False with
// error naming the folder, its owner or its mode otherwise.
bool PrivateLogFolder(const std::string& dir, std::string& error);

// A host path below the drives the exits see (their root of links, the view's upper folders) as
// the path below the installation's own drive, for a person to find it.
std::string RealPath(const Plan& plan, const std::string& host);

}  // namespace kvhost
