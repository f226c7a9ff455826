// Filter records and write-time filtering: the LZ decoder keeps the filter
// programs that records bring, queues the regions they declare, and runs the
// filter machine over each region once it is decoded, writing the machine's
// output in its place.
#include "base/memory.h"
#include "unpack/lz_decoder.h"

namespace tev {

namespace {

inline void Store32(uint8_t* p, uint32_t v) { MemCopy(p, &v, 4); }

// Whole bytes of a record's field; false when they cannot be in the record.
bool ReadFieldBytes(BitReader& r, uint32_t count, uint32_t recordSize, DynArray<uint8_t>& out) {
  // A field longer than the whole record cannot be in it.
  if (count > recordSize) return false;
  out.Resize(count);
  for (uint32_t i = 0; i < count; i++) out[i] = static_cast<uint8_t>(r.ReadBits(8));
  return true;
}

}  // namespace

bool LzDecoder::ReadFilterRecord() {
  uint32_t first = input.ReadBits(8);
  // The low three bits hold the size: values 1 to 6 directly, 7 adds a byte to 7 (first 0x86 with
  // next byte 10 gives 17), 8 takes 16 bits.
  uint32_t count = (first & 7) + 1;
  if (count == 7) {
    count = input.ReadBits(8) + 7;
  } else if (count == 8) {
    count = input.ReadBits(16);
  }
  recordBytes.Resize(count);
  for (uint32_t i = 0; i < count; i++) {
    // Refills when the reader nears its valid end; a failed refill ends the record unless this is
    // its last byte.
    if (input.pos >= input.fillEnd - 1 && !input.Refill() && i != count - 1) return false;
    recordBytes[i] = static_cast<uint8_t>(input.ReadBits(8));
  }
  // A record cut short by the end of the packed data is damaged.
  if (input.Overrun()) return false;
  return AddFilterRecord(first, recordBytes.Data(), count);
}

bool LzDecoder::ReadPpmFilterRecord() {
  // A byte the model cannot give leaves it unusable, as any PPMd error does.
  auto next = [this](uint32_t* value) {
    int b = ppm.DecodeByte();
    // The flag is set on the first failure and the byte is left as a negative value cast to
    // unsigned.
    if (b < 0) ppmError = true;
    *value = static_cast<uint32_t>(b);
    return b >= 0;
  };
  uint32_t first, count, low;
  if (!next(&first)) return false;
  count = (first & 7) + 1;
  if (count == 7) {
    if (!next(&count)) return false;
    count += 7;
  } else if (count == 8) {
    if (!next(&count) || !next(&low)) return false;
    // The first byte is the high half of the 16-bit size.
    count = count << 8 | low;
  }
  recordBytes.Resize(count);
  for (uint32_t i = 0; i < count; i++) {
    uint32_t b;
    if (!next(&b)) return false;
    recordBytes[i] = static_cast<uint8_t>(b);
  }
  return AddFilterRecord(first, recordBytes.Data(), count);
}

// The whole record is read and checked before anything changes, so a damaged
// one leaves the programs, the queue and the last program number as they were.
bool LzDecoder::AddFilterRecord(uint32_t first, const uint8_t* bytes, uint32_t count) {
  // The record must fit in the record reader's buffer, which Load would otherwise cut short.
  if (count > static_cast<uint32_t>(BitReader::kBufferSize)) return false;
  BitReader& r = recordReader;
  r.Load(bytes, static_cast<int>(count));

  bool reset = false;
  uint32_t num = lastFilterNum;
  // Bit 0x80 carries an explicit program number: 0 resets all filters and selects program 0, any
  // other value n selects program n - 1; without it the last program is reused.
  if (first & 0x80) {
    num = ReadVarNumber(r);
    if (num == 0) {
      reset = true;
    } else {
      num--;
    }
  }
  // After a reset no programs or lengths survive, so only number 0, a new program, is allowed.
  const size_t programCount = reset ? 0 : programs.Count();
  const size_t lengthCount = reset ? 0 : lastLengths.Count();
  if (num > programCount || num > lengthCount) return false;
  // A number one past the last known program brings a new program; a larger one is rejected.
  const bool newProgram = num == programCount;
  const uint32_t useCount = newProgram ? 0 : programs[num]->useCount + 1;

  uint32_t distance = ReadVarNumber(r);
  // Bit 0x40 adds 258 to the distance from the window position to the region's start.
  if (first & 0x40) distance += 258;
  uint32_t length = 0;
  if (first & 0x20) {
    length = ReadVarNumber(r);
  } else if (num < lengthCount) {
    length = lastLengths[num];
  }
  // Register 3 points at the global area, 4 holds the length and 5 the use count; bit 0x10 brings
  // a 7-bit mask whose set bits replace single registers.
  uint32_t initR[7] = {0, 0, 0, kVmGlobalAddr, length, useCount, 0};
  if (first & 0x10) {
    uint32_t mask = r.ReadBits(7);
    for (int i = 0; i < 7; i++)
      if (mask & (1u << i)) initR[i] = ReadVarNumber(r);
  }
  DynArray<uint8_t> code;
  if (newProgram) {
    uint32_t codeSize = ReadVarNumber(r);
    // Only a new program carries code, of 1 to 0xFFFF bytes that must fit in the record.
    if (codeSize == 0 || codeSize >= 0x10000 || !ReadFieldBytes(r, codeSize, count, code)) return false;
  }
  DynArray<uint8_t> recordData;
  if (first & 0x08) {
    uint32_t dataSize = ReadVarNumber(r);
    if (dataSize >= 0x10000 || !ReadFieldBytes(r, dataSize, count, recordData)) return false;
  }
  if (r.Overrun()) return false;
  size_t live = 0;
  // With a reset every pending region will be dropped, so none count toward the limit.
  for (size_t i = 0; i < pending.Count(); i++)
    if (pending[i] && !reset) live++;
  if (live >= kMaxPendingFilters) return false;

  // From here the decoder's state changes; every check above has passed.
  vm.EnsureMemory();
  if (reset) ResetFilters();
  FilterEntry* program;
  if (newProgram) {
    program = new FilterEntry;
    vm.Prepare(code.Data(), static_cast<uint32_t>(code.Count()), program->program);
    // The new entry lands at index num, which equals the old count.
    programs.Grow(1);
    programs[num] = program;
    lastLengths.Grow(1);
  } else {
    program = programs[num];
    program->useCount++;
  }
  lastLengths[num] = length;
  lastFilterNum = num;

  FilterEntry* region = new FilterEntry;
  region->blockStart = (winPos + distance) & kRingMask;
  region->blockLength = length;
  region->useCount = useCount;
  // The region lies beyond the unflushed data after wrapping, so it belongs to the window's next
  // pass: with winPos 100 and flushedPos 40, a start landing at 40 or later is marked.
  region->nextWindow = flushedPos != winPos && distance >= ((flushedPos - winPos) & kRingMask);
  VmProgram& run = region->program;
  run.sharedCmds = program->program.cmds.Data();
  run.cmdCount = static_cast<uint32_t>(program->program.cmds.Count());
  size_t staticSize = program->program.staticData.Count();
  // Static data is copied only when it is non-empty and smaller than the global area.
  if (staticSize > 0 && staticSize < kVmGlobalSize) run.staticData.CopyFrom(program->program.staticData);
  for (int i = 0; i < 7; i++) run.initR[i] = initR[i];
  // The global area holds the seven registers, the output length and the use count at their fixed
  // addresses, then the record's own data.
  run.globalData.Resize(kVmGlobalFixedSize + recordData.Count());
  uint8_t* global = run.globalData.Data();
  MemSet(global, 0, kVmGlobalFixedSize);
  for (int i = 0; i < 7; i++) Store32(global + 4 * i, initR[i]);
  Store32(global + kVmOutLengthAddr - kVmGlobalAddr, length);
  Store32(global + kVmUseCountAddr - kVmGlobalAddr, useCount);
  if (recordData.Count()) MemCopy(global + kVmGlobalFixedSize, recordData.Data(), recordData.Count());

  // Live regions move to the front in their order; the new one follows them.
  live = 0;
  for (size_t i = 0; i < pending.Count(); i++)
    if (pending[i]) pending[live++] = pending[i];
  // With no free slot the queue grows by one to take the new region.
  if (live == pending.Count()) pending.Grow(1);
  for (size_t i = live; i < pending.Count(); i++) pending[i] = nullptr;
  pending[live] = region;
  return true;
}

void LzDecoder::ResetFilters() {
  for (size_t i = 0; i < programs.Count(); i++) delete programs[i];
  for (size_t i = 0; i < pending.Count(); i++) delete pending[i];
  programs.Clear();
  pending.Clear();
  lastLengths.Clear();
  lastFilterNum = 0;
}

void LzDecoder::RunRegion(FilterEntry* region) {
  VmProgram& run = region->program;
  // The file position goes to register 6 and, as two 32-bit halves, low then high, into the global
  // area.
  run.initR[6] = static_cast<uint32_t>(writtenSize);
  Store32(run.globalData.Data() + kVmFilePosAddr - kVmGlobalAddr, static_cast<uint32_t>(writtenSize));
  Store32(run.globalData.Data() + kVmFilePosAddr + 4 - kVmGlobalAddr, static_cast<uint32_t>(writtenSize >> 32));
  vm.Execute(run);
}

void LzDecoder::WriteOut() {
  uint32_t border = flushedPos;
  // Decoded bytes not yet written, measured around the ring from the border.
  uint32_t avail = (winPos - border) & kRingMask;
  for (size_t i = 0; i < pending.Count(); i++) {
    FilterEntry* region = pending[i];
    if (!region) continue;
    // A region of the next pass is skipped once; clearing the flag lets a later call run it.
    if (region->nextWindow) {
      region->nextWindow = false;
      continue;
    }
    const uint32_t start = region->blockStart;
    const uint32_t length = region->blockLength;
    // Regions starting outside the unwritten bytes wait for a later call.
    if (((start - border) & kRingMask) >= avail) continue;
    if (border != start) {
      WriteArea(border, start);
      border = start;
      avail = (winPos - border) & kRingMask;
    }
    // The region is not fully decoded: plain bytes up to its start are written, and the rest waits
    // for more data.
    if (length > avail) {
      for (size_t j = i; j < pending.Count(); j++)
        if (pending[j]) pending[j]->nextWindow = false;
      flushedPos = border;
      return;
    }
    const uint32_t end = (start + length) & kRingMask;
    // A region crossing the ring's end is handed to the machine in two parts, tail first.
    if (start < end || end == 0) {
      vm.SetMemory(0, window + start, length);
    } else {
      const uint32_t tail = kRingSize - start;
      vm.SetMemory(0, window + start, tail);
      vm.SetMemory(tail, window, end);
    }
    RunRegion(region);
    const uint8_t* out = region->program.outData;
    uint32_t outSize = region->program.outSize;
    delete region;
    pending[i] = nullptr;
    // Regions at the same place that take the previous output as it is run in turn.
    while (i + 1 < pending.Count()) {
      FilterEntry* next = pending[i + 1];
      // A chained region must start at the same place, expect exactly the previous output's size,
      // and belong to this pass.
      if (!next || next->blockStart != start || next->blockLength != outSize || next->nextWindow) break;
      vm.SetMemory(0, out, outSize);
      RunRegion(next);
      out = next->program.outData;
      outSize = next->program.outSize;
      delete next;
      pending[++i] = nullptr;
    }
    // Only the last output of a chain replaces the region's bytes; the border moves to the
    // region's end.
    WriteBytes(out, outSize);
    border = end;
    avail = (winPos - border) & kRingMask;
  }
  WriteArea(border, winPos);
  flushedPos = winPos;
}

void LzDecoder::WriteArea(uint32_t start, uint32_t end) {
  // An end below the start means the area wraps: the tail is written, then the ring's head; equal
  // positions write nothing.
  if (end < start) {
    WriteBytes(window + start, kRingSize - start);
    WriteBytes(window, end);
  } else {
    WriteBytes(window + start, end - start);
  }
}

}  // namespace tev
