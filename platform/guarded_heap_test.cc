#include "platform/guarded_heap.h"

#include <gtest/gtest.h>

#include <cstring>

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

}  // namespace
