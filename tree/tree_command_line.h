// The command line of kestravo-tree: its options read into TREE_OPTIONS,
// its help and version texts, and its exit codes, named once.
#ifndef KESTRAVO_TREE_TREE_COMMAND_LINE_H
#define KESTRAVO_TREE_TREE_COMMAND_LINE_H

#include <string>

#include "conv/run.h"

// Exit codes of kestravo-tree; memory that runs out ends it with
// EXIT_LIBRARY_FATAL (12), a signal N with 128 + N.
constexpr int TREE_EXIT_CONVERTED = 0;  // every table converted whole
constexpr int TREE_EXIT_SHORT = 1;      // some tables short, none refused
constexpr int TREE_EXIT_USAGE = 2;      // a bad command line
constexpr int TREE_EXIT_FAILED = 3;     // a table refused or failed, or the walk, SOURCE or TARGET

// What the command line asks.
struct TREE_OPTIONS {
  int mode = ONE_FILE_MODE;  // or TWO_FILE_MODE
  int jobs = 0;        // workers; 0: one per processor
  std::string report;  // the report's path; empty: none
  bool is_quiet = false;
  std::string source;
  std::string target;
};

enum class TREE_COMMAND { RUN, HELP, VERSION, BAD };

// Reads main's arguments into *options. BAD with the reason in *reason.
TREE_COMMAND read_tree_command_line(int argc, char** argv, TREE_OPTIONS* options, std::string* reason);

// The texts of --help and --version, for standard output.
extern const char* const TREE_HELP;
std::string tree_version();

#endif
