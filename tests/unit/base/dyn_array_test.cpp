/*
 * Tests DynArray's growth rule, how its storage behaves across reallocation, shrinking, copying
 * and clearing, and the out-of-memory exit. Each growth case sets a starting capacity with
 * AllocExact, grows once and compares both Capacity and Count. The other tests record Data and
 * Capacity before an operation to show whether it reallocated. The death test resets the fake
 * report first and expects exit code 8 when a size cannot be allocated.
 */
#include "base/dyn_array.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "support/fake_report.h"

namespace tev {
namespace {

struct GrowthCase {
  size_t startCapacity;  // reached with AllocExact; 0 leaves the array empty
  size_t grow;
  size_t expectedCapacity;
};

TEST(DynArrayTest, GrowthRule) {
  // Worked case: start 100, grow 1 gives count 101; the rule offers 100 + 100/4 + 32 = 157, which
  // covers 101, so capacity is 157. Growing by 58 needs 158 > 157, so the exact count is taken
  // instead.
  const GrowthCase cases[] = {
      {0, 1, 32},      // empty: 32 elements at once
      {0, 50, 50},     // more than 32 needed: exactly the new count
      {100, 1, 157},   // a quarter more plus 32
      {100, 57, 157},  // still within the rule's capacity
      {100, 58, 158},  // beyond it: exactly the new count
  };
  for (const GrowthCase& c : cases) {
    DynArray<uint16_t> array;
    if (c.startCapacity) array.AllocExact(c.startCapacity);
    array.Grow(c.grow);
    EXPECT_EQ(array.Capacity(), c.expectedCapacity) << c.startCapacity << " + " << c.grow;
    // Count equals startCapacity + grow, so AllocExact sets the count as well as the capacity.
    EXPECT_EQ(array.Count(), c.startCapacity + c.grow);
  }
}

TEST(DynArrayTest, AppendsKeepEarlierElementsAcrossReallocations) {
  DynArray<uint8_t> bytes;
  // 1000 single pushes from an empty array pass several reallocations; i * 7 wraps modulo 256 when
  // cast, and the check uses the same cast.
  for (int i = 0; i < 1000; ++i) bytes.PushByte(static_cast<uint8_t>(i * 7));
  ASSERT_EQ(bytes.Count(), 1000u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(bytes[i], static_cast<uint8_t>(i * 7)) << i;
}

TEST(DynArrayTest, ResizeShrinksOnlyTheCount) {
  DynArray<uint32_t> array;
  array.Resize(40);
  for (uint32_t i = 0; i < 40; ++i) array[i] = i * 3;
  // Pointer and capacity are kept to show that shrinking and regrowing within the capacity never
  // reallocate.
  const uint32_t* data = array.Data();
  size_t capacity = array.Capacity();
  array.Resize(10);
  EXPECT_EQ(array.Count(), 10u);
  EXPECT_EQ(array.Capacity(), capacity);
  EXPECT_EQ(array.Data(), data);
  // Growing back within the capacity keeps the old elements.
  array.Resize(40);
  EXPECT_EQ(array[39], 39u * 3);
  EXPECT_EQ(array.Data(), data);
}

TEST(DynArrayTest, CopyFromAndClear) {
  DynArray<uint32_t> source;
  for (uint32_t i = 0; i < 5; ++i) {
    source.Grow(1);
    source[i] = 0xA0000000u + i;
  }
  DynArray<uint32_t> copy;
  // The destination's larger capacity must not leak into the result: CopyFrom leaves exactly the
  // source's 5 elements.
  copy.AllocExact(200);
  copy.CopyFrom(source);
  ASSERT_EQ(copy.Count(), 5u);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(copy[i], 0xA0000000u + i);
  copy.Clear();
  EXPECT_EQ(copy.Count(), 0u);
  EXPECT_EQ(copy.Capacity(), 0u);
  EXPECT_EQ(copy.Data(), nullptr);
  DynArray<uint32_t> empty;
  source.CopyFrom(empty);
  EXPECT_EQ(source.Count(), 0u);
}

// Each case overflows a size: SIZE_MAX / 2 elements of 4 bytes exceed size_t in bytes, and 10 +
// (SIZE_MAX - 5) wraps the element count.
TEST(DynArrayDeathTest, ImpossibleSizeIsOutOfMemory) {
  testing::Fake().Reset();
  EXPECT_EXIT(
      {
        DynArray<uint32_t> array;
        array.Grow(SIZE_MAX / 2);
      },
      ::testing::ExitedWithCode(8), "");
  EXPECT_EXIT(
      {
        DynArray<uint8_t> array;
        array.Grow(10);
        array.Grow(SIZE_MAX - 5);
      },
      ::testing::ExitedWithCode(8), "");
}

}  // namespace
}  // namespace tev
