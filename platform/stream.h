// A buffered file stream over one host file: the stand-in for the DOS
// run-time's FILE. Streams are opened by PLATFORM::open_file, and the
// stream of an output by OUTPUT_FILE::open; a stream reads or writes, never
// both, and closes itself when destroyed. A reading stream takes its buffer
// at its first read, or reads through the caller's.
#ifndef KESTRAVO_PLATFORM_STREAM_H
#define KESTRAVO_PLATFORM_STREAM_H

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr int STREAM_EOF = -1;

class STREAM {
 public:
  // Takes over the open host descriptor `descriptor`.
  STREAM(int descriptor, bool is_writing);
  ~STREAM();
  STREAM(const STREAM&) = delete;
  STREAM& operator=(const STREAM&) = delete;

  // The next byte (0..255), or STREAM_EOF at the end or on a read error
  // (has_failed() tells the two apart).
  int read_byte() {
    if (read_next_ < read_end_) return static_cast<unsigned char>(buffer_[read_next_++]);
    return refill_and_read_byte();
  }
  // Reads up to `count` bytes; returns how many were read.
  size_t read_block(void* destination, size_t count);
  // Reads one line as fgets does: at most `room` - 1 characters, up to and
  // including a line feed, then a terminator. Null at the end of the file.
  // The run-time's line read, which the converter does not call.
  char* read_line(char* destination, int room);
  // Makes a reading stream read through `buffer` (`room` bytes, more than
  // kSlack; it must outlive the stream) instead of a buffer of its own, so
  // that reading takes no memory from the heap. Only before the first
  // read; otherwise nothing changes.
  void read_through(char* buffer, size_t room);

  // Reading: the next count bytes (at most kBufferSize, or the caller's
  // room less kSlack after read_through) where they stand in the buffer,
  // with kSlack more readable bytes after them, and the stream moved past
  // them. Valid until the next call on the stream. Null, with the position
  // unchanged, when the file holds fewer bytes or a read fails. Reads from
  // the host only when fewer than count bytes are buffered.
  const char* read_view(size_t count) {
    if (read_end_ - read_next_ >= count && buffer_) {
      const char* view = buffer_ + read_next_;
      read_next_ += count;
      return view;
    }
    return refill_view(count);
  }
  // Reading: how many bytes the next read_view can take without reading
  // from the host.
  size_t buffered() const { return read_end_ - read_next_; }

  // Writing: where the next bytes go, with room for kWriteRoom of them plus
  // kSlack to spare. Fill it, then say with commit_write how many were used.
  // Only for a stream open for writing.
  char* write_room() {
    assert(write_limit_ > 0);
    return buffer_ + write_used_;
  }
  void commit_write(size_t used) {
    write_used_ += used;
    if (write_used_ >= kBufferSize) flush_whole_buffer();
  }
  // Writing: how many more bytes can be committed before the buffer goes
  // to the host; the commit that reaches this count sends it. At least 1.
  size_t room_before_flush() const { return kBufferSize - write_used_; }

  // Moves to an absolute position. Costs nothing when already there.
  bool seek(uint64_t position);
  uint64_t position() const;
  // Size of the host file in bytes, or -1. Bytes a writing stream still
  // holds in its buffer are not counted.
  int64_t size() const;

  // Writes count bytes; false once any write has failed.
  bool write(const void* data, size_t count) {
    if (count <= write_limit_ - write_used_) {
      std::memcpy(buffer_ + write_used_, data, count);
      write_used_ += count;
      return !has_failed_;
    }
    return write_slow(data, count);
  }
  bool write_text(const char* text);
  bool write_char(char c) {
    if (write_used_ < write_limit_) {
      buffer_[write_used_++] = c;
      return !has_failed_;
    }
    return write_slow(&c, 1);
  }
  // Writes buffered bytes to the host file; false on a write error.
  bool flush();
  // Flushes and closes; false when any write, the flush or the close failed.
  // Further calls return the same answer.
  bool close();
  // True once a read or a write error happened.
  bool has_failed() const { return has_failed_; }

  // Cuts or extends (with zero bytes) the host file; the position stays.
  // The change of an open file's size under lib's set_file_length, which
  // the converter does not call.
  bool set_length(int64_t length);

  // Identity of the host file, to tell whether two paths name one file.
  bool identity(uint64_t* device, uint64_t* inode) const;

  static constexpr size_t kBufferSize = 1 << 18;
  static constexpr size_t kWriteRoom = 1 << 16;
  static constexpr size_t kSlack = 64;
  // The buffer begins on a page. While a stream reads on in order, each byte
  // stands in it at the offset within a page that it has in the file, and
  // each whole buffer written begins a page of the file: the host copies
  // between blocks that share their alignment much faster than between
  // blocks that are a few bytes apart.
  static constexpr size_t kBufferAlignment = 4096;

 private:
  static char* new_buffer();
  void take_buffer_if_none();
  int refill_and_read_byte();
  const char* refill_view(size_t count);
  void flush_whole_buffer();
  bool write_slow(const void* data, size_t count);

  int descriptor_;
  bool is_writing_;
  bool has_failed_ = false;
  bool is_closed_ = false;
  bool close_result_ = true;
  char* buffer_;  // null for a reading stream before its first read
  bool owns_buffer_ = true;
  // Reading: how many bytes one refill may bring into the buffer.
  size_t read_room_ = kBufferSize;
  // Reading: bytes [read_next_, read_end_) of the buffer are unread and the
  // buffer's first byte lies at file position buffer_position_.
  size_t read_next_ = 0;
  size_t read_end_ = 0;
  uint64_t buffer_position_ = 0;
  // Writing: write_used_ bytes wait in the buffer, which the fast paths
  // fill up to write_limit_: kBufferSize while open for writing, else 0,
  // so that a write to a reading or closed stream takes the slow path and
  // fails there.
  size_t write_used_ = 0;
  size_t write_limit_;

  STREAM* next_open_ = nullptr;
  STREAM* previous_open_ = nullptr;
  friend void flush_open_streams();
};

// Flushes every open writing stream, as the run-time does at process exit.
void flush_open_streams();

#endif
