// The host platform on POSIX systems: DOS drives mapped onto host
// directories by the drive table.
#include <cstdlib>

#include "platform/platform.h"

std::unique_ptr<PLATFORM> make_host_platform(std::string* error) {
  const char* setting = std::getenv("KESTRAVO_DRIVES");
  if (!setting) return make_default_host_platform();
  DRIVE_TABLE drives;
  std::string reason;
  if (!DRIVE_TABLE::from_setting(setting, &drives, &reason)) {
    *error = "KESTRAVO_DRIVES: " + reason;
    return nullptr;
  }
  return std::make_unique<PLATFORM>(std::move(drives));
}

std::unique_ptr<PLATFORM> make_default_host_platform() {
  return std::make_unique<PLATFORM>(DRIVE_TABLE::host_default());
}
