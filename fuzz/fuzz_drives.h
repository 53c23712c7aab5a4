// Virtual drives for the fuzz targets, made once per process: drive C with
// C:\WORK current. Nothing a fuzzer calls may end the program, so the
// platform's exit here stops the fuzzer (with the console so far) and
// libFuzzer keeps the input as a finding.
#ifndef KESTRAVO_FUZZ_FUZZ_DRIVES_H
#define KESTRAVO_FUZZ_FUZZ_DRIVES_H

#include <cstdio>
#include <cstdlib>

#include "platform/virtual_drives.h"

class FUZZ_DRIVES : public VIRTUAL_DRIVES {
 public:
  FUZZ_DRIVES() { add_drive('C', "WORK"); }

  [[noreturn]] void exit(int code) override {
    std::fprintf(stderr, "\nThe program ended itself with exit code %d. Console:\n", code);
    std::fwrite(console().data(), 1, console().size(), stderr);
    std::fputc('\n', stderr);
    std::abort();
  }
};

// Aborts with the reason, so that libFuzzer reports the input.
[[noreturn]] inline void fuzz_failure(const char* reason) {
  std::fprintf(stderr, "\nFuzz check failed: %s\n", reason);
  std::abort();
}

#endif
