// The heap of tracked memory: host blocks with guard bytes on both sides,
// kept in a list of live blocks so that the whole heap can be walked and a
// pointer can be told to be a live block or not.
#ifndef KESTRAVO_PLATFORM_GUARDED_HEAP_H
#define KESTRAVO_PLATFORM_GUARDED_HEAP_H

#include <cstddef>

class GUARDED_HEAP {
 public:
  GUARDED_HEAP() = default;
  ~GUARDED_HEAP();  // gives back what is still live
  GUARDED_HEAP(const GUARDED_HEAP&) = delete;
  GUARDED_HEAP& operator=(const GUARDED_HEAP&) = delete;

  // As malloc: null when no memory is left.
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

 private:
  struct HEADER;
  HEADER* find(const void* block) const;
  HEADER* first_ = nullptr;
  size_t live_count_ = 0;
};

#endif
