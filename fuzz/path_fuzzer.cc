// Fuzzes the path splitter and the full and whole paths FILE_NAME composes,
// on arbitrary texts. Every output area is followed by canary bytes and starts
// filled with a non-zero byte, so a result that is not terminated inside its
// room, or a write past it, fails the check; every text sits in a heap block
// of its exact size, so a read past its terminator is caught by ASan.
//
// Input: a first byte of switches, then texts separated by zero bytes.
// Switch bit 0 chooses FILE_NAME (set) or split_path (clear); the other bits
// leave outputs out or arguments null.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_drives.h"
#include "lib/file_name.h"
#include "lib/path_split.h"

namespace {

constexpr size_t CANARY_SIZE = 16;
constexpr unsigned char CANARY = 0xA5;
constexpr size_t TEXT_COUNT = 4;

// Current directories near and past the 65 characters a directory area
// holds: D's fits (C:\ and 62 characters), E's does not.
const std::string NEAR_LIMIT_DIRECTORY = "LONGNAME\\" + std::string(53, 'N');
const std::string PAST_LIMIT_DIRECTORY = "LONGNAME\\" + std::string(70, 'P');

// An output area of `room` bytes followed by canary bytes, all preset.
class OUTPUT_AREA {
 public:
  explicit OUTPUT_AREA(size_t room) : room_(room), bytes_(new char[room + CANARY_SIZE]) {
    std::memset(bytes_.get(), CANARY, room + CANARY_SIZE);
  }
  char* data() { return bytes_.get(); }
  const char* data() const { return bytes_.get(); }
  // Checks the canary, then that the text ends inside the room.
  size_t checked_length(const char* what) const {
    for (size_t i = room_; i < room_ + CANARY_SIZE; ++i)
      if (static_cast<unsigned char>(bytes_[i]) != CANARY) fuzz_failure(what);
    const void* end = std::memchr(bytes_.get(), 0, room_);
    if (!end) fuzz_failure(what);
    return static_cast<size_t>(static_cast<const char*>(end) - bytes_.get());
  }

 private:
  size_t room_;
  std::unique_ptr<char[]> bytes_;
};

// A text in a heap block of its exact size.
std::unique_ptr<char[]> exact_copy(const std::string& text) {
  std::unique_ptr<char[]> copy(new char[text.size() + 1]);
  std::memcpy(copy.get(), text.c_str(), text.size() + 1);
  return copy;
}

FUZZ_DRIVES& fuzz_platform() {
  static FUZZ_DRIVES* instance = [] {
    static FUZZ_DRIVES made;
    made.add_drive('D', NEAR_LIMIT_DIRECTORY.c_str());
    made.add_drive('E', PAST_LIMIT_DIRECTORY.c_str());
    made.make_current('C');
    return &made;
  }();
  return *instance;
}

// change_directory may move the current drive and directories: put them back
// so that every input runs from the same place.
void restore_directories() {
  FUZZ_DRIVES& fuzz_drives = fuzz_platform();
  fuzz_drives.make_current('C');
  fuzz_drives.drives().change_directory("C:\\WORK");
  fuzz_drives.drives().change_directory(("D:\\" + NEAR_LIMIT_DIRECTORY).c_str());
  fuzz_drives.drives().change_directory(("E:\\" + PAST_LIMIT_DIRECTORY).c_str());
}

void fuzz_split_path(uint8_t switches, const std::string& text) {
  std::unique_ptr<char[]> path = exact_copy(text);
  OUTPUT_AREA drive(DRIVE_ROOM), directory(DIRECTORY_ROOM), name(NAME_ROOM), extension(EXTENSION_ROOM);
  bool wants_drive = !(switches & 2), wants_directory = !(switches & 4);
  bool wants_name = !(switches & 8), wants_extension = !(switches & 16);
  uint16_t flags = split_path(path.get(), wants_drive ? drive.data() : nullptr,
                              wants_directory ? directory.data() : nullptr, wants_name ? name.data() : nullptr,
                              wants_extension ? extension.data() : nullptr);

  if (std::strcmp(path.get(), text.c_str()) != 0) fuzz_failure("split_path changed its text");
  if (!(flags & HAS_NAME) || flags > 31) fuzz_failure("split_path flags");
  if ((flags & HAS_WILDCARDS) && text.find_first_of("*?") == std::string::npos)
    fuzz_failure("split_path saw wildcards that are not there");
  struct {
    bool is_wanted;
    const OUTPUT_AREA& area;
    uint16_t flag;
    const char* what;
  } outputs[] = {
      {wants_drive, drive, HAS_DRIVE, "split_path drive area"},
      {wants_directory, directory, HAS_DIRECTORY, "split_path directory area"},
      {wants_name, name, 0, "split_path name area"},
      {wants_extension, extension, HAS_EXTENSION, "split_path extension area"},
  };
  for (const auto& output : outputs) {
    if (!output.is_wanted) continue;
    size_t length = output.area.checked_length(output.what);
    if (output.flag != 0 && (length > 0) != ((flags & output.flag) != 0)) fuzz_failure(output.what);
    if (std::memchr(output.area.data(), '/', length)) fuzz_failure(output.what);
  }
}

void fuzz_file_name(uint8_t switches, const std::vector<std::string>& texts) {
  std::unique_ptr<char[]> path = exact_copy(texts[0]);
  std::unique_ptr<char[]> default_extension = exact_copy(texts[1]);
  std::unique_ptr<char[]> new_extension = exact_copy(texts[2]);
  std::unique_ptr<char[]> directory = exact_copy(texts[3]);
  {
    FILE_NAME name;
    if (switches & 2) name.set_default_extension((switches & 4) ? nullptr : default_extension.get());
    name.set_path(path.get());
    if (switches & 8) name.set_directory((switches & 16) ? nullptr : directory.get());
    if (switches & 32) name.replace_extension((switches & 4) ? nullptr : new_extension.get());
    if (switches & 64) name.remove_extension();

    OUTPUT_AREA full(FULL_PATH_SIZE);
    if (name.full_path(full.data()) != full.data()) fuzz_failure("full_path did not answer in its buffer");
    full.checked_length("full_path buffer");
    qvSTR whole;
    name.whole_path(&whole);
    // Of any length, the whole path is there exactly when the full path is.
    if (!whole.text() || (whole.text()[0] == '\0') != (full.data()[0] == '\0')) fuzz_failure("whole_path");
    if (std::memchr(name.full_path(), 0, FULL_PATH_SIZE) == nullptr) fuzz_failure("full_path area");
    OUTPUT_AREA drive(3);
    name.full_drive(drive.data());
    drive.checked_length("full_drive buffer");
  }
  if (switches & 128) {
    // An empty text receives the current directory: give it the room it needs.
    OUTPUT_AREA text(CURRENT_DIRECTORY_ROOM);
    std::strncpy(text.data(), texts[3].c_str(), CURRENT_DIRECTORY_ROOM - 1);
    text.data()[CURRENT_DIRECTORY_ROOM - 1] = '\0';
    change_directory(text.data());
    text.checked_length("change_directory text");
    restore_directories();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_platform();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint8_t switches = data[0];
  std::vector<std::string> texts;
  const char* next = reinterpret_cast<const char*>(data + 1);
  const char* end = reinterpret_cast<const char*>(data + size);
  while (texts.size() < TEXT_COUNT) {
    const char* stop = static_cast<const char*>(std::memchr(next, 0, static_cast<size_t>(end - next)));
    texts.emplace_back(next, stop ? stop : end);
    next = stop ? stop + 1 : end;
  }
  if (switches & 1) fuzz_file_name(switches, texts);
  else fuzz_split_path(switches, texts[0]);
  return 0;
}
