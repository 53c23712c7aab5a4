#include "platform/guarded_heap.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t GUARD_SIZE = 16;
constexpr unsigned char GUARD_BYTE = 0xA5;

}  // namespace

// Laid out in front of every block: the header, then the front guard, then
// the caller's bytes, then the back guard. The header holds no link to
// other blocks, so a damaged block never leads the walk astray.
struct alignas(std::max_align_t) GUARDED_HEAP::HEADER {
  size_t size;
  uintptr_t check;  // the address and size, scrambled: a damaged header shows
  unsigned char front_guard[GUARD_SIZE];

  unsigned char* user() { return reinterpret_cast<unsigned char*>(this + 1); }
  unsigned char* back_guard() { return user() + size; }
  uintptr_t expected_check() const { return reinterpret_cast<uintptr_t>(this) ^ 0x5A5A5A5Au ^ size; }

  // The check comes first: a damaged size is never used to find the back
  // guard.
  bool is_intact() {
    if (check != expected_check()) return false;
    for (size_t i = 0; i < GUARD_SIZE; ++i)
      if (front_guard[i] != GUARD_BYTE || back_guard()[i] != GUARD_BYTE) return false;
    return true;
  }
  void seal() {
    check = expected_check();
    std::memset(front_guard, GUARD_BYTE, GUARD_SIZE);
    std::memset(back_guard(), GUARD_BYTE, GUARD_SIZE);
  }
};

GUARDED_HEAP::~GUARDED_HEAP() {
  for (HEADER* header : live_) std::free(header);
}

// Where the header of a block would stand; only a recorded one is read.
GUARDED_HEAP::HEADER* GUARDED_HEAP::header_of(const void* block) {
  return reinterpret_cast<HEADER*>(reinterpret_cast<uintptr_t>(block) - sizeof(HEADER));
}

void* GUARDED_HEAP::allocate(size_t size) {
  if (size > SIZE_MAX - sizeof(HEADER) - GUARD_SIZE) return nullptr;
  HEADER* header = static_cast<HEADER*>(std::malloc(sizeof(HEADER) + size + GUARD_SIZE));
  if (!header) return nullptr;
  header->size = size;
  header->seal();
  live_.insert(header);
  return header->user();
}

bool GUARDED_HEAP::is_recorded(const void* block) const { return block && live_.count(header_of(block)) > 0; }

void GUARDED_HEAP::release(void* block) {
  if (!is_recorded(block)) return;
  live_.erase(header_of(block));
  std::free(header_of(block));
}

void* GUARDED_HEAP::resize(void* block, size_t size) {
  if (!block) return allocate(size);
  if (!is_recorded(block)) return nullptr;
  if (size == 0) {
    release(block);
    return nullptr;
  }
  size_t old_size = header_of(block)->size;
  void* fresh = allocate(size);
  if (!fresh) return nullptr;
  std::memcpy(fresh, block, old_size < size ? old_size : size);
  release(block);
  return fresh;
}

bool GUARDED_HEAP::is_sound() const {
  for (HEADER* header : live_)
    if (!header->is_intact()) return false;
  return true;
}

bool GUARDED_HEAP::is_live(const void* block) const { return is_sound() && is_recorded(block); }
