// The program: builds the host platform from the environment and runs.
#include <cstdio>

#include "conv/run.h"
#include "lib/error_codes.h"
#include "lib/qvmall10.h"
#include "platform/host_process.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  prepare_host_process();
  // From here on, memory that runs out ends the run with its message.
  end_program_when_memory_runs_out();
  std::string error;
  std::unique_ptr<PLATFORM> host = make_host_platform(&error);
  if (!host) {
    // Without drives no file can be reached.
    std::fprintf(stderr, "kestravo: %s\n", error.c_str());
    return EXIT_FILE_FAILED;
  }
  set_platform(host.get());
  platform().exit(run_program(argc, argv));
}
