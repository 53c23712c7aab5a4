/*
 * Checks tracked allocation, resize and release, the heap check, the trace and SCRATCH_BUFFER on
 * simulated drives whose heap can be told to refuse. A typical test switches the trace on,
 * performs an operation with a made-up source position, then compares the console with the
 * expected messages and the trace file with the expected lines. Both are compared as whole texts,
 * so an extra message or a changed blank fails the test. The trace switch outlives a single test,
 * so the fixture turns it off at the end.
 */
#include "lib/qvmall10.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/virtual_drives.h"

namespace {

// The address as the trace writes it.
std::string address(const void* block) {
  // Expected lines take the address through %p as well, because its form, above all for null,
  // depends on the C library.
  char text[32];
  std::snprintf(text, sizeof text, "%p", block);
  return text;
}

// The first %s takes the file name and the second the line, so 3340 for A:\LIB\MEM at 12 shows as
// "3340 no memory at A:\LIB\MEM:12". On the console a message stands between a \r and two line
// ends.
constexpr char MESSAGE_LINES[] =
    "3325 null release at %s:%s\n"
    "3326 bad release at %s:%s\n"
    "3335 null resize at %s:%s\n"
    "3336 bad resize at %s:%s\n"
    "3340 no memory at %s:%s\n"
    "3350 no trace file %s:%s\n"
    "3360 heap damaged at %s:%s\n"
    "3380 resize failed at %s:%s\n";


// The drives are made afresh for each test, so a refusal set in one does not reach the next.
class QvMall10 : public testing::Test {
 protected:
  void SetUp() override {
    drives_.add_drive('C', "WORK");
    drives_.write_file('C', "WORK/error.err", MESSAGE_LINES);
  }
  // Must come before drives_ is destroyed, as the trace file lies on those drives. A trace left on
  // would also make the next test's trace_switch(1, ...) do nothing.
  void TearDown() override { trace_switch(0, nullptr); }
  // Switches the trace off and gives what it wrote.
  std::string trace_text() {
    // Switching off first ends the writing, so blocks released after this call leave no line in
    // the file.
    trace_switch(0, nullptr);
    return drives_.read_text_file('C', "WORK/TRACE.LOG");
  }
  REFUSING_DRIVES drives_;
};

TEST_F(QvMall10, AllocTracesBlockAndSize) {
  trace_switch(1, "TRACE.LOG");
  void* block = tracked_alloc(16, "A:\\LIB\\MEM", 12);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(drives_.block_is_live(block));
  // 65535 is the largest size a uint16_t can ask for; the write below reaches its last byte.
  void* large = tracked_alloc(65535, "no-backslash/source_name.cc", -7);
  ASSERT_NE(large, nullptr);
  static_cast<char*>(large)[65534] = 'x';
  void* empty = tracked_alloc(0, "LIB\\", 0);
  ASSERT_NE(empty, nullptr);
  // The FILE column holds what follows the last backslash: MEM for A:\LIB\MEM, nothing for LIB\. A
  // slash does not separate, and a name wider than the column is kept whole.
  EXPECT_EQ(trace_text(),
            " " + address(block) + "     FILE              MEM LINE     12:        malloc()     16\n" +
            " " + address(large) + "     FILE no-backslash/source_name.cc LINE     -7:        malloc()  65535\n" +
            " " + address(empty) + "     FILE                  LINE      0:        malloc()      0\n");
  tracked_free(block, "t", 1);
  tracked_free(large, "t", 2);
  tracked_free(empty, "t", 3);
  EXPECT_FALSE(drives_.block_is_live(block));
  EXPECT_EQ(drives_.console(), "");
}

TEST_F(QvMall10, RefusedAllocReports3340AndGivesNull) {
  trace_switch(1, "TRACE.LOG");
  drives_.is_refusing_allocation = true;
  EXPECT_EQ(tracked_alloc(16, "A:\\LIB\\MEM", 12), nullptr);
  // The message gives the source name in full, while a trace line keeps only its last part.
  EXPECT_EQ(drives_.console(), "\r3340 no memory at A:\\LIB\\MEM:12\n\n");
  EXPECT_EQ(trace_text(), "");
}

TEST_F(QvMall10, FreeReleasesAndTraces) {
  // Allocated before the trace is on, so that only the release is traced.
  void* block = tracked_alloc(8, "x", 1);
  trace_switch(1, "TRACE.LOG");
  tracked_free(block, "A:\\LIB\\MEM", 30);
  EXPECT_FALSE(drives_.block_is_live(block));
  EXPECT_EQ(trace_text(), " " + address(block) + "     FILE              MEM LINE     30: free()\n");
  EXPECT_EQ(drives_.console(), "");
}

TEST_F(QvMall10, FreeOfNullReports3325Then3326) {
  trace_switch(1, "TRACE.LOG");
  tracked_free(nullptr, "A:\\LIB\\MEM", 30);
  EXPECT_EQ(drives_.console(), "\r3325 null release at A:\\LIB\\MEM:30\n\n\r3326 bad release at A:\\LIB\\MEM:30\n\n");
  // The release is traced although no block was given back.
  EXPECT_EQ(trace_text(), " " + address(nullptr) + "     FILE              MEM LINE     30: free()\n");
}

// A block that is not live is reported and never reaches the heap, so a
// second release or a pointer into the middle of a block does no harm.
TEST_F(QvMall10, FreeOfBlockThatIsNotLiveReports3326Only) {
  char* block = static_cast<char*>(tracked_alloc(8, "x", 1));
  char local[8];
  // One pointer into the middle of a live block and one to memory that never came from the heap.
  void* not_live[] = {block + 1, local};
  for (void* pointer : not_live) {
    drives_.clear_console();
    tracked_free(pointer, "mem", 5);
    EXPECT_EQ(drives_.console(), "\r3326 bad release at mem:5\n\n");
  }
  EXPECT_TRUE(drives_.block_is_live(block));
  tracked_free(block, "mem", 6);
  drives_.clear_console();
  tracked_free(block, "mem", 7);
  EXPECT_EQ(drives_.console(), "\r3326 bad release at mem:7\n\n");
}

TEST_F(QvMall10, ReallocKeepsContentAndTracesBothBlocks) {
  char* block = static_cast<char*>(tracked_alloc(4, "x", 1));
  std::strcpy(block, "abc");
  trace_switch(1, "TRACE.LOG");
  char* resized = static_cast<char*>(tracked_realloc(block, 100, "A:\\LIB\\MEM", 40));
  ASSERT_NE(resized, nullptr);
  EXPECT_STREQ(resized, "abc");
  resized[99] = 'x';
  char* smaller = static_cast<char*>(tracked_realloc(resized, 2, "A:\\LIB\\MEM", 41));
  ASSERT_NE(smaller, nullptr);
  // The two bytes left hold no terminator, so the length is given instead of reading up to a zero.
  EXPECT_EQ(std::string(smaller, 2), "ab");
  // A resize writes two lines, the old address and then the new one with its size. The test does
  // not ask whether the block moved, as either is allowed.
  EXPECT_EQ(trace_text(),
            " " + address(block) + "     FILE              MEM LINE     40: realloc free()\n" +
            " " + address(resized) + "     FILE              MEM LINE     40: realloc malloc()    100\n" +
            " " + address(resized) + "     FILE              MEM LINE     41: realloc free()\n" +
            " " + address(smaller) + "     FILE              MEM LINE     41: realloc malloc()      2\n");
  EXPECT_EQ(drives_.console(), "");
  tracked_free(smaller, "x", 2);
}

TEST_F(QvMall10, ReallocOfNullReports3335And3336AndAllocates) {
  trace_switch(1, "TRACE.LOG");
  char* block = static_cast<char*>(tracked_realloc(nullptr, 16, "A:\\LIB\\MEM", 40));
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(drives_.block_is_live(block));
  block[15] = 'x';
  EXPECT_EQ(drives_.console(), "\r3335 null resize at A:\\LIB\\MEM:40\n\n\r3336 bad resize at A:\\LIB\\MEM:40\n\n");
  // The null block still gets its "realloc free()" line, so a resize that succeeds leaves a pair
  // here too.
  EXPECT_EQ(trace_text(),
            " " + address(nullptr) + "     FILE              MEM LINE     40: realloc free()\n" +
            " " + address(block) + "     FILE              MEM LINE     40: realloc malloc()     16\n");
  tracked_free(block, "x", 2);
}

// Null to size 0: the null block is allocated afresh, as for any size, so
// the result is a live empty block that the caller releases; nothing is
// reported but the null block.
TEST_F(QvMall10, ReallocOfNullToZeroGivesAnEmptyBlock) {
  void* block = tracked_realloc(nullptr, 0, "mem", 9);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(drives_.block_is_live(block));
  EXPECT_EQ(drives_.console(), "\r3335 null resize at mem:9\n\n\r3336 bad resize at mem:9\n\n");
  drives_.clear_console();
  tracked_free(block, "mem", 10);
  EXPECT_FALSE(drives_.block_is_live(block));
  EXPECT_EQ(drives_.console(), "");
}

TEST_F(QvMall10, ReallocToZeroReleasesAndReports3380) {
  void* block = tracked_alloc(8, "x", 1);
  trace_switch(1, "TRACE.LOG");
  EXPECT_EQ(tracked_realloc(block, 0, "mem", 9), nullptr);
  EXPECT_FALSE(drives_.block_is_live(block));
  // Releasing by size 0 gives null and therefore the same 3380 as a failure, but here the block is
  // gone; after a refused resize to another size it is still the caller's to release.
  EXPECT_EQ(drives_.console(), "\r3380 resize failed at mem:9\n\n");
  EXPECT_EQ(trace_text(), "");
}

TEST_F(QvMall10, RefusedReallocLeavesTheOldBlock) {
  char* block = static_cast<char*>(tracked_alloc(8, "x", 1));
  std::strcpy(block, "kept");
  drives_.is_refusing_resize = true;
  EXPECT_EQ(tracked_realloc(block, 64, "mem", 9), nullptr);
  EXPECT_EQ(drives_.console(), "\r3380 resize failed at mem:9\n\n");
  EXPECT_TRUE(drives_.block_is_live(block));
  EXPECT_STREQ(block, "kept");
  tracked_free(block, "x", 2);
}

TEST_F(QvMall10, ReallocOfBlockThatIsNotLiveFailsWithoutTouchingIt) {
  char local[8] = "local";
  EXPECT_EQ(tracked_realloc(local, 64, "mem", 9), nullptr);
  // 3336 tells that the block is not live, 3380 that the resize therefore gave nothing.
  EXPECT_EQ(drives_.console(), "\r3336 bad resize at mem:9\n\n\r3380 resize failed at mem:9\n\n");
  EXPECT_STREQ(local, "local");
}

TEST_F(QvMall10, DamagedGuardShows3360BeforeTheOperation) {
  char* block = static_cast<char*>(tracked_alloc(8, "x", 1));
  char saved = block[8];
  // Inverting the saved byte guarantees a different value, whatever the guard holds.
  block[8] = static_cast<char>(~saved);  // one byte past the end of the block
  trace_switch(1, "TRACE.LOG");
  // The check only reports: the allocation goes on and succeeds, and its trace line follows that
  // of the check.
  void* other = tracked_alloc(4, "A:\\LIB\\MEM", 50);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(drives_.console(), "\r3360 heap damaged at A:\\LIB\\MEM:50\n\n");
  EXPECT_EQ(trace_text(), " Heap check fails: file A:\\LIB\\MEM\tline 50 \n " + address(other) +
                              "     FILE              MEM LINE     50:        malloc()      4\n");
  // While the heap is damaged no block counts as live, so nothing is released.
  drives_.clear_console();
  tracked_free(other, "mem", 51);
  EXPECT_EQ(drives_.console(), "\r3360 heap damaged at mem:51\n\n\r3326 bad release at mem:51\n\n");
  // With the guard byte back the heap passes its check again, so the release refused above now
  // succeeds. This has to precede both releases.
  block[8] = saved;
  drives_.clear_console();
  tracked_free(other, "mem", 52);
  tracked_free(block, "mem", 53);
  EXPECT_EQ(drives_.console(), "");
}

TEST_F(QvMall10, TraceSwitchChangesOnlyOnAChange) {
  trace_switch(0, "NEVER.LOG");  // off while off
  EXPECT_FALSE(drives_.file_exists('C', "WORK/NEVER.LOG"));
  // The old content must be gone afterwards, which shows that switching on empties the file.
  drives_.write_file('C', "WORK/TRACE.LOG", "old content\n");
  trace_switch(1, "TRACE.LOG");
  void* block = tracked_alloc(8, "mem", 1);
  trace_switch(1, "OTHER.LOG");  // on while on: the first file stays open
  tracked_free(block, "mem", 2);
  EXPECT_FALSE(drives_.file_exists('C', "WORK/OTHER.LOG"));
  std::string written = trace_text();
  EXPECT_EQ(written, " " + address(block) + "     FILE              mem LINE      1:        malloc()      8\n" +
                         " " + address(block) + "     FILE              mem LINE      2: free()\n");
  tracked_free(tracked_alloc(8, "mem", 3), "mem", 4);  // off: nothing written
  EXPECT_EQ(drives_.read_text_file('C', "WORK/TRACE.LOG"), written);
}

TEST_F(QvMall10, TraceFileThatCannotBeOpenedReports3350) {
  trace_switch(1, "NODIR\\TRACE.LOG");
  // No source position belongs to this message: the trace file name takes the first place and 0
  // the second.
  EXPECT_EQ(drives_.console(), "\r3350 no trace file NODIR\\TRACE.LOG:0\n\n");
  drives_.clear_console();
  tracked_free(tracked_alloc(8, "mem", 1), "mem", 2);  // on, with no file: writes nothing
  trace_switch(1, "TRACE.LOG");  // still on: nothing happens
  EXPECT_FALSE(drives_.file_exists('C', "WORK/TRACE.LOG"));
  // Only off and on again makes the switch try to open a file anew.
  trace_switch(0, nullptr);
  trace_switch(1, "TRACE.LOG");
  void* block = tracked_alloc(8, "mem", 3);
  EXPECT_EQ(trace_text(), " " + address(block) + "     FILE              mem LINE      3:        malloc()      8\n");
  tracked_free(block, "mem", 4);
  EXPECT_EQ(drives_.console(), "");
  trace_switch(0, nullptr);
  trace_switch(1, nullptr);  // no name: no file, as for one that cannot be opened
  EXPECT_EQ(drives_.console(), "\r3350 no trace file (null):0\n\n");
}

TEST_F(QvMall10, ScratchBufferNamesItsOwnSourcePositions) {
  trace_switch(1, "TRACE.LOG");
  // Kept outside the block, because data() gives null after release() and the buffer's owner is
  // gone by the time of the checks.
  void* buffer_address;
  {
    SCRATCH_BUFFER buffer(82);
    ASSERT_NE(buffer.data(), nullptr);
    buffer_address = buffer.data();
    buffer.data()[81] = '\0';
    EXPECT_TRUE(drives_.block_is_live(buffer.data()));
    buffer.release();
    EXPECT_EQ(buffer.data(), nullptr);
    buffer.release();  // does nothing, nor does the destructor
  }
  EXPECT_FALSE(drives_.block_is_live(buffer_address));
  // The scratch buffer reports fixed positions, qvmall10 with 8 for taking and 20 for giving back,
  // not those of its user. A single free() line proves that the second release() and the
  // destructor did nothing.
  EXPECT_EQ(trace_text(), " " + address(buffer_address) +
                              "     FILE         qvmall10 LINE      8:        malloc()     82\n" + " " +
                              address(buffer_address) + "     FILE         qvmall10 LINE     20: free()\n");
  EXPECT_EQ(drives_.console(), "");
}

TEST_F(QvMall10, ScratchBufferDestructorReleases) {
  void* buffer_address;
  {
    SCRATCH_BUFFER buffer(80);
    buffer_address = buffer.data();
  }
  EXPECT_FALSE(drives_.block_is_live(buffer_address));
  EXPECT_EQ(drives_.console(), "");
}

TEST_F(QvMall10, ScratchBufferWithoutMemoryEndsTheProgram) {
  drives_.is_refusing_allocation = true;
  // EXPECT_EXIT runs the statement in a child process, so the exit with code 12 does not end the
  // test run. The failed allocation reports 3340 first, and the fatal text follows.
  EXPECT_EXIT(SCRATCH_BUFFER buffer(80), testing::ExitedWithCode(12),
              exactly("\r3340 no memory at qvmall10:8\n\n\rFatal Error QA: OUT OF MEMORY.\n"));
}

}  // namespace
