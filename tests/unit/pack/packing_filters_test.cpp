#include "pack/packing_filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "pack/filter_programs.h"
#include "pack/lz_encoder.h"
#include "pack/ppm_encoder.h"
#include "unpack/filter_vm.h"
#include "unpack/packed_source.h"
#include "unpack/standard_filters.h"

namespace tev {
namespace {

using Bytes = std::vector<uint8_t>;

// Something like x86 code: calls and jumps to targets near them among other bytes.
Bytes CodeLike(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes code;
  while (code.size() < size) {
    if (rng() % 6 == 0) {
      code.push_back(rng() % 3 ? 0xE8 : 0xE9);
      int32_t target = int32_t(rng() % 200000) - int32_t(code.size() % 100000);
      for (int k = 0; k < 4; k++) code.push_back(uint8_t(uint32_t(target) >> (8 * k)));
    } else {
      code.push_back(uint8_t(rng() % 64));
    }
  }
  code.resize(size);
  return code;
}

// A table of 16-bit samples of a slow wave with a little noise.
Bytes TableLike(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes table(size);
  for (size_t i = 0; i + 1 < size; i += 2) {
    int v = int(8000 * std::sin(double(i) / 500)) + int(rng() % 16);
    table[i] = uint8_t(v), table[i + 1] = uint8_t(v >> 8);
  }
  return table;
}

TEST(PackingFiltersTest, ProgramsAreRecognisedAsStandard) {
  for (uint32_t filter : {kFilterE8, kFilterE8E9, kFilterDelta}) {
    const Bytes& code = StandardProgramBytes(filter);
    EXPECT_EQ(StandardFilterOf(code.data(), uint32_t(code.size())), filter);
    FilterVm vm;
    VmProgram program;
    vm.Prepare(code.data(), uint32_t(code.size()), program);
    ASSERT_EQ(program.cmds.Count(), 2u);
    EXPECT_EQ(program.cmds[0].opcode, kVmStandard);
    EXPECT_EQ(program.cmds[0].a.value, filter);
  }
}

// The call programs' last bits are never run: flipping one (and the
// checksum byte with it) keeps the code but loses the standard CRC-32, so the
// machine interprets it. The E8 program has no room for the length limit's
// test, which our regions never reach.
TEST(PackingFiltersTest, TheCallProgramsInterpretedMatchTheNativeFilters) {
  for (uint32_t filter : {kFilterE8, kFilterE8E9}) {
    Bytes code = StandardProgramBytes(filter);
    code.back() ^= 1;
    code[0] ^= 1;
    ASSERT_EQ(StandardFilterOf(code.data(), uint32_t(code.size())), 0u);
    FilterVm vm;
    vm.EnsureMemory();
    VmProgram program;
    vm.Prepare(code.data(), uint32_t(code.size()), program);
    ASSERT_GT(program.cmds.Count(), 2u);
    for (uint32_t length : {0u, 4u, 5u, 6000u, kMaxFilterRegion, kInPlaceFilterLimit}) {
      if (filter == kFilterE8 && length >= kInPlaceFilterLimit) continue;
      for (uint32_t fileOffset : {0u, 70000u, 0xFFFFFF00u}) {
        Bytes block = CodeLike(length, length + fileOffset);
        uint32_t regs[9] = {0, 0, 0, kVmGlobalAddr, length, 0, fileOffset, kVmMemSize, 0};
        memset(vm.Memory(), 0, kVmMemSize);
        std::copy(block.begin(), block.end(), vm.Memory());
        RunStandardFilter(filter, vm.Memory(), regs);
        Bytes native(vm.Memory(), vm.Memory() + length);

        memset(vm.Memory(), 0, kVmMemSize);
        std::copy(block.begin(), block.end(), vm.Memory());
        for (int i = 0; i < 7; i++) program.initR[i] = regs[i];
        program.globalData.Resize(kVmGlobalFixedSize);
        memset(program.globalData.Data(), 0, kVmGlobalFixedSize);
        memcpy(program.globalData.Data() + 0x1C, &length, 4);
        vm.Execute(program);
        ASSERT_EQ(program.outSize, length & kVmMemMask);
        EXPECT_TRUE(Bytes(program.outData, program.outData + length) == native)
            << filter << " " << length << " " << fileOffset;
      }
    }
  }
}

TEST(PackingFiltersTest, ForwardTransformsAreUndoneByTheStandardFilters) {
  FilterVm vm;
  vm.EnsureMemory();
  for (uint32_t filter : {kFilterE8, kFilterE8E9}) {
    for (uint32_t fileOffset : {0u, 123456u, 0x7FFFFF00u}) {
      Bytes block = CodeLike(kMaxFilterRegion, fileOffset);
      Bytes filtered = block;
      ASSERT_TRUE(EncodeCalls(filtered.data(), uint32_t(filtered.size()), fileOffset, filter));
      EXPECT_NE(filtered, block);
      memcpy(vm.Memory(), filtered.data(), filtered.size());
      uint32_t regs[9] = {0, 0, 0, kVmGlobalAddr, uint32_t(block.size()), 0, fileOffset, kVmMemSize, 0};
      RunStandardFilter(filter, vm.Memory(), regs);
      EXPECT_TRUE(Bytes(vm.Memory(), vm.Memory() + block.size()) == block) << filter << " " << fileOffset;
    }
  }
  for (uint32_t channels : {1u, 2u, 3u, 7u}) {
    Bytes block = TableLike(5001, channels);
    Bytes filtered = block;
    EncodeDelta(filtered.data(), uint32_t(filtered.size()), channels);
    memcpy(vm.Memory(), filtered.data(), filtered.size());
    uint32_t regs[9] = {channels, 0, 0, kVmGlobalAddr, uint32_t(block.size()), 0, 0, kVmMemSize, 0};
    RunStandardFilter(kFilterDelta, vm.Memory(), regs);
    const uint8_t* out = vm.Memory() + block.size();
    EXPECT_TRUE(Bytes(out, out + block.size()) == block) << channels;
  }
}

TEST(PackingFiltersTest, ChoosesByContent) {
  EXPECT_EQ(ChooseFilter(CodeLike(kMaxFilterRegion, 1).data(), kMaxFilterRegion).filter, kFilterE8E9);
  FilterChoice table = ChooseFilter(TableLike(kMaxFilterRegion, 2).data(), kMaxFilterRegion);
  EXPECT_EQ(table.filter, kFilterDelta);
  EXPECT_EQ(table.channels, 2u);
  std::mt19937 rng(3);
  Bytes noise(kMaxFilterRegion);
  for (uint8_t& b : noise) b = uint8_t(rng());
  EXPECT_EQ(ChooseFilter(noise.data(), noise.size()).filter, 0u);
  const char text[] = "Plain text gains nothing from either filter. ";
  Bytes prose;
  while (prose.size() < kMaxFilterRegion) prose.insert(prose.end(), text, text + sizeof text - 1);
  EXPECT_EQ(ChooseFilter(prose.data(), kMaxFilterRegion).filter, 0u);
}

// Code whose E9 bytes are mostly not jumps (their operands point far away).
Bytes CallsAmongFarE9(size_t size, uint32_t seed) {
  Bytes code = CodeLike(size, seed);
  for (size_t i = 0; i + 5 <= code.size(); i++)
    if (code[i] == 0xE9 && i % 4 != 0) code[i + 4] = 0x40, i += 4;
  return code;
}

// A relocation-like table: 24-byte entries of a rising address, a fixed
// type and a rising target.
Bytes RelocationLike(size_t size) {
  Bytes table(size);
  for (size_t i = 0; i + 24 <= size; i += 24) {
    uint64_t fields[3] = {0x3a0000 + i / 3, 8, 0x2b0000 + i * 5};
    memcpy(&table[i], fields, sizeof fields);
  }
  return table;
}

// Regions end where the content changes, at the pieces the choice is
// judged on; a short tail joins the region before it.
TEST(PackingFiltersTest, RegionsFollowTheContent) {
  struct Case {
    const char* name;
    Bytes data;
    uint32_t filter, channels, length;
  };
  auto join = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Case cases[] = {
      {"code", CodeLike(kMaxFilterRegion + 5000, 1), kFilterE8E9, 0, kMaxFilterRegion},
      {"code then table", join(CodeLike(12288, 2), TableLike(40000, 3)), kFilterE8E9, 0, 12288},
      {"table then code", join(TableLike(8192, 4), CodeLike(40000, 5)), kFilterDelta, 2, 8192},
      {"code, short tail", join(CodeLike(8192, 6), TableLike(1000, 7)), kFilterE8E9, 0, 9192},
      {"far E9 bytes", CallsAmongFarE9(20000, 8), kFilterE8, 0, 20000},
      {"relocations", RelocationLike(30000), kFilterDelta, 24, 30000},
  };
  for (const Case& c : cases) {
    FilterRegionChoice region = ChooseRegion(c.data.data(), c.data.size());
    EXPECT_EQ(region.choice.filter, c.filter) << c.name;
    EXPECT_EQ(region.choice.channels, c.channels) << c.name;
    EXPECT_EQ(region.length, c.length) << c.name;
  }
}

// Filtered streams through our decoder, solid ones too: the records reach
// the reader before their regions and its programs carry over.
TEST(PackingFiltersTest, FilteredStreamsRoundTripAndShrink) {
  Bytes code = CodeLike(700000, 4), table = TableLike(300000, 5), farE9 = CallsAmongFarE9(200000, 6);
  Bytes mixed = code;
  mixed.insert(mixed.end(), table.begin(), table.end());
  mixed.insert(mixed.end(), farE9.begin(), farE9.end());
  for (int level : {kLzLevelFastest, kLzLevelBest}) {
    Bytes plain = LzCompress(mixed.data(), mixed.size(), level, false);
    Bytes filtered = LzCompress(mixed.data(), mixed.size(), level, true);
    EXPECT_LT(filtered.size(), plain.size() * 9 / 10) << level;
    EXPECT_TRUE(testing::DecoderSession().Unpack(filtered, mixed.size()) == mixed) << level;
  }
  LzEncoder encoder;
  encoder.Init(kLzLevelDefault, true);
  testing::DecoderSession session;
  for (int file = 0; file < 3; file++) {
    const Bytes& data = file == 1 ? table : code;
    Bytes packed = encoder.Compress(data.data(), data.size(), file > 0);
    EXPECT_TRUE(session.Unpack(packed, data.size(), file > 0) == data) << file;
  }
}

// A stretch the best level codes with PPMd was filtered on its way through
// LZ, but the reader's window gets it raw: the same table again must not be
// coded as a copy of its filtered form.
TEST(PackingFiltersTest, AStretchCodedByPpmdStaysUnfilteredInTheLzHistory) {
  const Bytes table = TableLike(3 * kMaxFilterRegion, 6), code = CodeLike(2 * kMaxFilterRegion, 7);
  ASSERT_EQ(ChooseFilter(table.data(), kMaxFilterRegion).filter, kFilterDelta);
  LzEncoder lz;
  lz.Init(kLzLevelDefault, true);
  PpmEncoder ppm;
  ppm.Init(PpmSettings{6, 4});
  testing::DecoderSession session;
  Bytes first = lz.Compress(code.data(), code.size(), false);
  ASSERT_TRUE(session.Unpack(first, code.size()) == code);

  Bytes out;
  lz.StartFile(true);
  lz.EndForPpmBlock(out);
  LzEncoder::Checkpoint before = lz.Save();
  ppm.StartBlock(table.data(), table.size(), out);
  ppm.Write(table.data(), table.size(), out);
  ppm.EndBlock(false, out);
  Bytes dropped;
  lz.Write(table.data(), table.size(), dropped);
  lz.Flush(dropped);
  lz.Rewind(before, table.data(), table.size());
  lz.Write(table.data(), table.size(), out);
  lz.Write(code.data(), code.size(), out);
  lz.FinishFile(out);
  Bytes expected = table;
  expected.insert(expected.end(), table.begin(), table.end());
  expected.insert(expected.end(), code.begin(), code.end());
  EXPECT_TRUE(session.Unpack(out, expected.size(), true) == expected);
}

}  // namespace
}  // namespace tev
