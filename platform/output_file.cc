/*
 * Builds and redraws temporary names, and gives a group of outputs their final names together or
 * undoes the attempt. The commit closes the streams before it touches a name, then keeps and
 * renames in list order, and ends in an undo or a finishing pass. Both passes run while the record
 * is held; a failed close returns before the hold.
 */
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
  // The additions take 21 + 6 + 4 = 31 bytes, so a name longer than 224 is cut to 224.
  if (name.size() + added > NAME_ROOM) name.resize(NAME_ROOM - added);
  std::string path = directory + name + UNFINISHED_MARK + std::string(RANDOM_CHARACTERS, ALPHABET[0]) + UNFINISHED_SUFFIX;
  renew_unfinished_path(&path, seed);
  return path;
}

void renew_unfinished_path(std::string* path, uint64_t seed) {
  // Counted from the end, so the directory and a cut name don't matter.
  size_t at = path->size() - std::strlen(UNFINISHED_SUFFIX) - RANDOM_CHARACTERS;
  uint64_t state = seed | 1;  // xorshift never leaves 0
  for (size_t i = 0; i < RANDOM_CHARACTERS; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    (*path)[at + i] = ALPHABET[state % (sizeof ALPHABET - 1)];
  }
}

OUTPUT_FILE* commit_outputs(std::initializer_list<OUTPUT_FILE*> outputs) {
  for (OUTPUT_FILE* output : outputs)
    if (output && !output->is_committed_ && !output->stream_->close()) return output;
  const OUTPUT_FILE* last = nullptr;
  for (OUTPUT_FILE* output : outputs)
    if (output && output->takes_name()) last = output;
  OUTPUT_FILE::hold_record();
  OUTPUT_FILE* failed = nullptr;
  const auto* at = outputs.begin();
  for (; at != outputs.end(); ++at) {
    OUTPUT_FILE* output = *at;
    if (!output || !output->takes_name()) continue;
    // Clears what an earlier failed commit may have left, since the last output skips
    // keep_earlier.
    output->kept_as_ = OUTPUT_FILE::KEPT_AS::NOTHING;
    if ((output != last && !output->keep_earlier()) || !output->take_final_name()) {
      failed = output;
      break;
    }
  }
  if (failed) {
    failed->put_back_earlier(false);
    // `at` still points to the failed output, so stepping back first leaves it out: with {A, null,
    // B} and B failing, only A is undone here.
    while (at != outputs.begin()) {
      --at;
      if (*at && (*at)->takes_name()) (*at)->put_back_earlier(true);
    }
  } else {
    for (OUTPUT_FILE* output : outputs) {
      if (!output) continue;
      // Must come before is_committed_ is set, which turns takes_name() false.
      if (output->takes_name()) output->finish_commit();
      output->is_committed_ = true;
    }
  }
  OUTPUT_FILE::release_record();
  return failed;
}
