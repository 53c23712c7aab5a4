// The program: builds the host platform from the environment and runs.
#include <cstdio>
#include <new>

#include "conv/run.h"
#include "lib/error_codes.h"
#include "lib/qvmall10.h"
#include "lib/qvmess.h"
#include "platform/host_process.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  prepare_host_process();
  std::string error;
  std::unique_ptr<PLATFORM> host = make_host_platform(&error);
  if (!host) {
    // Without drives no file can be reached.
    std::fprintf(stderr, "kestravo: %s\n", error.c_str());
    return EXIT_FILE_FAILED;
  }
  set_platform(host.get());
  int code;
  try {
    code = run(argc, argv);
  } catch (const std::bad_alloc&) {
    // Memory the run takes outside the tracked heap ran out.
    show_message(OUT_OF_MEMORY_TEXT);
    code = EXIT_LIBRARY_FATAL;
  }
  platform().exit(code);
}
