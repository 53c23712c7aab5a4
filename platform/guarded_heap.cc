#include "platform/guarded_heap.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t GUARD_SIZE = 8;
constexpr unsigned char GUARD_BYTE = 0xA5;

}  // namespace

// Laid out in front of every block: the header, then the front guard, then
// the caller's bytes, then the back guard.
struct GUARDED_HEAP::HEADER {
  HEADER* next;
  HEADER* previous;
  size_t size;
  uintptr_t check;  // the header's own address, scrambled: a damaged header shows
  unsigned char front_guard[GUARD_SIZE];

  unsigned char* user() { return reinterpret_cast<unsigned char*>(this + 1); }
  unsigned char* back_guard() { return user() + size; }
  uintptr_t expected_check() const { return reinterpret_cast<uintptr_t>(this) ^ 0x5A5A5A5Au ^ size; }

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
  while (first_) {
    HEADER* next = first_->next;
    std::free(first_);
    first_ = next;
  }
}

void* GUARDED_HEAP::allocate(size_t size) {
  if (size > SIZE_MAX - sizeof(HEADER) - GUARD_SIZE) return nullptr;
  HEADER* header = static_cast<HEADER*>(std::malloc(sizeof(HEADER) + size + GUARD_SIZE));
  if (!header) return nullptr;
  header->size = size;
  header->seal();
  header->previous = nullptr;
  header->next = first_;
  if (first_) first_->previous = header;
  first_ = header;
  ++live_count_;
  return header->user();
}

GUARDED_HEAP::HEADER* GUARDED_HEAP::find(const void* block) const {
  if (!block) return nullptr;
  for (HEADER* header = first_; header; header = header->next)
    if (header->user() == block) return header;
  return nullptr;
}

void GUARDED_HEAP::release(void* block) {
  HEADER* header = find(block);
  if (!header) return;
  if (header->previous) header->previous->next = header->next;
  else first_ = header->next;
  if (header->next) header->next->previous = header->previous;
  --live_count_;
  std::free(header);
}

void* GUARDED_HEAP::resize(void* block, size_t size) {
  if (!block) return allocate(size);
  HEADER* old = find(block);
  if (!old) return nullptr;
  if (size == 0) {
    release(block);
    return nullptr;
  }
  size_t old_size = old->size;
  void* fresh = allocate(size);
  if (!fresh) return nullptr;
  std::memcpy(fresh, block, old_size < size ? old_size : size);
  release(block);
  return fresh;
}

bool GUARDED_HEAP::is_sound() const {
  for (HEADER* header = first_; header; header = header->next)
    if (!header->is_intact()) return false;
  return true;
}

bool GUARDED_HEAP::is_live(const void* block) const { return find(block) != nullptr && is_sound(); }
