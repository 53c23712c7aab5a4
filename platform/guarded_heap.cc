#include "platform/guarded_heap.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t GUARD_SIZE = 16;
// The front guard reaches up to the caller's bytes: it is GUARD_SIZE bytes
// or more, as far as the header's alignment pads it (to 24 on i386, where
// the header's two numbers take 8 bytes and blocks are aligned to 16).
constexpr size_t HEADER_ALIGNMENT = alignof(std::max_align_t);
constexpr size_t HEADER_NUMBERS_SIZE = sizeof(size_t) + sizeof(uintptr_t);
constexpr size_t FRONT_GUARD_SIZE =
    (HEADER_NUMBERS_SIZE + GUARD_SIZE + HEADER_ALIGNMENT - 1) / HEADER_ALIGNMENT * HEADER_ALIGNMENT - HEADER_NUMBERS_SIZE;
constexpr unsigned char GUARD_BYTE = 0xA5;
// Slots of the record when the first block is taken.
constexpr size_t FIRST_SLOT_COUNT = 16;

}  // namespace

// Laid out in front of every block: the header, then the front guard, then
// the caller's bytes, then the back guard. The header holds no link to
// other blocks, so a damaged block never leads the walk astray.
struct alignas(std::max_align_t) GUARDED_HEAP::HEADER {
  size_t size;
  uintptr_t check;  // the address and size, scrambled: a damaged header shows
  unsigned char front_guard[FRONT_GUARD_SIZE];

  unsigned char* user() { return reinterpret_cast<unsigned char*>(this + 1); }
  unsigned char* back_guard() { return user() + size; }
  uintptr_t expected_check() const { return reinterpret_cast<uintptr_t>(this) ^ 0x5A5A5A5Au ^ size; }

  // The check comes first: a damaged size is never used to find the back
  // guard.
  bool is_intact() {
    if (check != expected_check()) return false;
    for (size_t i = 0; i < FRONT_GUARD_SIZE; ++i)
      if (front_guard[i] != GUARD_BYTE) return false;
    for (size_t i = 0; i < GUARD_SIZE; ++i)
      if (back_guard()[i] != GUARD_BYTE) return false;
    return true;
  }
  void seal() {
    static_assert(offsetof(HEADER, front_guard) + FRONT_GUARD_SIZE == sizeof(HEADER),
                  "the front guard ends where the caller's bytes begin");
    check = expected_check();
    std::memset(front_guard, GUARD_BYTE, FRONT_GUARD_SIZE);
    std::memset(back_guard(), GUARD_BYTE, GUARD_SIZE);
  }
};

GUARDED_HEAP::GUARDED_HEAP() : refusal_reserve_(std::malloc(HEAP_REFUSAL_RESERVE_SIZE)) {}

GUARDED_HEAP::~GUARDED_HEAP() {
  for (size_t slot = 0; slot < slot_count_; ++slot)
    if (slots_[slot]) give_host_memory(slots_[slot]);
  give_host_memory(slots_);
  std::free(refusal_reserve_);
}

void* GUARDED_HEAP::take_host_memory(size_t size) { return std::malloc(size); }

void GUARDED_HEAP::give_host_memory(void* memory) { std::free(memory); }

// Where the header of a block would stand; only a recorded one is read.
GUARDED_HEAP::HEADER* GUARDED_HEAP::header_of(const void* block) {
  return reinterpret_cast<HEADER*>(reinterpret_cast<uintptr_t>(block) - sizeof(HEADER));
}

size_t GUARDED_HEAP::home_slot(const HEADER* header) const {
  // Headers are aligned, so the low bits say nothing; mix the rest.
  size_t key = static_cast<size_t>(reinterpret_cast<uintptr_t>(header) / alignof(HEADER));
  key ^= key >> 17;
  key *= static_cast<size_t>(0x9E3779B97F4A7C15ull);
  key ^= key >> 29;
  return key & (slot_count_ - 1);
}

size_t GUARDED_HEAP::slot_of(const HEADER* header) const {
  if (slot_count_ == 0) return slot_count_;
  for (size_t slot = home_slot(header);; slot = (slot + 1) & (slot_count_ - 1)) {
    if (slots_[slot] == header) return slot;
    if (!slots_[slot]) return slot_count_;
  }
}

// Doubles the table when one more header would fill it past half.
bool GUARDED_HEAP::make_room_for_one_more() {
  if ((live_count_ + 1) * 2 <= slot_count_) return true;
  size_t new_count = slot_count_ ? slot_count_ * 2 : FIRST_SLOT_COUNT;
  if (new_count > SIZE_MAX / 2 / sizeof(HEADER*)) return false;
  HEADER** new_slots = static_cast<HEADER**>(take_host_memory(new_count * sizeof(HEADER*)));
  if (!new_slots) return false;
  std::memset(new_slots, 0, new_count * sizeof(HEADER*));
  HEADER** old_slots = slots_;
  size_t old_count = slot_count_;
  slots_ = new_slots;
  slot_count_ = new_count;
  live_count_ = 0;
  for (size_t slot = 0; slot < old_count; ++slot)
    if (old_slots[slot]) record(old_slots[slot]);
  give_host_memory(old_slots);
  return true;
}

// Only with room made for it.
void GUARDED_HEAP::record(HEADER* header) {
  size_t slot = home_slot(header);
  while (slots_[slot]) slot = (slot + 1) & (slot_count_ - 1);
  slots_[slot] = header;
  ++live_count_;
}

// Empties the header's slot and moves up the headers after it that would
// no longer be found across the gap (deletion without tombstones).
void GUARDED_HEAP::forget(HEADER* header) {
  size_t mask = slot_count_ - 1;
  size_t gap = slot_of(header);
  slots_[gap] = nullptr;
  --live_count_;
  for (size_t slot = (gap + 1) & mask; slots_[slot]; slot = (slot + 1) & mask) {
    size_t home = home_slot(slots_[slot]);
    bool is_reachable = gap <= slot ? (gap < home && home <= slot) : (gap < home || home <= slot);
    if (is_reachable) continue;
    slots_[gap] = slots_[slot];
    slots_[slot] = nullptr;
    gap = slot;
  }
}

void* GUARDED_HEAP::allocate(size_t size) {
  HEADER* header = nullptr;
  if (size <= SIZE_MAX - sizeof(HEADER) - GUARD_SIZE)
    header = static_cast<HEADER*>(take_host_memory(sizeof(HEADER) + size + GUARD_SIZE));
  if (header && !make_room_for_one_more()) {
    give_host_memory(header);
    header = nullptr;
  }
  if (!header) {
    // What reports this refusal may need the reserve.
    std::free(refusal_reserve_);
    refusal_reserve_ = nullptr;
    return nullptr;
  }
  header->size = size;
  header->seal();
  record(header);
  return header->user();
}

bool GUARDED_HEAP::is_recorded(const void* block) const { return block && slot_of(header_of(block)) < slot_count_; }

void GUARDED_HEAP::release(void* block) {
  if (!is_recorded(block)) return;
  forget(header_of(block));
  give_host_memory(header_of(block));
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
  for (size_t slot = 0; slot < slot_count_; ++slot)
    if (slots_[slot] && !slots_[slot]->is_intact()) return false;
  return true;
}

bool GUARDED_HEAP::is_live(const void* block) const { return is_sound() && is_recorded(block); }
