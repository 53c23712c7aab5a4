#include "platform/guarded_heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "platform/test_host.h"

namespace {

TEST(GuardedHeap, KeepsARecordOfLiveBlocks) {
  GUARDED_HEAP heap;
  EXPECT_TRUE(heap.is_sound());  // an empty heap is sound
  char* first = static_cast<char*>(heap.allocate(10));
  char* second = static_cast<char*>(heap.allocate(0));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(heap.live_count(), 2u);
  EXPECT_TRUE(heap.is_live(first));
  EXPECT_TRUE(heap.is_live(second));
  EXPECT_FALSE(heap.is_live(first + 1));  // inside a block is no block
  EXPECT_FALSE(heap.is_live(nullptr));
  heap.release(first);
  EXPECT_FALSE(heap.is_live(first));
  heap.release(first);  // released twice: ignored
  EXPECT_EQ(heap.live_count(), 1u);
  EXPECT_TRUE(heap.is_sound());
}

TEST(GuardedHeap, ResizesAsReallocDoes) {
  GUARDED_HEAP heap;
  char* block = static_cast<char*>(heap.resize(nullptr, 4));  // null: a fresh block
  ASSERT_NE(block, nullptr);
  std::memcpy(block, "abcd", 4);
  char* grown = static_cast<char*>(heap.resize(block, 100));
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(std::memcmp(grown, "abcd", 4), 0);
  EXPECT_FALSE(heap.is_live(block) && block != grown);
  char* shrunk = static_cast<char*>(heap.resize(grown, 2));
  ASSERT_NE(shrunk, nullptr);
  EXPECT_EQ(std::memcmp(shrunk, "ab", 2), 0);
  EXPECT_EQ(heap.resize(shrunk, 0), nullptr);  // size 0 releases
  EXPECT_EQ(heap.live_count(), 0u);
  char not_a_block[16];
  EXPECT_EQ(heap.resize(not_a_block, 8), nullptr);  // never touched
  EXPECT_EQ(heap.live_count(), 0u);
}

constexpr unsigned char GUARD = 0xA5;

// How many guard bytes stand before a block: counted back from it.
size_t front_guard_size(const unsigned char* block) {
  size_t size = 0;
  while (size < 64 && block[-1 - static_cast<ptrdiff_t>(size)] == GUARD) ++size;
  return size;
}

// Each damage is one change to a block of 10 bytes: a byte of its guards
// or of its header, or its size (the header's first number) alone, with
// the bytes that the changed size takes for its back guard looking like
// one. The heap is unsound and no block is live.
TEST(GuardedHeap, ADamagedGuardMakesTheHeapUnsound) {
  struct DAMAGE {
    const char* what;
    void (*apply)(unsigned char* block, size_t front);
  };
  const DAMAGE damages[] = {
      {"last byte of the front guard", [](unsigned char* block, size_t) { block[-1] ^= 0x40; }},
      {"first byte of the front guard",
       [](unsigned char* block, size_t front) { block[-static_cast<ptrdiff_t>(front)] ^= 0x40; }},
      {"byte before the front guard",
       [](unsigned char* block, size_t front) { block[-1 - static_cast<ptrdiff_t>(front)] ^= 0x40; }},
      {"first byte of the back guard", [](unsigned char* block, size_t) { block[10] ^= 0x40; }},
      {"last byte of the back guard", [](unsigned char* block, size_t) { block[10 + 15] ^= 0x40; }},
      {"the size alone, 10 made 4",
       [](unsigned char* block, size_t front) {
         std::memset(block, GUARD, 10);
         size_t size = 4;
         std::memcpy(block - front - sizeof(uintptr_t) - sizeof(size_t), &size, sizeof size);
       }},
  };
  for (const DAMAGE& damage : damages) {
    SCOPED_TRACE(damage.what);
    GUARDED_HEAP heap;
    unsigned char* intact = static_cast<unsigned char*>(heap.allocate(3));
    unsigned char* damaged = static_cast<unsigned char*>(heap.allocate(10));
    ASSERT_NE(intact, nullptr);
    ASSERT_NE(damaged, nullptr);
    const size_t front = front_guard_size(damaged);
    ASSERT_GE(front, 16u);
    EXPECT_TRUE(heap.is_sound());
    damage.apply(damaged, front);
    EXPECT_FALSE(heap.is_sound());
    EXPECT_FALSE(heap.is_live(intact));  // no block is live in an unsound heap
    EXPECT_FALSE(heap.is_live(damaged));
  }
}

// A host heap that notes every size it is asked for and, while refusing,
// gives nothing.
class NOTING_HOST_HEAP : public GUARDED_HEAP {
 public:
  std::vector<size_t> asked;
  bool is_refusing = false;

 protected:
  void* take_host_memory(size_t size) override {
    asked.push_back(size);
    return is_refusing ? nullptr : GUARDED_HEAP::take_host_memory(size);
  }
};

// A size whose block (header, guards and the size) would pass SIZE_MAX is
// refused before anything is asked of the host: the sum would wrap to a
// small block. The header and guards take 48 bytes where blocks are aligned
// to 16 (i386, the 64-bit hosts) and 40 where they are aligned to 8
// (armhf), so the sizes are counted from what the host is asked for a
// block of 8. The largest size that does not wrap asks for SIZE_MAX itself.
TEST(GuardedHeap, RefusesASizeThatWouldWrapTheBlock) {
  NOTING_HOST_HEAP heap;
  void* live = heap.allocate(8);
  ASSERT_NE(live, nullptr);
  ASSERT_FALSE(heap.asked.empty());
  const size_t overhead = heap.asked.front() - 8;
  EXPECT_EQ(overhead, sizeof(size_t) + sizeof(uintptr_t) + front_guard_size(static_cast<unsigned char*>(live)) + 16);
  heap.is_refusing = true;
  struct CASE {
    size_t size;
    std::vector<size_t> asked;  // of the host, by allocate and then by resize
  };
  const CASE cases[] = {
      {SIZE_MAX, {}},
      {SIZE_MAX - 1, {}},
      {SIZE_MAX - overhead + 1, {}},
      {SIZE_MAX - overhead, {SIZE_MAX, SIZE_MAX}},
  };
  for (const CASE& one : cases) {
    SCOPED_TRACE(SIZE_MAX - one.size);
    heap.asked.clear();
    EXPECT_EQ(heap.allocate(one.size), nullptr);
    EXPECT_EQ(heap.resize(live, one.size), nullptr);
    EXPECT_EQ(heap.asked, one.asked);
    EXPECT_EQ(heap.live_count(), 1u);
    EXPECT_TRUE(heap.is_live(live));
    EXPECT_TRUE(heap.is_sound());
  }
}

// However many blocks are live, a pointer that is no block is looked up
// and found not live: the record never fills up so that a search for a
// stranger goes round for ever. The child has a time limit, so that such
// a search fails instead of hanging.
TEST(GuardedHeap, FindsNoStrangerAtAnyNumberOfLiveBlocks) {
  EXPECT_EXIT(
      {
        limit_process_time(20);
        bool is_right = true;
        static char strangers[64];
        for (size_t count = 1; count <= 40 && is_right; ++count) {
          GUARDED_HEAP heap;
          std::vector<void*> blocks;
          for (size_t i = 0; i < count; ++i) blocks.push_back(heap.allocate(i));
          for (size_t at = 0; at < sizeof strangers; ++at) is_right = is_right && !heap.is_live(strangers + at);
          heap.release(blocks.front());
          is_right = is_right && !heap.is_live(blocks.front()) && heap.live_count() == count - 1;
          for (size_t i = 1; i < count; ++i) is_right = is_right && heap.is_live(blocks[i]);
        }
        std::_Exit(is_right ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// Many blocks taken and given back in a shuffled order: the record knows
// exactly the live ones all along.
TEST(GuardedHeap, RecordFollowsEveryAllocationAndRelease) {
  GUARDED_HEAP heap;
  std::mt19937 random(13);
  std::vector<char*> live;
  std::vector<char*> released;
  for (int step = 0; step < 6000; ++step) {
    if (live.empty() || random() % 3 != 0) {
      char* block = static_cast<char*>(heap.allocate(random() % 40));
      ASSERT_NE(block, nullptr);
      live.push_back(block);
    } else {
      size_t index = random() % live.size();
      heap.release(live[index]);
      released.push_back(live[index]);
      live[index] = live.back();
      live.pop_back();
    }
    if (step % 1000 == 0) {
      std::set<char*> live_now(live.begin(), live.end());
      for (char* block : released) EXPECT_EQ(heap.is_live(block), live_now.count(block) > 0);
      released.clear();
    }
  }
  EXPECT_EQ(heap.live_count(), live.size());
  for (char* block : live) EXPECT_TRUE(heap.is_live(block));
  EXPECT_TRUE(heap.is_sound());
}

// A heap whose host gives no piece of memory of `refused_from` bytes or
// more, and counts what is taken and not yet given back.
class REFUSING_HOST_HEAP : public GUARDED_HEAP {
 public:
  explicit REFUSING_HOST_HEAP(size_t refused_from) : refused_from_(refused_from) {}
  long outstanding = 0;

 protected:
  void* take_host_memory(size_t size) override {
    if (size >= refused_from_) return nullptr;
    void* memory = GUARDED_HEAP::take_host_memory(size);
    if (memory) ++outstanding;
    return memory;
  }
  void give_host_memory(void* memory) override {
    if (memory) --outstanding;
    GUARDED_HEAP::give_host_memory(memory);
  }

 private:
  size_t refused_from_;
};

// When the record cannot grow, the block taken for it is given back and
// the allocation fails; the heap stays as it was.
TEST(GuardedHeap, ABlockWhoseRecordCannotGrowIsGivenBack) {
  // Blocks of one byte are small; the record's table soon is not.
  REFUSING_HOST_HEAP heap(1024);
  std::vector<void*> blocks;
  void* block;
  while (blocks.size() < 10000 && (block = heap.allocate(1))) blocks.push_back(block);
  ASSERT_LT(blocks.size(), 10000u);
  const long outstanding = heap.outstanding;  // the blocks and one table
  EXPECT_EQ(outstanding, static_cast<long>(blocks.size()) + 1);
  for (int attempt = 0; attempt < 3; ++attempt) EXPECT_EQ(heap.allocate(1), nullptr);
  EXPECT_EQ(heap.resize(blocks[0], 2), nullptr);
  EXPECT_EQ(heap.outstanding, outstanding);
  EXPECT_EQ(heap.live_count(), blocks.size());
  EXPECT_TRUE(heap.is_sound());
  for (void* live : blocks) EXPECT_TRUE(heap.is_live(live));
  // Room in the record again: blocks can be taken.
  heap.release(blocks.back());
  blocks.pop_back();
  EXPECT_NE(heap.allocate(1), nullptr);
}

// A host heap whose fresh memory is all zero bytes.
class ZEROING_HOST_HEAP : public GUARDED_HEAP {
 protected:
  void* take_host_memory(size_t size) override {
    void* memory = GUARDED_HEAP::take_host_memory(size);
    if (memory) std::memset(memory, 0, size);
    return memory;
  }
};

// A block grown well past its size keeps its bytes and takes nothing more
// from the old block: the bytes after them are the host's fresh ones, not
// the old block's back guard or what lies after it (which the sanitizer
// build sees read, too).
TEST(GuardedHeap, GrowsABlockFromItsOwnBytesOnly) {
  ZEROING_HOST_HEAP heap;
  unsigned char* block = static_cast<unsigned char*>(heap.allocate(4));
  ASSERT_NE(block, nullptr);
  std::memcpy(block, "abcd", 4);
  unsigned char* grown = static_cast<unsigned char*>(heap.resize(block, 4096));
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(std::memcmp(grown, "abcd", 4), 0);
  size_t first_nonzero = 4;
  while (first_nonzero < 4096 && grown[first_nonzero] == 0) ++first_nonzero;
  EXPECT_EQ(first_nonzero, 4096u);
  EXPECT_TRUE(heap.is_sound());
  EXPECT_EQ(heap.live_count(), 1u);
}

}  // namespace
