#include "lib/file_name.h"

#include <cstring>
#include <string>

#include "lib/path_split.h"
#include "lib/qvmall10.h"
#include "lib/text_utils.h"
#include "platform/dos_names.h"
#include "platform/platform.h"

namespace {

// The split of a path member; after a composition, the completed components.
char path_drive[DRIVE_ROOM];
char path_directory[DIRECTORY_ROOM];
char path_name[NAME_ROOM];
char path_extension[EXTENSION_ROOM];
// The split of a directory member.
char directory_drive[DRIVE_ROOM];
char directory_directory[DIRECTORY_ROOM];
char directory_name[NAME_ROOM];
char directory_extension[EXTENSION_ROOM];
// Where full_path and full_drive write when no buffer is given.
char full_path_area[FULL_PATH_SIZE];

// Full components, each as long as its room allows, always fit a full path.
static_assert((DRIVE_ROOM - 1) + (DIRECTORY_ROOM - 1) + (NAME_ROOM - 1) + (EXTENSION_ROOM - 1) < FULL_PATH_SIZE,
              "the component rooms must fit the full-path area");

// set_path keeps up to FULL_PATH_SIZE characters: one more than a full path
// holds, so that a text too long for one stays recognisable as such.
constexpr uint16_t PATH_COPY_SIZE = FULL_PATH_SIZE + 1;
// Room for reading the current directory of the current drive.
constexpr uint16_t DIRECTORY_COPY_SIZE = 80;

// What set_directory makes of a text: "." for nothing and a trailing
// backslash; blanks are removed from a text the user gave, and kept in one
// the platform reported, where they belong to the host's names.
enum BLANKS { REMOVE_BLANKS, KEEP_BLANKS };
void store_directory(qvSTR* directory, const char* text, BLANKS blanks) {
  directory->assign(text ? text : ".");
  if (blanks == REMOVE_BLANKS) remove_chars(directory->text(), " ");
  if (directory->text()[0] == '\0') directory->assign(".");
  if (!ends_in_character(directory->text(), "\\")) directory->append_char('\\');
}

// The current directory of the current drive as a directory member holds it
// (C:\WORK\), or ".\" when it cannot be read.
void store_current_directory(qvSTR* directory) {
  SCRATCH_BUFFER current(DIRECTORY_COPY_SIZE);
  current.data()[0] = '\0';
  change_directory(current.data());
  store_directory(directory, current.data(), KEEP_BLANKS);
}

// Where the last component of a path text begins, and its length without
// trailing white space. Separators are found by the host's characters.
const char* last_component(const char* text, size_t* length) {
  size_t end = std::strlen(text);
  while (end > 0 && is_white_space(static_cast<unsigned char>(text[end - 1]))) --end;
  size_t separator = find_last_character(text, end, ":\\/");
  size_t begin = separator == std::string::npos ? 0 : separator + 1;
  *length = end - begin;
  return text + begin;
}

// The last dot of a path text that is a character of its own; null when
// there is none.
char* last_dot_of(char* text) {
  size_t dot = find_last_character(text, std::strlen(text), ".");
  return dot == std::string::npos ? nullptr : text + dot;
}

}  // namespace

FILE_NAME::FILE_NAME() {
  directory.assign("");
  extension.assign("");
  path.assign("");
}

FILE_NAME::~FILE_NAME() = default;

bool FILE_NAME::is_path_too_long() const {
  return path.text() && std::strlen(path.text()) >= static_cast<size_t>(FULL_PATH_SIZE);
}

FILE_NAME::COMPOSITION FILE_NAME::compose_components() {
  COMPOSITION result;
  SPLIT_CUTS path_cuts;
  SPLIT_CUTS directory_cuts;
  result.path_flags = split_path(path.text(), path_drive, path_directory, path_name, path_extension, &path_cuts);
  uint16_t directory_flags = split_path(directory.text(), directory_drive, directory_directory, directory_name,
                                        directory_extension, &directory_cuts);

  if (result.path_flags & HAS_DRIVE) {
    result.is_drive_whole = !path_cuts.drive;
  } else if (directory_flags & HAS_DRIVE) {
    copy_into_room(path_drive, DRIVE_ROOM, directory_drive, std::strlen(directory_drive));
    result.is_drive_whole = !directory_cuts.drive;
  } else {
    path_drive[0] = static_cast<char>('a' + current_drive());
    path_drive[1] = ':';
    path_drive[2] = '\0';
  }

  bool is_whole = result.is_drive_whole && !is_path_too_long();
  if (result.path_flags & HAS_DIRECTORY) {
    is_whole = is_whole && !path_cuts.directory;
  } else if (directory_flags & HAS_DIRECTORY) {
    copy_into_room(path_directory, DIRECTORY_ROOM, directory_directory, std::strlen(directory_directory));
    is_whole = is_whole && !directory_cuts.directory && !directory_cuts.text;
  } else {
    qvSTR current;
    store_current_directory(&current);
    split_path(current.text(), nullptr, path_directory, nullptr, nullptr);
  }

  // The name stays the path's own, as split (cut to eight characters as DOS
  // cuts it). The extension is the path's own, else the default one.
  if (!(result.path_flags & HAS_EXTENSION)) {
    const char* default_extension = extension.text() ? extension.text() : "";
    is_whole = is_whole && std::strlen(default_extension) < static_cast<size_t>(EXTENSION_ROOM);
    copy_into_room(path_extension, EXTENSION_ROOM, default_extension, std::strlen(default_extension));
  }
  result.is_path_whole = is_whole;
  return result;
}

char* FILE_NAME::full_path(char* buffer) {
  COMPOSITION composition = compose_components();
  char* result = buffer ? buffer : full_path_area;
  result[0] = '\0';
  if (!composition.is_path_whole) return result;
  std::strcat(result, path_drive);
  std::strcat(result, path_directory);
  std::strcat(result, path_name);
  std::strcat(result, path_extension);
  return result;
}

char* FILE_NAME::full_drive(char* buffer) {
  COMPOSITION composition = compose_components();
  char* result = buffer ? buffer : full_path_area;
  result[0] = '\0';
  if (composition.is_drive_whole) std::strcpy(result, path_drive);
  return result;
}

void FILE_NAME::whole_path(qvSTR* result) {
  COMPOSITION composition = compose_components();
  result->assign("");
  if (!composition.is_path_whole || !path.text()) return;
  size_t name_length;
  const char* name = last_component(path.text(), &name_length);
  const char* default_extension = (composition.path_flags & HAS_EXTENSION) ? "" : path_extension;
  result->append(path_drive);
  result->append(path_directory);
  for (size_t i = 0; i < name_length; ++i) result->append_char(name[i]);
  result->append(default_extension);
}

void FILE_NAME::set_path(const char* text) {
  SCRATCH_BUFFER copy(PATH_COPY_SIZE);
  const char* start = text ? text : "";
  while (is_white_space(static_cast<unsigned char>(*start))) ++start;
  size_t length = std::strlen(start);
  while (length > 0 && is_white_space(static_cast<unsigned char>(start[length - 1]))) --length;
  // A text too long for a full path keeps FULL_PATH_SIZE characters, white
  // space included, so that it stays too long.
  if (length > static_cast<size_t>(FULL_PATH_SIZE)) length = FULL_PATH_SIZE;
  std::memcpy(copy.data(), start, length);
  copy.data()[length] = '\0';
  path.assign(copy.data());

  uint16_t flags = split_path(copy.data(), path_drive, path_directory, path_name, path_extension);
  if (flags & HAS_DRIVE) {
    // On a failed read the area keeps the directory part of the text.
    char letter = static_cast<char>(fold_to_lower(static_cast<unsigned char>(path_drive[0])));
    if (letter >= 'a' && letter <= 'z' && current_directory(letter - 'a' + 1, path_directory))
      store_directory(&directory, path_directory, KEEP_BLANKS);
    else
      set_directory(path_directory);
  } else {
    set_directory_to_current();
  }
}

void FILE_NAME::set_directory(const char* text) { store_directory(&directory, text, REMOVE_BLANKS); }

void FILE_NAME::set_directory_to_current() { store_current_directory(&directory); }

void FILE_NAME::set_default_extension(const char* text) {
  extension.assign(".");
  extension.append(text);
  remove_chars(extension.text(), " ");
  replace_first(extension.text(), "..", ".");
}

void FILE_NAME::replace_extension(const char* text) {
  COMPOSITION composition = compose_components();
  if (is_path_too_long() || !path.text()) return;
  char* last_dot = last_dot_of(path.text());
  if ((composition.path_flags & HAS_EXTENSION) && last_dot)
    last_dot[1] = '\0';
  else
    path.append(".");
  path.append(text);
}

void FILE_NAME::remove_extension() {
  COMPOSITION composition = compose_components();
  if (is_path_too_long() || !path.text()) return;
  char* last_dot = last_dot_of(path.text());
  if ((composition.path_flags & HAS_EXTENSION) && last_dot) *last_dot = '\0';
}

int change_directory(char* text) {
  if (!text) return 0;
  if (text[0] == '\0') return current_directory(0, text);
  FILE_NAME target;
  target.path.assign(text);
  char drive[DRIVE_ROOM];
  target.full_drive(drive);
  if (drive[0] == '\0') return 0;
  if (!select_drive(fold_to_lower(static_cast<unsigned char>(drive[0])) - 'a')) return 0;
  return platform().change_directory(text) ? 1 : 0;
}
