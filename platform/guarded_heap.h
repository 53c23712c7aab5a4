// The heap of tracked memory: host blocks with guard bytes on both sides,
// and a record of the live blocks kept apart from them, so that the whole
// heap can be walked and a pointer can be told to be a live block or not.
#ifndef KESTRAVO_PLATFORM_GUARDED_HEAP_H
#define KESTRAVO_PLATFORM_GUARDED_HEAP_H

#include <cstddef>
#include <unordered_set>

class GUARDED_HEAP {
 public:
  GUARDED_HEAP() = default;
  ~GUARDED_HEAP();  // gives back what is still live
  GUARDED_HEAP(const GUARDED_HEAP&) = delete;
  GUARDED_HEAP& operator=(const GUARDED_HEAP&) = delete;

  // As malloc (aligned for any type): null when no memory is left.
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
  size_t live_count() const { return live_.size(); }

 private:
  struct HEADER;
  static HEADER* header_of(const void* block);
  bool is_recorded(const void* block) const;
  std::unordered_set<HEADER*> live_;
};

#endif
