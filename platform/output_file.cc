#include "platform/output_file.h"

#include <cstring>

namespace {

// The longest name a directory entry may have.
constexpr size_t NAME_ROOM = 255;
// Random characters in a temporary name. One case only: a host may match
// names without case.
constexpr size_t RANDOM_CHARACTERS = 6;
constexpr char ALPHABET[] = "abcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace

OUTPUT_FILE::OUTPUT_FILE(std::unique_ptr<STREAM> stream, std::string final_path, std::string temporary_path,
                         int slot)
    : stream_(std::move(stream)),
      final_path_(std::move(final_path)),
      temporary_path_(std::move(temporary_path)),
      slot_(slot) {}

std::string unfinished_path(const std::string& directory, std::string name, uint64_t seed) {
  size_t added = std::strlen(UNFINISHED_MARK) + RANDOM_CHARACTERS + std::strlen(UNFINISHED_SUFFIX);
  if (name.size() + added > NAME_ROOM) name.resize(NAME_ROOM - added);
  std::string path = directory + name + UNFINISHED_MARK + std::string(RANDOM_CHARACTERS, ALPHABET[0]) + UNFINISHED_SUFFIX;
  renew_unfinished_path(&path, seed);
  return path;
}

void renew_unfinished_path(std::string* path, uint64_t seed) {
  size_t at = path->size() - std::strlen(UNFINISHED_SUFFIX) - RANDOM_CHARACTERS;
  uint64_t state = seed | 1;  // xorshift never leaves 0
  for (size_t i = 0; i < RANDOM_CHARACTERS; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    (*path)[at + i] = ALPHABET[state % (sizeof ALPHABET - 1)];
  }
}
