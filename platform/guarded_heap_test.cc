#include "platform/guarded_heap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <vector>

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

TEST(GuardedHeap, ADamagedGuardMakesTheHeapUnsound) {
  // One byte before, one into the block's header, one past the end.
  for (int offset : {-1, -17, 10}) {
    SCOPED_TRACE(offset);
    GUARDED_HEAP heap;
    char* intact = static_cast<char*>(heap.allocate(3));
    char* damaged = static_cast<char*>(heap.allocate(10));
    damaged[offset] = static_cast<char>(damaged[offset] ^ 0x40);
    EXPECT_FALSE(heap.is_sound());
    EXPECT_FALSE(heap.is_live(intact));  // no block is live in an unsound heap
  }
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

}  // namespace
