/*
 * Wraps the platform's heap in checks, numbered messages and an optional trace. Each tracked
 * operation first runs check_heap, which reports damage but does not stop the operation, and then
 * tests or requests the block. Trace lines go to one program-wide file that trace_switch opens and
 * closes. SCRATCH_BUFFER takes and returns its memory through the same tracked calls, but ends the
 * program where they would return null.
 */
#include "lib/qvmall10.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "lib/error_codes.h"
#include "lib/qvmess.h"
#include "platform/platform.h"

static_assert(PLATFORM_OUT_OF_MEMORY_EXIT == EXIT_LIBRARY_FATAL,
              "the platform ends a run without memory as the library does");

namespace {

// The buffer module's own source positions.
constexpr char SCRATCH_SOURCE_FILE[] = "qvmall10";
// Messages and trace lines print these two numbers for scratch buffers. They are fixed and do not
// follow the lines of this file.
constexpr int32_t SCRATCH_ALLOC_LINE = 8;
constexpr int32_t SCRATCH_RELEASE_LINE = 20;

constexpr char LABEL_MALLOC[] = "malloc()";
constexpr char LABEL_FREE[] = "free()";
constexpr char LABEL_REALLOC_FREE[] = "realloc free()";
constexpr char LABEL_REALLOC_MALLOC[] = "realloc malloc()";
constexpr int FILE_NAME_COLUMNS = 16;
constexpr char ABSENT_TEXT[] = "(null)";

// The allocation trace, one for the whole program. While it is on the file
// may still be missing (its open failed); then nothing is written.
int16_t trace_is_on = 0;
std::unique_ptr<STREAM> trace_file;

const char* text_or_absent(const char* text) { return text ? text : ABSENT_TEXT; }

// The part of a DOS source name behind its last backslash.
const char* short_name(const char* source_file) {
  const char* name = text_or_absent(source_file);
  const char* last_backslash = std::strrchr(name, '\\');
  return last_backslash ? last_backslash + 1 : name;
}

// Null stands both for a trace that is off and for one that is on without a file, so writers need
// this one test.
STREAM* open_trace() { return trace_is_on ? trace_file.get() : nullptr; }

// " %p     FILE %16s LINE %6ld: " — the name is written whole when longer.
void write_trace_head(STREAM* file, const void* block, const char* source_file, int32_t line) {
  char piece[64];
  std::snprintf(piece, sizeof piece, " %p     FILE ", block);
  file->write_text(piece);
  const char* name = short_name(source_file);
  // Padding and name go straight to the stream, so the 64 bytes of piece set no limit on the name.
  // MEM gets 13 blanks in front; 16 characters or more get none.
  for (size_t length = std::strlen(name); length < FILE_NAME_COLUMNS; ++length) file->write_char(' ');
  file->write_text(name);
  std::snprintf(piece, sizeof piece, " LINE %6ld: ", static_cast<long>(line));
  file->write_text(piece);
}

void trace(const void* block, const char* source_file, int32_t line, const char* label) {
  STREAM* file = open_trace();
  if (!file) return;
  write_trace_head(file, block, source_file, line);
  file->write_text(label);
  file->write_char('\n');
}

void trace_with_size(const void* block, const char* source_file, int32_t line, const char* label,
                     uint16_t size) {
  STREAM* file = open_trace();
  if (!file) return;
  write_trace_head(file, block, source_file, line);
  char piece[64];
  std::snprintf(piece, sizeof piece, "%15s  %5ld\n", label, static_cast<long>(static_cast<uint32_t>(size)));
  file->write_text(piece);
}

// Also serves as the new handler, which must not return without freeing memory: operator new would
// try again and call it without end.
void end_program_out_of_memory() {
  show_message(OUT_OF_MEMORY_TEXT);
  platform().exit(EXIT_LIBRARY_FATAL);
}

}  // namespace

void check_heap(const char* source_file, int32_t line) {
  if (platform().heap_is_sound()) return;
  report_at(MSG_HEAP_CORRUPT, source_file, line);
  STREAM* file = open_trace();
  if (!file) return;
  file->write_text(" Heap check fails: file ");
  file->write_text(text_or_absent(source_file));
  char piece[32];
  std::snprintf(piece, sizeof piece, "\tline %ld \n", static_cast<long>(line));
  file->write_text(piece);
}

void* tracked_alloc(uint16_t size, const char* source_file, int32_t line) {
  check_heap(source_file, line);
  void* block = platform().heap_allocate(size);
  if (!block) {
    report_at(MSG_ALLOC_FAILED, source_file, line);
    return nullptr;
  }
  trace_with_size(block, source_file, line, LABEL_MALLOC, size);
  return block;
}

void* tracked_realloc(void* block, uint16_t size, const char* source_file, int32_t line) {
  check_heap(source_file, line);
  if (!block) report_at(MSG_REALLOC_NULL_BLOCK, source_file, line);
  // Null is not live either, so a null block reports both 3335 and 3336 before it is allocated.
  bool is_live = platform().block_is_live(block);
  if (!is_live) report_at(MSG_REALLOC_BAD_BLOCK, source_file, line);
  // A null block is allocated afresh; any other block that is not live is
  // never handed to the heap, and the resize counts as failed.
  void* resized = (block && !is_live) ? nullptr : platform().heap_resize(block, size);
  // A resize to 0 also ends here: the heap has released the block and given null, so 3380 is
  // reported and no trace line is written.
  if (!resized) {
    report_at(MSG_REALLOC_FAILED, source_file, line);
    return nullptr;
  }
  trace(block, source_file, line, LABEL_REALLOC_FREE);
  trace_with_size(resized, source_file, line, LABEL_REALLOC_MALLOC, size);
  return resized;
}

void tracked_free(void* block, const char* source_file, int32_t line) {
  check_heap(source_file, line);
  // Traced before the block is tested, so a refused release leaves its line as well.
  trace(block, source_file, line, LABEL_FREE);
  if (!block) report_at(MSG_FREE_NULL_BLOCK, source_file, line);
  if (!platform().block_is_live(block)) {
    report_at(MSG_FREE_BAD_BLOCK, source_file, line);
    return;
  }
  platform().heap_release(block);
}

void trace_switch(int on, const char* trace_file_name) {
  // Folding on to 0 or 1 makes any nonzero value count as no change while the trace is on; opening
  // the file again would empty it.
  int16_t requested = on ? 1 : 0;
  if (requested == trace_is_on) return;
  trace_is_on = requested;
  if (trace_is_on) {
    trace_file = trace_file_name ? platform().open_file(trace_file_name, "w") : nullptr;
    if (!trace_file) report_at(MSG_TRACE_OPEN_FAILED, trace_file_name, 0);
  } else if (trace_file) {
    trace_file->close();
    trace_file.reset();
  }
}

void end_program_when_memory_runs_out() { std::set_new_handler(end_program_out_of_memory); }

SCRATCH_BUFFER::SCRATCH_BUFFER(uint16_t size)
    : buffer_(static_cast<char*>(tracked_alloc(size, SCRATCH_SOURCE_FILE, SCRATCH_ALLOC_LINE))) {
  // tracked_alloc has already reported 3340 by now, so both messages are shown.
  if (!buffer_) end_program_out_of_memory();
}

SCRATCH_BUFFER::~SCRATCH_BUFFER() { release(); }

void SCRATCH_BUFFER::release() {
  if (!buffer_) return;
  tracked_free(buffer_, SCRATCH_SOURCE_FILE, SCRATCH_RELEASE_LINE);
  // Without the null the destructor would return the block a second time, and tracked_free would
  // report 3326.
  buffer_ = nullptr;
}
