/*
 * Hands out 12-byte units from the PPMd heap that ResetAllocator lays out: text at the bottom,
 * then the units area, with a gap whose low end feeds multi-unit blocks and whose high end feeds
 * single units. Freed blocks go onto per-class singly linked lists threaded through their first 4
 * bytes. A request tries its class list, then the gap, then AllocUnitsSlow, which in turn merges
 * neighbouring free blocks, splits a larger free block or takes room from the top of the text
 * area. Every reference is a byte offset into heap_, and a return of 0 means no memory.
 */
#include "unpack/unit_allocator.h"

#include "base/memory.h"
#include "report/report.h"

namespace tev {

namespace {

// A free block being merged carries this stamp and its unit count in its
// first unit, followed by the links of the merge list.
constexpr uint16_t kFreeStamp = 0xFFFF;

}  // namespace

void UnitAllocator::StartAllocator(uint32_t megabytes) {
  // size_ keeps the unrounded size, while heapEnd is rounded down to whole units. For example, 1
  // MiB gives heapEnd 1048572 and 1048584 bytes allocated, the spare unit included.
  uint32_t wanted = megabytes << 20;
  if (wanted == size_) return;
  StopAllocator();
  uint32_t units = wanted / kUnitSize * kUnitSize;
  // The merge reads the unit after the topmost free block, which may be the
  // spare one: it must never look free.
  heap_ = static_cast<uint8_t*>(MemAllocPages(units + kUnitSize));
  if (!heap_) ReportMemoryError();
  heapEnd = units;
  size_ = wanted;
}

void UnitAllocator::StopAllocator() {
  if (size_ == 0) return;
  size_ = 0;
  // Frees the same byte count StartAllocator asked for: heapEnd plus the spare unit.
  MemFreePages(heap_, heapEnd + kUnitSize);
  heap_ = nullptr;
}

void UnitAllocator::ResetAllocator() {
  MemSet(freeHeads_, 0, sizeof(freeHeads_));
  textPos = 0;
  // Seven eighths of the size, in whole units, go to the units area and the rest to the text. For
  // example, 1 MiB gives 917448 bytes of units above 131128 of text, with the gap at first
  // spanning the whole units area.
  uint32_t unitsSize = kUnitSize * (size_ / 8 / kUnitSize * 7);
  uint32_t textSize = size_ - unitsSize;
  unitsBase = gapLow = textLimit = textSize;
  gapHigh = gapLow + unitsSize;
  // Zero makes the first slow allocation merge free blocks before anything else.
  glueCountdown_ = 0;
}

uint32_t UnitAllocator::Load32(uint32_t at) const {
  uint32_t v;
  MemCopy(&v, heap_ + at, 4);
  return v;
}

void UnitAllocator::Store32(uint32_t at, uint32_t value) { MemCopy(heap_ + at, &value, 4); }

uint16_t UnitAllocator::Load16(uint32_t at) const {
  uint16_t v;
  MemCopy(&v, heap_ + at, 2);
  return v;
}

void UnitAllocator::Store16(uint32_t at, uint16_t value) { MemCopy(heap_ + at, &value, 2); }

void UnitAllocator::InsertNode(uint32_t block, int unitClass) {
  // Pushes onto the class list with the link in the block's first 4 bytes. RemoveNode pops and
  // expects a non-empty list.
  Store32(block, freeHeads_[unitClass]);
  freeHeads_[unitClass] = block;
}

uint32_t UnitAllocator::RemoveNode(int unitClass) {
  uint32_t block = freeHeads_[unitClass];
  freeHeads_[unitClass] = Load32(block);
  return block;
}

uint32_t UnitAllocator::AllocOneUnit() {
  // Single units come down from the gap's top, so the gap shrinks from both ends.
  if (gapHigh != gapLow) return gapHigh -= kUnitSize;
  if (freeHeads_[0]) return RemoveNode(0);
  return AllocUnitsSlow(0);
}

uint32_t UnitAllocator::AllocUnits(uint32_t units) {
  int unitClass = UnitsToClass(units);
  if (freeHeads_[unitClass]) return RemoveNode(unitClass);
  uint32_t block = gapLow;
  // The whole class size is taken, which can exceed the request: 5 units come from class 4, which
  // holds 6.
  uint32_t bytes = kUnitSize * ClassUnits(unitClass);
  if (bytes <= gapHigh - gapLow) {
    gapLow += bytes;
    return block;
  }
  return AllocUnitsSlow(unitClass);
}

uint32_t UnitAllocator::AllocUnitsSlow(int unitClass) {
  // Merging runs on the first slow call after a reset, and after that only once 255 takes from the
  // text area have counted back down to zero.
  if (glueCountdown_ == 0) {
    glueCountdown_ = 255;
    MergeFreeBlocks();
    if (freeHeads_[unitClass]) return RemoveNode(unitClass);
  }
  int larger = unitClass + 1;
  while (larger < kClasses && !freeHeads_[larger]) larger++;
  if (larger == kClasses) {
    glueCountdown_--;
    uint32_t need = kUnitSize * ClassUnits(unitClass);
    // Room comes off the top of the text area, with unitsBase and textLimit moving down together.
    // When the text has no more than need bytes left, 0 is returned.
    if (textLimit - textPos <= need) return 0;
    textLimit -= need;
    unitsBase -= need;
    return unitsBase;
  }
  uint32_t block = RemoveNode(larger);
  SplitBlock(block, larger, unitClass);
  return block;
}

// Keeps the first units of the block for the smaller class and frees the rest.
void UnitAllocator::SplitBlock(uint32_t block, int fromClass, int toClass) {
  uint32_t rest = ClassUnits(fromClass) - ClassUnits(toClass);
  uint32_t at = block + kUnitSize * ClassUnits(toClass);
  int restClass = UnitsToClass(rest);
  // A rest that is not a class size splits into the next smaller class plus a remainder of 1 to 3
  // units, which is always an exact class. For example, taking class 0 from class 6 (10 units)
  // frees 8 units as class 5 and 1 as class 0.
  if (ClassUnits(restClass) != rest) {
    restClass--;
    InsertNode(at, restClass);
    at += kUnitSize * ClassUnits(restClass);
    rest -= ClassUnits(restClass);
    restClass = UnitsToClass(rest);
  }
  InsertNode(at, restClass);
}

uint32_t UnitAllocator::GrowUnits(uint32_t block, uint32_t units) {
  int oldClass = UnitsToClass(units);
  // Units that still fit the block's class need no move: 5 units sit in a 6-unit block, so growing
  // to 6 stays in place.
  if (oldClass == UnitsToClass(units + 1)) return block;
  uint32_t grown = AllocUnits(units + 1);
  // On failure the old block is left in place and not freed.
  if (!grown) return 0;
  // Only the units in use are copied, and the old block goes back on its own class list.
  MemCopy(heap_ + grown, heap_ + block, kUnitSize * units);
  InsertNode(block, oldClass);
  return grown;
}

uint32_t UnitAllocator::ShrinkBlock(uint32_t block, uint32_t oldUnits, uint32_t newUnits) {
  int oldClass = UnitsToClass(oldUnits);
  int newClass = UnitsToClass(newUnits);
  if (oldClass == newClass) return block;
  // A free block of the smaller class is used before splitting, and the data moves there.
  // Otherwise the block stays in place and its tail is freed.
  if (freeHeads_[newClass]) {
    uint32_t moved = RemoveNode(newClass);
    MemCopy(heap_ + moved, heap_ + block, kUnitSize * newUnits);
    InsertNode(block, oldClass);
    return moved;
  }
  SplitBlock(block, oldClass, newClass);
  return block;
}

// Joins free blocks that are neighbours in memory and hands them back to
// the lists in the largest classes they fill. The merge list is doubly
// linked through offsets 4 (next) and 8 (previous); 0 stands for its head.
void UnitAllocator::MergeFreeBlocks() {
  // The byte at the gap's low end is cleared so the unit after the last multi-unit block never
  // reads as stamped.
  if (gapLow != gapHigh) heap_[gapLow] = 0;
  uint32_t headNext = 0;
  auto setNext = [&](uint32_t b, uint32_t v) { b ? Store32(b + 4, v) : void(headNext = v); };
  auto setPrev = [&](uint32_t b, uint32_t v) {
    if (b) Store32(b + 8, v);
  };
  auto unlink = [&](uint32_t b) {
    uint32_t n = Load32(b + 4), p = Load32(b + 8);
    setNext(p, n);
    setPrev(n, p);
  };

  // Every class list is emptied onto the merge list, and each block gets the stamp and its class
  // size in units, so free neighbours can be found by address.
  for (int c = 0; c < kClasses; c++) {
    while (freeHeads_[c]) {
      uint32_t block = RemoveNode(c);
      Store32(block + 4, headNext);
      Store32(block + 8, 0);
      setPrev(headNext, block);
      headNext = block;
      Store16(block, kFreeStamp);
      Store16(block + 2, static_cast<uint16_t>(ClassUnits(c)));
    }
  }
  for (uint32_t block = headNext; block; block = Load32(block + 4)) {
    for (;;) {
      uint32_t units = Load16(block + 2);
      uint32_t neighbour = block + kUnitSize * units;
      // Only a stamped block directly after this one in memory is absorbed, and this repeats, so
      // runs of any length join as long as the count stays within 16 bits.
      if (Load16(neighbour) != kFreeStamp) break;
      uint32_t sum = units + Load16(neighbour + 2);
      if (sum >= 0x10000) break;
      // Unlinking the absorbed block keeps the outer walk from visiting it as a start of its own.
      unlink(neighbour);
      Store16(block + 2, static_cast<uint16_t>(sum));
    }
  }
  while (headNext) {
    uint32_t block = headNext;
    unlink(block);
    uint32_t units = Load16(block + 2);
    // Blocks over 128 units are cut into 128-unit pieces of the largest class first.
    for (; units > kMaxUnits; units -= kMaxUnits, block += kUnitSize * kMaxUnits) InsertNode(block, kClasses - 1);
    int unitClass = UnitsToClass(units);
    // A count between class sizes takes the class below and puts the 1 to 3 leftover units, class
    // tail - 1, at the block's end. For example, 7 units give 6 in class 4 and 1 in class 0.
    if (ClassUnits(unitClass) != units) {
      unitClass--;
      uint32_t tail = units - ClassUnits(unitClass);
      InsertNode(block + kUnitSize * (units - tail), static_cast<int>(tail) - 1);
    }
    InsertNode(block, unitClass);
  }
}

}  // namespace tev
