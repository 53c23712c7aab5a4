/*
 * Reads the arguments of main into TREE_OPTIONS and tells which action they ask for.
 * read_tree_command_line walks them once, left to right: option_name splits off an attached value,
 * option_value supplies that value or consumes the next argument, and read_value checks and stores
 * it. The first error, --help or --version ends the walk, so later arguments are not looked at.
 */
#include "tree/tree_command_line.h"

#include <cstring>

#include "conv/run.h"
#include "platform/host_workers.h"

// The exit statuses listed here repeat the TREE_EXIT constants, so a change to one needs the
// other.
const char* const TREE_HELP =
    "Usage: kestravo-tree [OPTION]... SOURCE TARGET\n"
    "Convert every dBASE table under SOURCE (every file whose name ends in .dbf,\n"
    "in any case) into plain text under TARGET, in the same relative folders,\n"
    "as kestravo converts each one. SOURCE is only read.\n"
    "\n"
    "  -1, --one-file     the definition at the top of the data text (default)\n"
    "  -2, --two-files    the definition in a .def text of its own\n"
    "  -j, --jobs=N       convert N tables side by side (default: one per processor)\n"
    "  -r, --report=FILE  write one line per table to FILE (tab-separated)\n"
    "  -q, --quiet        no progress line and no summary\n"
    "      --help         display this help and exit\n"
    "      --version      output version information and exit\n"
    "\n"
    "Exit status: 0 every table converted whole; 1 some tables short, none\n"
    "refused; 2 a bad command line; 3 a table refused or failed, or the walk,\n"
    "SOURCE or TARGET failed; 12 memory ran out; 128+N signal N ended it.\n";

std::string tree_version() { return "kestravo-tree 1.1\n"; }

namespace {

// A decimal count of workers, 1 to MOST_WORKERS.
bool read_jobs(const char* text, int* jobs) {
  if (!*text) return false;
  long value = 0;
  for (const char* at = text; *at; ++at) {
    if (*at < '0' || *at > '9') return false;
    value = value * 10 + (*at - '0');
    // Checked after each digit, so a long run of digits stops here before it can overflow value.
    // Leading zeros pass: "004" is 4.
    if (value > MOST_WORKERS) return false;
  }
  // Zero is refused because a count of 0 in TREE_OPTIONS already means one per processor, which is
  // asked by leaving the option out.
  if (value < 1) return false;
  *jobs = static_cast<int>(value);
  return true;
}

// The value of an option that takes one: after '=' of a long option, the
// rest of a short one, or the next argument. Null when there is none.
const char* option_value(int argc, char** argv, int* index, const char* attached) {
  // An attached value counts even when empty: "--jobs=" does not take the next argument.
  if (attached) return attached;
  if (*index + 1 >= argc) return nullptr;
  // Moves the caller's loop index too, so the value is not read again as an operand. The next
  // argument is taken whatever it looks like: "-r -q" names a report "-q".
  return argv[++*index];
}

// The option an argument names ("--jobs" of "--jobs=4", "-j" of "-j4"),
// and in *attached the value given with it, or null.
std::string option_name(const char* argument, const char** attached) {
  // *attached is written only when a value is found, so the caller sets it to null first. It
  // points into the argument, not into a copy. Short options cannot be joined: "-qr" gives "-q"
  // with the value "r", which the caller refuses.
  std::string name = argument;
  if (name.compare(0, 2, "--") == 0) {
    size_t equals = name.find('=');
    if (equals != std::string::npos) {
      *attached = argument + equals + 1;
      name.resize(equals);
    }
  } else if (name.size() > 2) {
    *attached = argument + 2;
    name.resize(2);
  }
  return name;
}

// Takes the value of -j or -r (null: none was given); false with the
// reason when it is none or a bad one.
bool read_value(const std::string& name, const char* value, TREE_OPTIONS* options, std::string* reason) {
  if (!value) {
    *reason = "option '" + name + "' needs a value";
    return false;
  }
  if (name == "-r" || name == "--report") {
    // An empty name cannot be let through, since an empty report in TREE_OPTIONS means that none
    // is asked.
    if (!*value) *reason = "the report needs a file name";
    options->report = value;
    return *value != '\0';
  }
  if (read_jobs(value, &options->jobs)) return true;
  *reason = std::string("invalid number of jobs '") + value + "' (1 to " + std::to_string(MOST_WORKERS) + ")";
  return false;
}

}  // namespace

TREE_COMMAND read_tree_command_line(int argc, char** argv, TREE_OPTIONS* options, std::string* reason) {
  *options = TREE_OPTIONS();
  std::string operands[2];
  int operand_count = 0;
  bool options_end = false;
  for (int index = 1; index < argc; ++index) {
    const char* argument = argv[index];
    // A lone "-" and an empty argument are operands, as is everything after "--".
    if (options_end || argument[0] != '-' || argument[1] == '\0') {
      if (operand_count == 2) {
        *reason = std::string("extra operand '") + argument + "'";
        return TREE_COMMAND::BAD;
      }
      operands[operand_count++] = argument;
      continue;
    }
    const char* attached = nullptr;
    const std::string name = option_name(argument, &attached);
    const bool takes_value = name == "-j" || name == "--jobs" || name == "-r" || name == "--report";
    // Tested before the name is known to exist, so an unknown "--x=1" gets this reason too.
    if (attached && !takes_value) {
      *reason = "option '" + name + "' takes no value";
      return TREE_COMMAND::BAD;
    }
    if (name == "--") {
      options_end = true;
    } else if (name == "--help") {
      return TREE_COMMAND::HELP;
    } else if (name == "--version") {
      return TREE_COMMAND::VERSION;
    } else if (name == "-1" || name == "--one-file") {
      // Each mode option overwrites the one before, so the last of -1 and -2 wins.
      options->mode = ONE_FILE_MODE;
    } else if (name == "-2" || name == "--two-files") {
      options->mode = TWO_FILE_MODE;
    } else if (name == "-q" || name == "--quiet") {
      options->is_quiet = true;
    } else if (!takes_value) {
      *reason = std::string("unknown option '") + argument + "'";
      // Past this test the name can only be one of those that take a value.
      return TREE_COMMAND::BAD;
    } else if (!read_value(name, option_value(argc, argv, &index, attached), options, reason)) {
      return TREE_COMMAND::BAD;
    }
  }
  // Reached only when the walk ends without an early return, so --help and --version need no
  // operands.
  if (operand_count < 2) {
    *reason = operand_count == 0 ? "missing SOURCE and TARGET" : "missing TARGET after SOURCE";
    return TREE_COMMAND::BAD;
  }
  options->source = operands[0];
  options->target = operands[1];
  return TREE_COMMAND::RUN;
}
