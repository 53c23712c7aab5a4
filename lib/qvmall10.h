// Tracked memory: allocation, resize and release that test the heap first,
// test the block before a release or resize, report every failure as a
// numbered message with the caller's source position, and write a trace
// line per operation while the allocation trace is on. SCRATCH_BUFFER owns
// one temporary buffer and ends the program when no memory is left.
#ifndef KESTRAVO_LIB_QVMALL10_H
#define KESTRAVO_LIB_QVMALL10_H

#include <cstdint>

// What is shown when no memory is left for a scratch buffer, before the
// program ends with exit code 12.
constexpr char OUT_OF_MEMORY_TEXT[] = "Fatal Error QA: OUT OF MEMORY.";

// A new block of size bytes, content not initialised; null (after message
// 3340) when the heap has no room.
void* tracked_alloc(uint16_t size, const char* source_file, int32_t line);
// Resizes the block as realloc does, keeping its content up to the smaller
// size: a null block (3335, 3336) is allocated afresh, with any size (so a
// null block to size 0 gives a live empty block, to release as any other);
// a size of 0 releases any other block and gives null. Null (after 3380)
// on failure, and then the old block stays the caller's. A block that is
// not null and not live is reported (3336) and left alone, and the result
// is null (3380).
void* tracked_realloc(void* block, uint16_t size, const char* source_file, int32_t line);
// Gives the block back. A null block reports 3325 and 3326, another block
// that is not live reports 3326; neither is handed to the heap.
void tracked_free(void* block, const char* source_file, int32_t line);
// Reports 3360 (and writes a trace line) when the heap is corrupt.
void check_heap(const char* source_file, int32_t line);
// Switches the allocation trace on (1) or off (0). Switching on opens
// trace_file_name for writing, emptying it; when it cannot be opened, 3350
// is reported and the trace stays on without a file, writing nothing until
// it is switched off and on again. The converter never switches the trace
// on, and does not call this; only the tests do.
void trace_switch(int on, const char* trace_file_name);

// Makes every allocation of host memory outside the tracked heap (streams,
// paths, the field table) that finds none left end the program as
// SCRATCH_BUFFER does: "Fatal Error QA: OUT OF MEMORY." and exit code 12,
// instead of an exception. For main, before it takes any memory (until it
// sets a platform, the text goes through the fallback one, which needs no
// memory).
void end_program_when_memory_runs_out();

// Owner of one temporary buffer of the size asked for, taken by tracked
// allocation. When no memory is left it shows "Fatal Error QA: OUT OF
// MEMORY." and ends the program with exit code 12. Content not initialised.
class SCRATCH_BUFFER {
 public:
  explicit SCRATCH_BUFFER(uint16_t size);
  ~SCRATCH_BUFFER();
  SCRATCH_BUFFER(const SCRATCH_BUFFER&) = delete;
  SCRATCH_BUFFER& operator=(const SCRATCH_BUFFER&) = delete;

  // Gives the buffer back now; later calls do nothing.
  void release();
  // The buffer, or null once released.
  char* data() { return buffer_; }

 private:
  char* buffer_;
};

#endif
