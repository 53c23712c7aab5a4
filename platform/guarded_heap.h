// The heap of tracked memory: host blocks with guard bytes on both sides,
// and a record of the live blocks kept apart from them, so that the whole
// heap can be walked and a pointer can be told to be a live block or not.
// Nothing here throws: when host memory runs out, an allocation is null.
#ifndef KESTRAVO_PLATFORM_GUARDED_HEAP_H
#define KESTRAVO_PLATFORM_GUARDED_HEAP_H

#include <cstddef>

// Host memory held back from the start and given back to the host heap
// when the heap first refuses a block, so that reporting the failure (a
// message looked up in its file: the host paths of the drive layer and a
// directory listing) still finds what it needs. Below the size malloc
// takes apart from its heap, so that it goes back into that heap.
constexpr size_t HEAP_REFUSAL_RESERVE_SIZE = 96 * 1024;

class GUARDED_HEAP {
 public:
  GUARDED_HEAP();   // takes the reserve
  virtual ~GUARDED_HEAP();  // gives back what is still live
  GUARDED_HEAP(const GUARDED_HEAP&) = delete;
  GUARDED_HEAP& operator=(const GUARDED_HEAP&) = delete;

  // As malloc (aligned for any type): null when no memory is left, for the
  // block or for its record (the block is then given back).
  void* allocate(size_t size);
  // As realloc: a null block is allocated, size 0 releases and gives null,
  // a failure gives null and leaves the block. A block that is not live is
  // never touched: the result is null.
  void* resize(void* block, size_t size);
  // Gives a live block back; anything else is ignored.
  void release(void* block);
  // Walks every live block and checks both guards.
  bool is_sound() const;
  // True only for the start of a live block, in a sound heap.
  bool is_live(const void* block) const;
  size_t live_count() const { return live_count_; }

 protected:
  // Where blocks and the record come from: malloc and free. Whatever
  // take_host_memory gives must be memory that free can give back.
  virtual void* take_host_memory(size_t size);
  virtual void give_host_memory(void* memory);

 private:
  struct HEADER;
  static HEADER* header_of(const void* block);
  // The record: an open-addressing table of live headers in host memory,
  // at most half full, with slot_count_ a power of two (0 before the first).
  size_t home_slot(const HEADER* header) const;
  size_t slot_of(const HEADER* header) const;  // slot_count_ when absent
  bool make_room_for_one_more();
  void record(HEADER* header);
  void forget(HEADER* header);
  bool is_recorded(const void* block) const;

  HEADER** slots_ = nullptr;
  size_t slot_count_ = 0;
  size_t live_count_ = 0;
  void* refusal_reserve_;
};

#endif
