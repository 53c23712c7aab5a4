/*
 * Checks STREAM's reading, viewing, seeking, writing and failure handling against real files on a
 * virtual C drive. Most tests put known bytes on the drive or open an output there, drive the
 * stream through its public calls, and compare the result with the source bytes or with the file
 * read back. Sizes are chosen around kBufferSize and the caller's room, so that both the inline
 * fast paths and the refill, direct-read and slow-write paths run. Written bytes may still wait in
 * the buffer, so file contents are compared only after a call that flushes.
 */
#include "platform/stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/host_files.h"
#include "platform/test_host.h"
#include "platform/virtual_drives.h"

namespace {

// GoogleTest builds a new fixture for each test, so file names such as "lines" and "out" can be
// reused. Streams are locals of the test bodies and so are closed before drives is destroyed.
struct StreamTest : ::testing::Test {
  StreamTest() { drives.add_drive('C'); }
  VIRTUAL_DRIVES drives;
};

TEST_F(StreamTest, ReadsLinesAsFgetsDoes) {
  drives.write_file('C', "lines", std::string(250, 'a') + "\nshort\nlast");
  std::unique_ptr<STREAM> stream = drives.open_file("lines", "r");
  ASSERT_TRUE(stream);
  char line[200];
  // The line is longer than the room: 199 characters and the terminator fill the 200 bytes, and
  // the next call goes on with the remaining 51 and the line feed.
  ASSERT_NE(stream->read_line(line, sizeof line), nullptr);
  EXPECT_EQ(std::string(line), std::string(199, 'a'));
  ASSERT_NE(stream->read_line(line, sizeof line), nullptr);
  EXPECT_EQ(std::string(line), std::string(51, 'a') + "\n");
  ASSERT_NE(stream->read_line(line, sizeof line), nullptr);
  EXPECT_EQ(std::string(line), "short\n");
  // The end of the file stops this line after four characters. Only an end met before the first
  // character gives null, as the next call shows.
  ASSERT_NE(stream->read_line(line, sizeof line), nullptr);
  EXPECT_EQ(std::string(line), "last");
  EXPECT_EQ(stream->read_line(line, sizeof line), nullptr);
  EXPECT_EQ(stream->read_byte(), STREAM_EOF);
  // Room for the terminator alone gives the empty text, at the end of the
  // file too; no room gives null.
  line[0] = 'x';
  EXPECT_EQ(stream->read_line(line, 1), line);
  EXPECT_EQ(line[0], '\0');
  EXPECT_EQ(stream->read_line(line, 0), nullptr);
}

// Room 1 reads nothing and moves nothing, as fgets does.
TEST_F(StreamTest, ReadsNoLineIntoRoomForTheTerminatorAlone) {
  drives.write_file('C', "lines", "ab\n");
  std::unique_ptr<STREAM> stream = drives.open_file("lines", "r");
  ASSERT_TRUE(stream);
  char line[4] = "xyz";
  EXPECT_EQ(stream->read_line(line, 1), line);
  EXPECT_STREQ(line, "");
  ASSERT_NE(stream->read_line(line, sizeof line), nullptr);
  EXPECT_STREQ(line, "ab\n");
}

// Through a small buffer of the caller's, every read gives what the
// stream's own buffer gives; a view longer than the buffer is refused.
TEST_F(StreamTest, ReadsThroughTheCallersBuffer) {
  std::string bytes;
  for (size_t i = 0; i < 1000; ++i) bytes += static_cast<char>(i % 10 == 9 ? '\n' : 'a' + i % 26);
  drives.write_file('C', "lines", bytes);
  std::unique_ptr<STREAM> stream = drives.open_file("lines", "r");
  ASSERT_TRUE(stream);
  // Leaves a read room of 16 bytes, since read_through sets kSlack aside.
  char buffer[STREAM::kSlack + 16];
  stream->read_through(buffer, sizeof buffer);
  char line[8];
  ASSERT_NE(stream->read_line(line, sizeof line), nullptr);
  EXPECT_EQ(std::string(line), bytes.substr(0, 7));
  std::string block(20, '\0');
  // With full host reads, the first refill brought bytes 0 to 15 and the line took 7. The block
  // takes the other 9, then refills for the last 11, because 11 is less than the read room of 16.
  // That leaves 5 bytes buffered at position 27.
  ASSERT_EQ(stream->read_block(&block[0], block.size()), block.size());
  EXPECT_EQ(block, bytes.substr(7, 20));
  // Refused before anything is moved or read, so the view of 16 below still begins at byte 27.
  EXPECT_EQ(stream->read_view(17), nullptr);
  const char* view = stream->read_view(16);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(std::string(view, 16), bytes.substr(27, 16));
  ASSERT_TRUE(stream->seek(990));
  std::string rest;
  for (int c; (c = stream->read_byte()) != STREAM_EOF;) rest += static_cast<char>(c);
  EXPECT_EQ(rest, bytes.substr(990));

  // Once a stream has read through a buffer, it keeps it.
  char other[STREAM::kSlack + 100];
  // Ignored, because buffer_ is already set. Had it been taken, the read room would be 100 and the
  // view of 17 below would succeed.
  stream->read_through(other, sizeof other);
  ASSERT_TRUE(stream->seek(0));
  EXPECT_EQ(stream->read_view(17), nullptr);
}

TEST_F(StreamTest, SeeksAndReadsBlocksAcrossItsBuffer) {
  std::string bytes;
  for (size_t i = 0; i < 3 * STREAM::kBufferSize + 17; ++i) bytes += static_cast<char>(i * 7);
  drives.write_file('C', "big", bytes);
  std::unique_ptr<STREAM> stream = drives.open_file("big", "rb");
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->size(), static_cast<int64_t>(bytes.size()));
  std::string got(bytes.size() + 10, '\0');
  ASSERT_EQ(stream->read_block(&got[0], 5), 5u);
  // The buffer still holds 262139 bytes after the first 5. The remaining 262149 are at least a
  // whole read room, so they go straight to the caller, and buffer_position_ has to count them for
  // position() to stay right.
  ASSERT_EQ(stream->read_block(&got[5], 2 * STREAM::kBufferSize), 2 * STREAM::kBufferSize);
  size_t rest = bytes.size() - 5 - 2 * STREAM::kBufferSize;
  ASSERT_EQ(stream->read_block(&got[5 + 2 * STREAM::kBufferSize], rest + 10), rest);
  got.resize(bytes.size());
  EXPECT_EQ(got, bytes);
  EXPECT_EQ(stream->position(), bytes.size());
  // Covers both ways to seek: after the read at 0 has filled the buffer, 100 lies inside it and
  // needs no host seek, while kBufferSize + 3 lies beyond its end and 99 before its start.
  for (uint64_t at : {uint64_t{0}, uint64_t{100}, uint64_t{STREAM::kBufferSize + 3}, uint64_t{99}}) {
    SCOPED_TRACE(at);
    ASSERT_TRUE(stream->seek(at));
    EXPECT_EQ(stream->position(), at);
    EXPECT_EQ(stream->read_byte(), static_cast<unsigned char>(bytes[at]));
  }
  ASSERT_TRUE(stream->seek(bytes.size() + 5));  // past the end: reads nothing
  EXPECT_EQ(stream->read_byte(), STREAM_EOF);
}

TEST_F(StreamTest, ViewsReadOnAcrossItsBufferAlignedAsTheFile) {
  std::string bytes;
  // The i / 251 term keeps the pattern from repeating every 256 bytes, so bytes taken from a wrong
  // page would show.
  for (size_t i = 0; i < 3 * STREAM::kBufferSize + 100; ++i) bytes += static_cast<char>(i * 13 + i / 251);
  drives.write_file('C', "big", bytes);
  std::unique_ptr<STREAM> stream = drives.open_file("big", "rb");
  ASSERT_TRUE(stream);
  for (size_t i = 0; i < 5; ++i) ASSERT_EQ(stream->read_byte(), static_cast<unsigned char>(bytes[i]));
  // Views of an odd size, so that they cross every refill at another place.
  const size_t count = 997;
  size_t at = 5;
  for (; at + count <= bytes.size(); at += count) {
    SCOPED_TRACE(at);
    const char* view = stream->read_view(count);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(std::string(view, count), bytes.substr(at, count));
    // With a full first read, the view at 261219 finds only 925 bytes buffered. Its offset within
    // a page is 3171, so refill_view moves the data from 258048 on to the front and the view
    // stands at buffer offset 3171.
    ASSERT_EQ(reinterpret_cast<uintptr_t>(view) % STREAM::kBufferAlignment, at % STREAM::kBufferAlignment);
    ASSERT_EQ(stream->position(), at + count);
  }
  // Too few bytes left: no view, and the position stays.
  EXPECT_EQ(stream->read_view(count), nullptr);
  EXPECT_EQ(stream->position(), at);
  // The failed view may have shifted the buffer, but its 891 unread bytes must still be there for
  // later reads.
  EXPECT_EQ(stream->buffered(), bytes.size() - at);
  // The bytes before the position are still there to go back to.
  ASSERT_TRUE(stream->seek(at - 600));
  std::string tail(bytes.size() - at + 600, '\0');
  // Asks for one byte more than is left, so that the read must stop at the end of the file and
  // return the shorter count.
  EXPECT_EQ(stream->read_block(&tail[0], tail.size() + 1), tail.size());
  EXPECT_EQ(tail, bytes.substr(at - 600));
}

TEST_F(StreamTest, WritesFromTheStartOfAPage) {
  std::unique_ptr<STREAM> stream = drives.open_file("out", "w");
  ASSERT_TRUE(stream);
  // A writing stream gets its buffer in the constructor, so write_room() is valid before any
  // write.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(stream->write_room()) % STREAM::kBufferAlignment, 0u);
}

TEST_F(StreamTest, WritesThroughItsBufferAndCutsTheFile) {
  std::unique_ptr<STREAM> stream = drives.open_file("out", "w");
  ASSERT_TRUE(stream);
  std::string large(2 * STREAM::kBufferSize + 1, 'x');
  EXPECT_TRUE(stream->write_text("head\n"));
  // The first 262139 bytes fill the buffer behind the 5 of "head\n", one whole buffer then goes to
  // the host directly, and 6 bytes stay buffered. position() must therefore add the waiting bytes
  // to the host's position.
  EXPECT_TRUE(stream->write(large.data(), large.size()));
  EXPECT_TRUE(stream->write_char('!'));
  EXPECT_EQ(stream->position(), as_text_file("head\n").size() + large.size() + 1);
  // set_length flushes before it cuts. Otherwise the waiting bytes would be written by close() and
  // lengthen the file again.
  EXPECT_TRUE(stream->set_length(3));
  EXPECT_EQ(drives.read_file('C', "out"), "hea");
  EXPECT_TRUE(stream->set_length(5));
  EXPECT_EQ(drives.read_file('C', "out"), std::string("hea\0\0", 5));
  EXPECT_TRUE(stream->close());
  // The second call returns the kept result and does not touch the descriptor again.
  EXPECT_TRUE(stream->close());
}

// A read the host fails (here: a descriptor open only for writing) is a
// failure, never the end of the file, for every kind of read: a byte, a
// view, a block through the buffer and a block too large for it.
TEST_F(StreamTest, AFailedReadIsAFailureForEveryKindOfRead) {
  struct CASE {
    const char* what;
    std::function<bool(STREAM&)> reads_nothing;
  };
  const CASE cases[] = {
      {"a byte", [](STREAM& stream) { return stream.read_byte() == STREAM_EOF; }},
      {"a view", [](STREAM& stream) { return stream.read_view(10) == nullptr; }},
      {"a block", [](STREAM& stream) {
         char block[10];
         return stream.read_block(block, sizeof block) == 0;
       }},
      {"a block larger than the buffer", [](STREAM& stream) {
         std::string block(2 * STREAM::kBufferSize, '\0');
         return stream.read_block(&block[0], block.size()) == 0;
       }},
  };
  drives.write_file('C', "held", "bytes that cannot be read");
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    int descriptor = host_open_file(drives.host_path_on('C', "held"), true, false);
    ASSERT_GE(descriptor, 0);
    // A fresh stream for each case, because has_failed_ is never cleared and one case's failure
    // would hide the next. The stream owns the descriptor and closes it at the end of the pass.
    STREAM stream(descriptor, false);
    EXPECT_TRUE(c.reads_nothing(stream));
    EXPECT_TRUE(stream.has_failed());
  }
}

TEST_F(StreamTest, WritesToAReadingOrClosedStreamFail) {
  drives.write_file('C', "in", "abcdef");
  std::unique_ptr<STREAM> reading = drives.open_file("in", "rb");
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->read_byte(), 'a');
  // write_limit_ is 0 in a reading stream, so the bytes miss the inline path and write_slow
  // refuses them. They never overwrite the buffer being read.
  EXPECT_FALSE(reading->write_text("XY"));
  EXPECT_FALSE(reading->write_char('Z'));
  EXPECT_EQ(drives.read_file('C', "in"), "abcdef");

  std::unique_ptr<STREAM> writing = drives.open_file("out", "w");
  ASSERT_TRUE(writing);
  EXPECT_TRUE(writing->write_text("kept"));
  EXPECT_TRUE(writing->close());
  // close() has flushed, so write_used_ is 0 as well as write_limit_. Their unsigned difference is
  // 0 and cannot wrap into a large room.
  EXPECT_FALSE(writing->write_text("lost"));
  EXPECT_FALSE(writing->write_char('!'));
  EXPECT_EQ(drives.read_file('C', "out"), "kept");
}

TEST_F(StreamTest, AFullDiskIsAFailureOnWriteAndClose) {
  SKIP_UNLESS_POSIX("/dev/full");
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // The link gives the device a name on the drive, where open_file can find it. Writes to
  // /dev/full fail for lack of space.
  std::filesystem::create_symlink("/dev/full", drives.host_path_on('C', "full.txt"));
  std::unique_ptr<STREAM> stream = drives.open_file("full.txt", "w");
  ASSERT_TRUE(stream);
  EXPECT_TRUE(stream->write_text("fits in the buffer"));  // not yet written
  EXPECT_FALSE(stream->close());
  EXPECT_TRUE(stream->has_failed());

  std::unique_ptr<STREAM> large = drives.open_file("full.txt", "w");
  std::string bytes(STREAM::kBufferSize * 2, 'y');
  // Twice the buffer size forces a host write inside write(), so the failure shows at once and not
  // only at close().
  EXPECT_FALSE(large->write(bytes.data(), bytes.size()));
}

TEST_F(StreamTest, ExitFlushesOpenStreams) {
  EXPECT_EXIT(
      {
        std::unique_ptr<STREAM> stream = drives.open_file("flushed", "w");
        stream->write_text("kept");
        drives.console_text("bye");
        drives.exit(12);
      },
      ::testing::ExitedWithCode(12), "bye");
  // Skips only the file check; the exit code and the message are tested on every host.
  SKIP_UNLESS_POSIX("a dying process that is forked shares the fixture's drives");
  EXPECT_EQ(drives.read_file('C', "flushed"), "kept");
}

}  // namespace
