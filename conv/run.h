// The converter's run: checks the command line, shows the help screen,
// names the table and its output files from the one table argument, opens
// them and has the table converted. Returns the exit code to main.
#ifndef KESTRAVO_CONV_RUN_H
#define KESTRAVO_CONV_RUN_H

#include <string>

// Output modes: the definition at the top of the data file, or apart.
constexpr int ONE_FILE_MODE = 1;
constexpr int TWO_FILE_MODE = 2;

// What a command line asks of the run.
struct RUN_OPTIONS {
  // The table argument as typed; it names the outputs too.
  std::string table;
  int mode = ONE_FILE_MODE;
};

// Fills *options from main's arguments. False when the command line cannot
// be run (the help screen is due); *options is then unspecified.
// Comparisons are exact; options count only in second position.
bool read_command_line(int argc, char** argv, RUN_OPTIONS* options);

// The build date ("Mmm dd yyyy") and time ("hh:mm:ss") the help shows.
const char* build_date();
const char* build_time();

// Writes the help screen to the console.
void show_help();

// The conversion the options ask for. Returns EXIT_DONE or
// EXIT_FILE_FAILED (lib/error_codes.h); the library's fatal failures end
// the process with EXIT_LIBRARY_FATAL through the platform.
int run(const RUN_OPTIONS& options);

// The whole program with main's arguments: the command line read, then the
// help screen (EXIT_HELP_SHOWN) or the run.
int run_program(int argc, char** argv);

#endif
