#include "platform/stream.h"

#include <cstring>
#include <new>

#include "platform/host_files.h"

namespace {

// The open streams, so that the process exit can flush them.
STREAM* first_open_stream = nullptr;

constexpr std::align_val_t BUFFER_ALIGNMENT{STREAM::kBufferAlignment};
constexpr size_t BUFFER_ROOM = STREAM::kBufferSize + STREAM::kWriteRoom + STREAM::kSlack;
// A view may begin anywhere in the first page, so reads fill the buffer to
// one page past kBufferSize, which leaves kSlack bytes after the last view.
constexpr size_t READ_LIMIT = STREAM::kBufferSize + STREAM::kBufferAlignment;
static_assert(READ_LIMIT + STREAM::kSlack <= BUFFER_ROOM, "a view has its slack inside the buffer");
static_assert(STREAM::kBufferSize % STREAM::kBufferAlignment == 0, "whole buffers end on a page");

}  // namespace

STREAM::STREAM(int descriptor, bool is_writing)
    : descriptor_(descriptor),
      is_writing_(is_writing),
      buffer_(is_writing ? new_buffer() : nullptr),
      write_limit_(is_writing ? kBufferSize : 0) {
  next_open_ = first_open_stream;
  if (first_open_stream) first_open_stream->previous_open_ = this;
  first_open_stream = this;
}

STREAM::~STREAM() {
  close();
  if (previous_open_) previous_open_->next_open_ = next_open_;
  else first_open_stream = next_open_;
  if (next_open_) next_open_->previous_open_ = previous_open_;
  if (owns_buffer_ && buffer_) ::operator delete(buffer_, BUFFER_ALIGNMENT);
}

void flush_open_streams() {
  for (STREAM* stream = first_open_stream; stream; stream = stream->next_open_) stream->flush();
}

void STREAM::read_through(char* buffer, size_t room) {
  if (is_writing_ || buffer_ || room <= kSlack) return;
  buffer_ = buffer;
  owns_buffer_ = false;
  read_room_ = room - kSlack;
}

// A zeroed buffer on a page boundary; no memory ends the run through the
// out-of-memory handler.
char* STREAM::new_buffer() {
  void* block = ::operator new(BUFFER_ROOM, BUFFER_ALIGNMENT);
  std::memset(block, 0, BUFFER_ROOM);
  return static_cast<char*>(block);
}

void STREAM::take_buffer_if_none() {
  if (!buffer_) buffer_ = new_buffer();
}

int STREAM::refill_and_read_byte() {
  if (is_writing_ || is_closed_) return STREAM_EOF;
  take_buffer_if_none();
  buffer_position_ += read_end_;
  read_next_ = read_end_ = 0;
  int64_t got = host_read(descriptor_, buffer_, read_room_);
  if (got < 0) has_failed_ = true;
  if (got <= 0) return STREAM_EOF;
  read_end_ = static_cast<size_t>(got);
  return static_cast<unsigned char>(buffer_[read_next_++]);
}

const char* STREAM::refill_view(size_t count) {
  if (is_writing_ || is_closed_ || count > read_room_) return nullptr;
  take_buffer_if_none();
  // In a buffer of its own, the unread rest goes to the first page, at its
  // offset within a page of the file, with the bytes before it in that page
  // when the buffer holds them; else to the front. Bytes before the
  // position stay readable.
  const uint64_t position = buffer_position_ + read_next_;
  const size_t page_offset = owns_buffer_ ? static_cast<size_t>(position % kBufferAlignment) : 0;
  const size_t kept_before = read_next_ >= page_offset ? page_offset : 0;
  const size_t first = read_next_ - kept_before;
  const size_t limit = owns_buffer_ ? READ_LIMIT : read_room_;
  std::memmove(buffer_, buffer_ + first, read_end_ - first);
  buffer_position_ += first;
  read_next_ -= first;
  read_end_ -= first;
  while (read_end_ - read_next_ < count) {
    int64_t got = host_read(descriptor_, buffer_ + read_end_, limit - read_end_);
    if (got < 0) has_failed_ = true;
    if (got <= 0) return nullptr;
    read_end_ += static_cast<size_t>(got);
  }
  const char* view = buffer_ + read_next_;
  read_next_ += count;
  return view;
}

// Writes the first kBufferSize bytes and keeps the rest, so that every write
// to the host file is a whole buffer at a multiple of its size.
void STREAM::flush_whole_buffer() {
  if (!host_write(descriptor_, buffer_, kBufferSize)) has_failed_ = true;
  write_used_ -= kBufferSize;
  std::memmove(buffer_, buffer_ + kBufferSize, write_used_);
}

size_t STREAM::read_block(void* destination, size_t count) {
  if (is_writing_ || is_closed_) return 0;
  take_buffer_if_none();
  char* out = static_cast<char*>(destination);
  size_t done = 0;
  while (done < count) {
    size_t buffered = read_end_ - read_next_;
    if (buffered > 0) {
      size_t take = buffered < count - done ? buffered : count - done;
      std::memcpy(out + done, buffer_ + read_next_, take);
      read_next_ += take;
      done += take;
      continue;
    }
    buffer_position_ += read_end_;
    read_next_ = read_end_ = 0;
    // A large remainder goes straight to the caller; a small one refills.
    if (count - done >= read_room_) {
      int64_t got = host_read(descriptor_, out + done, count - done);
      if (got < 0) has_failed_ = true;
      if (got <= 0) break;
      done += static_cast<size_t>(got);
      buffer_position_ += static_cast<uint64_t>(got);
    } else {
      int64_t got = host_read(descriptor_, buffer_, read_room_);
      if (got < 0) has_failed_ = true;
      if (got <= 0) break;
      read_end_ = static_cast<size_t>(got);
    }
  }
  return done;
}

char* STREAM::read_line(char* destination, int room) {
  if (room <= 0) return nullptr;
  int used = 0;
  while (used < room - 1) {
    int c = read_byte();
    if (c == STREAM_EOF) break;
    destination[used++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  if (used == 0 && room > 1) return nullptr;
  destination[used] = '\0';
  return destination;
}

uint64_t STREAM::position() const {
  if (is_writing_) {
    int64_t at = host_position(descriptor_);
    return at < 0 ? 0 : static_cast<uint64_t>(at) + write_used_;
  }
  return buffer_position_ + read_next_;
}

bool STREAM::seek(uint64_t target) {
  if (is_closed_) return false;
  if (is_writing_) {
    if (!flush()) return false;
    return host_seek(descriptor_, target);
  }
  if (target >= buffer_position_ && target <= buffer_position_ + read_end_) {
    read_next_ = static_cast<size_t>(target - buffer_position_);
    return true;
  }
  if (!host_seek(descriptor_, target)) return false;
  buffer_position_ = target;
  read_next_ = read_end_ = 0;
  return true;
}

int64_t STREAM::size() const { return host_file_size(descriptor_); }

bool STREAM::write_slow(const void* data, size_t count) {
  if (!is_writing_ || is_closed_) {
    has_failed_ = true;
    return false;
  }
  // Fill the buffer to the brim first: the host file is written in whole
  // buffers, each at a multiple of the buffer size, which a file system
  // takes much faster than writes that start and end inside a page.
  const char* bytes = static_cast<const char*>(data);
  size_t room = kBufferSize - write_used_;
  std::memcpy(buffer_ + write_used_, bytes, room);
  write_used_ = kBufferSize;
  bytes += room;
  count -= room;
  if (!flush()) return false;
  size_t whole = count / kBufferSize * kBufferSize;
  if (whole > 0 && !host_write(descriptor_, bytes, whole)) has_failed_ = true;
  std::memcpy(buffer_, bytes + whole, count - whole);
  write_used_ = count - whole;
  return !has_failed_;
}

bool STREAM::write_text(const char* text) { return write(text, std::strlen(text)); }

bool STREAM::flush() {
  if (!is_writing_ || is_closed_) return !has_failed_;
  if (write_used_ > 0) {
    if (!host_write(descriptor_, buffer_, write_used_)) has_failed_ = true;
    write_used_ = 0;
  }
  return !has_failed_;
}

bool STREAM::close() {
  if (is_closed_) return close_result_;
  bool is_good = flush();
  if (!host_close(descriptor_)) is_good = false;
  is_closed_ = true;
  write_limit_ = 0;
  close_result_ = is_good && !has_failed_;
  return close_result_;
}

bool STREAM::set_length(int64_t length) {
  if (is_closed_ || length < 0) return false;
  if (is_writing_ && !flush()) return false;
  return host_set_file_length(descriptor_, length);
}

bool STREAM::identity(uint64_t* device, uint64_t* inode) const {
  return !is_closed_ && host_file_identity(descriptor_, device, inode);
}
