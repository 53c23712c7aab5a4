// The steps of a POSIX output's open and commit where a test may step in:
// change the files between a check and the call that relies on it, or make
// the host's call fail. Only the tests define output_step (a weak symbol),
// so the program itself calls nothing there.
#ifndef KESTRAVO_PLATFORM_POSIX_OUTPUT_STEPS_H
#define KESTRAVO_PLATFORM_POSIX_OUTPUT_STEPS_H

#include <string>

enum class OUTPUT_STEP {
  TARGET_FOUND,        // the links are followed; the open is to reach what they lead to
  IN_PLACE_EXAMINED,   // an earlier file to be written in place is examined; it is to be opened
  CREATING_TEMPORARY,  // a temporary file is to be created, at the path
  LINKING_EARLIER,     // the commit is to keep the earlier file by a second link, at the path
  MOVING_EARLIER,      // the commit is to move the earlier file to the path, replacing nothing
  TAKING_NAME,         // the commit is to rename the temporary file over the path
};

// Called at each step with the path the step is about. 0 to go on. An
// error number instead makes the step's call fail with it: for
// LINKING_EARLIER, as a volume without hard links fails it (EPERM); for
// MOVING_EARLIER, the rename that never replaces, as a file system without
// it refuses it (EINVAL), so that the move goes the other way; for
// TAKING_NAME, the rename.
int output_step(OUTPUT_STEP step, const std::string& path) __attribute__((weak));

#endif
