// What one "kvhost install" is to do: its command line, the profile and answers it plays, the
// drives it is for and where its exits run.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "host/profile.h"

namespace kvhost {

// The exit statuses of kvhost install.
constexpr int kCompleted = 0, kCancelled = 1, kFailed = 2, kUnusable = 3;

struct Options {
  std::string profile;  // "" for the demo
  std::string answers_dir;
  std::string log_dir;
  bool check = false;
};

struct Plan {
  Profile profile;
  bool demo = false;
  bool unattended = false;                     // every dialog exit has answers
  std::map<std::string, std::string> answers;  // exit -> answers file
  std::map<std::string, std::vector<std::string>> answer_lines;  // exit -> its lines, read once
  std::map<char, std::string> drives;          // the installation's drives: letter -> folder
  std::map<char, std::string> run_drives;      // what the exits see (the private copies of a dry run)
  std::string check_dir;                       // the dry run's copies, "" otherwise
  std::string root;                            // OS2_ROOT of the exits
  std::string log_dir;                         // where the exits run: trace file, transcripts
};

// Reads the command line (the words after "install"). False with error set for a word it
// cannot use.
bool ParseOptions(const std::vector<std::string>& args, Options& o, std::string& error);

// The plan's profile and answers; false (error set) when either cannot be used.
bool LoadPlan(const Options& o, Plan& plan, std::string& error);

// The drives the installation is for (letter -> host folder) and the log folder: a fresh demo
// tree for the demo, else the profile's root and drives (OS2_ROOT when it names neither).
bool FindDrives(const Options& o, Plan& plan, std::string& error);

}  // namespace kvhost
