#include "lib/path_split.h"

#include <cstring>
#include <string>

#include "lib/qvmall10.h"
#include "lib/text_utils.h"
#include "platform/dos_names.h"
#include "platform/platform.h"

namespace {

void clear(char* area) {
  if (area) area[0] = '\0';
}

// Delivers a name or an extension into its area, cut as DOS cuts it but
// never inside a UTF-8 character. Returns whether it had to be cut.
bool copy_name_into_room(char* area, int room, const char* text, size_t length) {
  size_t kept = short_name_cut(text, length, static_cast<size_t>(room - 1));
  copy_into_room(area, room, text, kept);
  return kept < length;
}

// A dot after one of these never opens an extension ("..", "c:.", "\.").
bool is_before_plain_dot(char c) { return c == ':' || c == '\\' || c == '.'; }

// Copies at most SPLIT_TEXT_LIMIT characters of path into text, strips
// white space from both ends and turns every slash into a backslash.
// Returns whether the path was longer than the limit. Each search of the
// work copy goes by the characters of the host's names, so that the trail
// byte of a double-byte character is never taken for a slash, a backslash,
// a colon or a dot.
bool take_work_copy(const char* path, char* text) {
  size_t copied = 0;
  while (copied < static_cast<size_t>(SPLIT_TEXT_LIMIT) && path[copied] != '\0') {
    text[copied] = path[copied];
    ++copied;
  }
  text[copied] = '\0';
  trim_text(text);
  size_t end = std::strlen(text);
  for (size_t i = 0; i < end; i += character_length_at(text + i, end - i))
    if (text[i] == '/') text[i] = '\\';
  return path[copied] != '\0';
}

// Where the extension of the first `end` bytes of text opens: the last dot
// after the last backslash that is neither the first character nor one
// after a colon, a backslash or a dot. 0 when there is none, so that a dot
// that opens the text opens no extension either.
size_t extension_begin_of(const char* text, size_t end) {
  size_t extension_begin = 0;
  bool follows_colon_backslash_or_dot = false;
  for (size_t i = 0; i < end; i += character_length_at(text + i, end - i)) {
    if (text[i] == '\\') extension_begin = 0;
    else if (text[i] == '.' && !follows_colon_backslash_or_dot) extension_begin = i;
    follows_colon_backslash_or_dot = is_before_plain_dot(text[i]);
  }
  return extension_begin;
}

}  // namespace

uint16_t split_path(const char* path, char* drive, char* directory, char* name, char* extension) {
  return split_path(path, drive, directory, name, extension, nullptr);
}

// Takes the components from the end of the work copy towards its start:
// the extension, the name, the directory, and the drive. `end` is where
// what is left of the work copy ends.
uint16_t split_path(const char* path, char* drive, char* directory, char* name, char* extension,
                    SPLIT_CUTS* cuts) {
  SCRATCH_BUFFER work_copy(SPLIT_BUFFER_SIZE);
  clear(drive);
  clear(directory);
  clear(name);
  clear(extension);
  SPLIT_CUTS found_cuts;
  if (cuts) *cuts = found_cuts;
  if (!path) return 0;

  char* text = work_copy.data();
  found_cuts.text = take_work_copy(path, text);
  size_t end = std::strlen(text);
  uint16_t flags = 0;
  if (find_first_character(text, end, "*?") != std::string::npos) flags |= HAS_WILDCARDS;

  size_t extension_begin = extension_begin_of(text, end);
  if (extension_begin > 0) {
    flags |= HAS_EXTENSION;
    found_cuts.extension =
        copy_name_into_room(extension, EXTENSION_ROOM, text + extension_begin, end - extension_begin);
    end = extension_begin;
  }

  size_t last_separator = find_last_character(text, end, ":\\");
  size_t name_begin = last_separator == std::string::npos ? 0 : last_separator + 1;
  flags |= HAS_NAME;
  found_cuts.name = copy_name_into_room(name, NAME_ROOM, text + name_begin, end - name_begin);
  end = name_begin;

  size_t colon = find_first_character(text, end, ":");
  size_t directory_begin = colon == std::string::npos ? 0 : colon + 1;
  if (end > directory_begin) {
    flags |= HAS_DIRECTORY;
    found_cuts.directory = copy_into_room(directory, DIRECTORY_ROOM, text + directory_begin, end - directory_begin);
    end = directory_begin;
  }

  if (end > 0) {
    flags |= HAS_DRIVE;
    found_cuts.drive = copy_into_room(drive, DRIVE_ROOM, text, end);
  }

  if (cuts) *cuts = found_cuts;
  return flags;
}

int16_t current_drive() { return static_cast<int16_t>(platform().current_drive()); }

int current_directory(int drive, char* buffer) {
  if (!buffer) return 0;
  if (drive == 0) drive = current_drive() + 1;
  // "C:\" and the platform's text, composed apart: the buffer stays as it
  // was on failure.
  char text[CURRENT_DIRECTORY_ROOM];
  const size_t prefix_length = 3;
  text[0] = static_cast<char>('A' + drive - 1);
  text[1] = ':';
  text[2] = '\\';
  if (!platform().drive_directory(drive - 1, text + prefix_length, sizeof text - prefix_length)) return 0;
  std::memcpy(buffer, text, std::strlen(text) + 1);
  return 1;
}

int select_drive(int drive) {
  platform().select_drive(drive);
  return platform().current_drive() == drive ? 1 : 0;
}
