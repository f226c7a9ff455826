// The PPMd model's memory: one heap holding the history text (growing up from
// the bottom) and 12-byte units in 38 size classes above it. Where each
// request is served from is part of the packed format: the model restarts
// when an allocation fails, so encoder and decoder stay in step only if both
// run out of memory at the same symbol.
//
// References are 32-bit offsets from the heap's base; 0 is null (the text's
// first byte is never referenced as a unit or a successor).
#pragma once
#include <stdint.h>

namespace tev {

// Units per class: 1..4 by one, then by two, three and four up to 128; and
// the smallest class that holds n units.
struct UnitClassTables {
  uint8_t classUnits[38];
  uint8_t unitsToClass[128];
};

constexpr UnitClassTables MakeUnitClassTables() {
  UnitClassTables t{};
  uint32_t units = 0;
  for (int c = 0; c < 38; c++) {
    units += c < 4 ? 1 : c < 8 ? 2 : c < 12 ? 3 : 4;
    t.classUnits[c] = static_cast<uint8_t>(units);
  }
  int c = 0;
  for (uint32_t n = 1; n <= 128; n++) {
    if (t.classUnits[c] < n) c++;
    t.unitsToClass[n - 1] = static_cast<uint8_t>(c);
  }
  return t;
}

constexpr UnitClassTables kUnitClasses = MakeUnitClassTables();
static_assert(kUnitClasses.classUnits[37] == 128, "unit classes");

class UnitAllocator {
 public:
  static constexpr uint32_t kUnitSize = 12;
  static constexpr int kClasses = 38;
  static constexpr uint32_t kMaxUnits = 128;

  UnitAllocator() = default;
  ~UnitAllocator() { StopAllocator(); }
  UnitAllocator(const UnitAllocator&) = delete;
  UnitAllocator& operator=(const UnitAllocator&) = delete;

  // A heap of `megabytes` MiB, zeroed; keeps the current one when the size is
  // the same. Fatal ("Not enough memory") when the system cannot give it.
  void StartAllocator(uint32_t megabytes);
  void StopAllocator();
  // Empties the free lists and lays the heap out anew.
  void ResetAllocator();

  // Each returns 0 when memory is exhausted.
  uint32_t AllocOneUnit();
  uint32_t AllocUnits(uint32_t units);  // 1..128
  // A block of `units` that must hold one more; may move it.
  uint32_t GrowUnits(uint32_t block, uint32_t units);
  uint32_t ShrinkBlock(uint32_t block, uint32_t oldUnits, uint32_t newUnits);
  void ReleaseUnits(uint32_t block, uint32_t units) { InsertNode(block, UnitsToClass(units)); }

  // Bytes asked for the heap; 0 when none is held.
  uint32_t AllocatedSize() const { return size_; }
  uint8_t* Heap() const { return heap_; }
  // A record of `bytes` at `ref` lies in the units area (above the text,
  // within the heap's allocation).
  bool InUnits(uint32_t ref, uint32_t bytes) const {
    return ref > textPos && ref <= heapEnd && bytes <= heapEnd + kUnitSize - ref;
  }

  static uint32_t ClassUnits(int unitClass) { return kUnitClasses.classUnits[unitClass]; }
  static int UnitsToClass(uint32_t units) { return kUnitClasses.unitsToClass[units - 1]; }

  uint32_t textPos = 0;    // the next text byte
  uint32_t textLimit = 0;  // the text may grow up to here
  uint32_t unitsBase = 0;
  uint32_t gapLow = 0;     // never handed out between these two: multi-unit
  uint32_t gapHigh = 0;    // blocks come from below, single units from above
  uint32_t heapEnd = 0;    // the spare unit follows

 private:
  uint32_t Load32(uint32_t at) const;
  void Store32(uint32_t at, uint32_t value);
  uint16_t Load16(uint32_t at) const;
  void Store16(uint32_t at, uint16_t value);
  void InsertNode(uint32_t block, int unitClass);
  uint32_t RemoveNode(int unitClass);
  uint32_t AllocUnitsSlow(int unitClass);
  void SplitBlock(uint32_t block, int fromClass, int toClass);
  void MergeFreeBlocks();

  uint8_t* heap_ = nullptr;
  uint32_t size_ = 0;
  uint32_t freeHeads_[kClasses] = {};
  uint8_t glueCountdown_ = 0;
};

}  // namespace tev
