// The steps of a POSIX output's open and commit where a test may step in:
// change the files between a check and the call that relies on it, or make
// the host's call fail. Only the tests define output_step (a weak symbol),
// so the program itself calls nothing there.
#ifndef KESTRAVO_PLATFORM_POSIX_OUTPUT_STEPS_H
#define KESTRAVO_PLATFORM_POSIX_OUTPUT_STEPS_H

#include <string>

enum class OUTPUT_STEP {
  TARGET_FOUND,       // the links are followed; the open is to reach what they lead to
  IN_PLACE_EXAMINED,  // an earlier file to be written in place is examined; it is to be opened
  LINKING_EARLIER,    // the commit is to keep the earlier file by a second link, at the path
};

// Called at each step with the path the step is about. 0 to go on; for
// LINKING_EARLIER, an error number instead makes the link fail with it, as
// a volume without hard links fails it (EPERM).
int output_step(OUTPUT_STEP step, const std::string& path) __attribute__((weak));

#endif
