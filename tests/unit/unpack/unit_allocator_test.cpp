#include "unpack/unit_allocator.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

namespace tev {
namespace {

// A 1 MiB heap: 131,128 bytes of text area, then 917,448 bytes of units up
// to the heap's size; the last whole unit ends at 1,048,572 and a spare
// unit follows.
constexpr uint32_t kTextSize = 131128;
constexpr uint32_t kHeapSize = 1u << 20;

class UnitAllocatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    alloc.StartAllocator(1);
    alloc.ResetAllocator();
  }
  // Takes every unit of the gap in blocks of 128.
  void ExhaustGap() {
    while (alloc.gapHigh - alloc.gapLow >= 128 * 12) alloc.AllocUnits(128);
    while (alloc.gapHigh != alloc.gapLow) alloc.AllocOneUnit();
  }
  UnitAllocator alloc;
};

TEST(UnitClassesTest, SizesAndLookUp) {
  const uint32_t expected[] = {1, 2, 3, 4, 6, 8, 10, 12, 15, 18, 21, 24, 28, 32};
  for (int c = 0; c < 14; c++) EXPECT_EQ(UnitAllocator::ClassUnits(c), expected[c]);
  EXPECT_EQ(UnitAllocator::ClassUnits(37), 128u);
  EXPECT_EQ(UnitAllocator::UnitsToClass(5), 4);     // 6 units
  EXPECT_EQ(UnitAllocator::UnitsToClass(13), 8);    // 15 units
  EXPECT_EQ(UnitAllocator::UnitsToClass(125), 37);  // 128 units
}

TEST_F(UnitAllocatorTest, LayoutOfAOneMebibyteHeap) {
  EXPECT_EQ(alloc.AllocatedSize(), kHeapSize);
  EXPECT_EQ(alloc.heapEnd, 1048572u);
  EXPECT_EQ(alloc.textPos, 0u);
  EXPECT_EQ(alloc.textLimit, kTextSize);
  EXPECT_EQ(alloc.unitsBase, kTextSize);
  EXPECT_EQ(alloc.gapLow, kTextSize);
  EXPECT_EQ(alloc.gapHigh, kHeapSize);
  // The spare unit is readable and zeroed: a record may end at heapEnd + 12.
  EXPECT_TRUE(alloc.InUnits(alloc.heapEnd, 12));
  EXPECT_FALSE(alloc.InUnits(alloc.heapEnd, 13));
  EXPECT_FALSE(alloc.InUnits(alloc.heapEnd + 12, 1));
  EXPECT_EQ(alloc.Heap()[alloc.heapEnd + 11], 0);
}

TEST_F(UnitAllocatorTest, SingleUnitsFromTheTopAndBlocksFromTheBottom) {
  EXPECT_EQ(alloc.AllocOneUnit(), kHeapSize - 12);
  EXPECT_EQ(alloc.AllocOneUnit(), kHeapSize - 24);
  EXPECT_EQ(alloc.AllocUnits(1), kTextSize);
  EXPECT_EQ(alloc.AllocUnits(5), kTextSize + 12);  // a class of 6 units
  EXPECT_EQ(alloc.AllocUnits(2), kTextSize + 12 + 72);
  // A released block serves the next request of its class.
  alloc.ReleaseUnits(kTextSize + 12, 5);
  EXPECT_EQ(alloc.AllocUnits(6), kTextSize + 12);
  alloc.ReleaseUnits(kHeapSize - 24, 1);
  EXPECT_EQ(alloc.AllocOneUnit(), kHeapSize - 36);  // the gap comes first
}

TEST_F(UnitAllocatorTest, GrowAndShrinkMoveOnlyAcrossClasses) {
  uint32_t block = alloc.AllocUnits(4);
  uint32_t grown = alloc.GrowUnits(block, 4);  // 4 -> 5: a class of 6, a new block
  EXPECT_EQ(grown, kTextSize + 48);
  EXPECT_EQ(alloc.GrowUnits(grown, 5), grown);  // 6 units hold 6
  // Shrinking with an empty target list splits in place: 6 -> 2 frees 4.
  EXPECT_EQ(alloc.ShrinkBlock(grown, 6, 2), grown);
  EXPECT_EQ(alloc.AllocUnits(4), grown + 24);
  // Within its class a block stays; with a block of the target class free,
  // the data moves there.
  alloc.ReleaseUnits(block, 4);
  uint32_t big = alloc.AllocUnits(10);
  EXPECT_EQ(alloc.ShrinkBlock(big, 10, 9), big);
  alloc.Heap()[big] = 0x77;
  EXPECT_EQ(alloc.ShrinkBlock(big, 10, 4), block);
  EXPECT_EQ(alloc.Heap()[block], 0x77);
}

TEST_F(UnitAllocatorTest, ExhaustedGapSplitsLargerBlocksThenCarvesTheText) {
  ExhaustGap();
  uint32_t top = alloc.gapLow;
  // Nothing free: the first slow request merges (nothing), then carves from
  // the top of the text area.
  EXPECT_EQ(alloc.AllocUnits(2), kTextSize - 24);
  EXPECT_EQ(alloc.textLimit, kTextSize - 24);
  EXPECT_EQ(alloc.unitsBase, kTextSize - 24);
  // A free block of 15 units is split: 2 handed out, 13 left as 12 + 1.
  uint32_t fifteen = top - 12 * 128;  // the last block of 128 taken from the gap
  alloc.ReleaseUnits(fifteen, 128);
  EXPECT_EQ(alloc.AllocUnits(2), fifteen);
  // 126 units remain: classes of 124 units (at +2) and 2 units (at +126).
  EXPECT_EQ(alloc.AllocUnits(124), fifteen + 24);
  EXPECT_EQ(alloc.AllocUnits(2), fifteen + 12 * 126);
  // The text area gives units while more than the request stays above the text.
  alloc.textPos = alloc.textLimit - 25;
  EXPECT_EQ(alloc.AllocUnits(2), kTextSize - 48);
  alloc.textPos = alloc.textLimit - 24;
  EXPECT_EQ(alloc.AllocUnits(2), 0u);
  EXPECT_EQ(alloc.AllocOneUnit(), alloc.textLimit - 12);
}

TEST_F(UnitAllocatorTest, MergeJoinsNeighboursIntoTheLargestClasses) {
  ExhaustGap();
  // Three neighbours of 128 units each and a lone unit elsewhere.
  uint32_t a = alloc.gapLow - 3 * 12 * 128;
  alloc.ReleaseUnits(a + 2 * 12 * 128, 128);
  alloc.ReleaseUnits(a, 128);
  alloc.ReleaseUnits(a + 12 * 128, 128);
  // 5 units come back as a class of 4 and a single unit after it.
  alloc.ReleaseUnits(kTextSize, 1);
  alloc.ReleaseUnits(kTextSize + 12, 4);
  // The first slow request merges; a class-6 block is split from the head of
  // class 37, the last of the three 128-unit pieces the merged block gave.
  EXPECT_EQ(alloc.AllocUnits(6), a + 2 * 12 * 128);
  // After the merge: 1 + 4 units became one block of 5, listed as 4 + 1.
  EXPECT_EQ(alloc.AllocUnits(4), kTextSize);
  EXPECT_EQ(alloc.AllocOneUnit(), kTextSize + 48);
}

TEST_F(UnitAllocatorTest, MergeStopsBelowSixtyFiveThousandUnits) {
  // 616 neighbouring blocks of 124 units, the rest of the gap taken.
  for (int i = 0; i < 616; i++) ASSERT_EQ(alloc.AllocUnits(124), kTextSize + 12 * 124 * i);
  while (alloc.gapHigh != alloc.gapLow) alloc.AllocOneUnit();
  for (int i = 0; i < 616; i++) alloc.ReleaseUnits(kTextSize + 12 * 124 * i, 124);
  // The merge joins 528 blocks (65,472 units; one more would pass 65,535),
  // then the other 88 (10,912 units). Cut into 128-unit pieces they leave
  // 64 and 32 units over; unbounded, 76,384 units would leave 96.
  EXPECT_EQ(alloc.AllocUnits(64), kTextSize + 12 * 128 * 511);
  EXPECT_EQ(alloc.AllocUnits(32), kTextSize + 12 * 124 * 528 + 12 * 128 * 85);
}

TEST_F(UnitAllocatorTest, TheSameSizeKeepsTheHeap) {
  uint8_t* heap = alloc.Heap();
  alloc.StartAllocator(1);
  EXPECT_EQ(alloc.Heap(), heap);
  alloc.StartAllocator(2);
  EXPECT_EQ(alloc.AllocatedSize(), 2u << 20);
  alloc.StopAllocator();
  EXPECT_EQ(alloc.AllocatedSize(), 0u);
  EXPECT_EQ(alloc.Heap(), nullptr);
}

TEST(UnitAllocatorDeathTest, AHeapTheSystemCannotGiveIsFatal) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the address sanitizer's reservations need more than the limit";
#endif
  auto askBeyondTheLimit = [] {
    rlimit limit = {};
    limit.rlim_cur = limit.rlim_max = 200u << 20;
    setrlimit(RLIMIT_AS, &limit);
    UnitAllocator alloc;
    alloc.StartAllocator(256);
  };
  EXPECT_EXIT(askBeyondTheLimit(), ::testing::ExitedWithCode(8), "");
}

}  // namespace
}  // namespace tev
