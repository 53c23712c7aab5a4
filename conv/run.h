// The converter's run: checks the command line, shows the help screen,
// names the table and its output files from the one table argument, opens
// them and has the table converted. Returns the exit code to main.
#ifndef KESTRAVO_CONV_RUN_H
#define KESTRAVO_CONV_RUN_H

// Output modes: the definition at the top of the data file, or apart.
constexpr int ONE_FILE_MODE = 1;
constexpr int TWO_FILE_MODE = 2;

// True when the command line can be run; *mode is then the output mode.
// Comparisons are exact; options count only in second position.
bool check_command_line(int argc, char** argv, int* mode);

// The build date ("Mmm dd yyyy") and time ("hh:mm:ss") the help shows.
const char* build_date();
const char* build_time();

// Writes the help screen to the console.
void show_help();

// The whole run with main's arguments. Returns EXIT_DONE, EXIT_HELP_SHOWN
// or EXIT_FILE_FAILED (lib/error_codes.h); the library's fatal failures end
// the process with EXIT_LIBRARY_FATAL through the platform.
int run(int argc, char** argv);

#endif
