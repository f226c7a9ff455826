// The decoder's PPMd path: a stream assembled by hand from the format's
// rules, block headers, and streams of the archive builder's encoders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "pack/lz_encoder.h"
#include "pack/mixed_encoder.h"
#include "pack/ppm_encoder.h"
#include "unpack/packed_source.h"
#include "unpack/ppm_model_coding.h"
#include "unpack/vm_program_writer.h"

namespace tev {
namespace {

using Bytes = std::vector<uint8_t>;
using Session = testing::DecoderSession;

// A range encoder written from the format's formulas, apart from ours.
class FormulaRangeEncoder {
 public:
  void Code(uint32_t low, uint32_t high, uint32_t scale) {
    range_ /= scale;
    low_ += range_ * low;
    range_ *= high - low;
    while ((low_ ^ (low_ + range_)) < (1u << 24) || (range_ < (1u << 15) && ((range_ = -low_ & 0x7FFF), true))) {
      bytes.push_back(uint8_t(low_ >> 24));
      low_ <<= 8;
      range_ <<= 8;
    }
  }
  void Flush() {
    for (int i = 0; i < 4; i++, low_ <<= 8) bytes.push_back(uint8_t(low_ >> 24));
  }
  Bytes bytes;

 private:
  uint32_t low_ = 0, range_ = 0xFFFFFFFF;
};

Bytes Text(size_t size, uint32_t seed) {
  static const char* kWords[] = {"the ", "model ", "of ", "contexts ", "and ", "escape ", "symbols ", "is ",
                                 "a ", "range ", "coder\n", "with ", "states, ", "frequencies. ", "Order ", "64 "};
  std::mt19937 rng(seed);
  Bytes bytes;
  while (bytes.size() < size) {
    const char* w = kWords[rng() % 16];
    bytes.insert(bytes.end(), w, w + strlen(w));
  }
  bytes.resize(size);
  return bytes;
}

Bytes Random(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes bytes(size);
  for (uint8_t& b : bytes) b = uint8_t(rng());
  return bytes;
}

// Every byte value, the escape byte included, and long runs.
Bytes Runs(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes bytes;
  while (bytes.size() < size) bytes.insert(bytes.end(), 1 + rng() % 700, uint8_t(rng() % 4 == 0 ? rng() : 2));
  bytes.resize(size);
  return bytes;
}

// Code that calls a few routines from many places: filtered, the calls'
// operands repeat, so LZ with its filters beats PPMd on it.
Bytes Calls(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<Bytes> pieces(64);
  for (Bytes& piece : pieces) {
    piece.resize(8 + rng() % 32);
    for (uint8_t& b : piece) b = uint8_t(rng() % 0xE8);
  }
  Bytes code;
  while (code.size() < size) {
    const Bytes& piece = pieces[rng() % pieces.size()];
    code.insert(code.end(), piece.begin(), piece.end());
    const uint32_t target = 0x10000 * (1 + rng() % 16);
    const uint32_t operand = target - uint32_t(code.size() + 5);
    code.push_back(0xE8);
    for (int k = 0; k < 4; k++) code.push_back(uint8_t(operand >> (8 * k)));
  }
  code.resize(size);
  return code;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// One file's stream, PPMd only.
Bytes PpmFile(MixedEncoder& encoder, const Bytes& data, bool solid) {
  Bytes out;
  encoder.StartFile(solid);
  encoder.Write(data.data(), data.size(), out);
  encoder.FinishFile(out);
  EXPECT_FALSE(encoder.Failed());
  return out;
}

Bytes PpmFile(const PpmSettings& settings, const Bytes& data) {
  MixedEncoder encoder;
  encoder.Init(kLzLevelBest, PpmUse::kAlways, settings);
  return PpmFile(encoder, data, false);
}

TEST(PpmDecoderTest, AStreamFromTheFormulas) {
  // A new model of order 2 and 1 MiB, escape byte 2. The root's 256 states
  // start at frequency 1 (scale 257); each coded symbol gains 4 and moves
  // ahead of the state before it, and a first sight creates no context.
  Bytes packed = {0x80 | 0x40 | 0x20 | 1, 0, 2};
  FormulaRangeEncoder coder;
  coder.Code(65, 66, 257);  // 'A'
  coder.Code(70, 71, 261);  // 'B': 0..63, 'A' (5), '@', then 'B'
  coder.Code(75, 76, 265);  // 'C': 0..63, 'A', 'B', '@', then 'C'
  coder.Flush();
  packed.insert(packed.end(), coder.bytes.begin(), coder.bytes.end());
  EXPECT_EQ(Session().Unpack(packed, 3), Bytes({'A', 'B', 'C'}));
}

TEST(PpmDecoderTest, BlockHeaderEdgeCases) {
  const Bytes text = Text(3000, 1);
  Bytes stream = PpmFile(PpmSettings{4, 1}, text);
  {
    // Order bits 0 ask for order 1: the model's memory goes and the block
    // fails, so a continuing header that follows finds no model.
    Session session;
    EXPECT_EQ(session.Unpack(stream, text.size()), text);
    EXPECT_TRUE(session.Unpack({0xA0, 0, 0, 0, 0, 0}, 10).empty());
    EXPECT_TRUE(session.Unpack({0x80, 0, 0, 0, 0}, 10).empty());
  }
  // A continuing header with no model at all.
  EXPECT_TRUE(Session().Unpack({0x80, 0x41, 0x42, 0, 0, 0, 0}, 10).empty());
  // Order bits 31 are order 64; memory byte 255 is 256 MiB.
  Bytes big = PpmFile(PpmSettings{64, 256}, text);
  EXPECT_EQ(big[0], 0xBF + 0x40);
  EXPECT_EQ(big[1], 0xFF);
  EXPECT_EQ(Session().Unpack(big, text.size()), text);
  // Orders the header cannot tell are rounded down.
  EXPECT_EQ(PpmCodedOrder(18), 16);
  EXPECT_EQ(PpmCodedOrder(21), 19);
  EXPECT_EQ(PpmCodedOrder(63), 61);
}

TEST(PpmDecoderTest, AfterAnErrorOnlyANewModelGoesOn) {
  // The code lies beyond the root's scale at once: the first byte is an error.
  Bytes damaged = {0x80 | 0x40 | 0x20 | 5, 0, 2, 0xFF, 0xFF, 0xFF, 0xFF};
  FormulaRangeEncoder coder;
  coder.Code(65, 66, 257);  // 'A' from the root as the model stood
  coder.Flush();
  Bytes continuing = {0x80};
  continuing.insert(continuing.end(), coder.bytes.begin(), coder.bytes.end());
  Session session;
  EXPECT_TRUE(session.Unpack(damaged, 10).empty());
  EXPECT_TRUE(session.Unpack(continuing, 1, true).empty());
  // A new model in the next solid file decodes again.
  Bytes fresh = {0x80 | 0x40 | 0x20 | 5, 0, 2};
  fresh.insert(fresh.end(), coder.bytes.begin(), coder.bytes.end());
  EXPECT_EQ(session.Unpack(fresh, 1, true), Bytes{'A'});
}

// A PPMd block of any symbols, escape sequences included, through the model.
Bytes PpmSymbols(const Bytes& symbols, uint8_t escByte) {
  Bytes out = {0x80 | 0x40 | 0x20 | 5, 0, escByte};
  PpmModel model;
  model.StartAllocator(1);
  model.StartModel(6);
  PpmRangeEncoder coder;
  coder.SetOutput(&out);
  coder.Start();
  for (uint8_t s : symbols) {
    coder.SetSymbol(s);
    EXPECT_GE(model.CodeSymbol(coder), 0);
  }
  coder.Flush();
  return out;
}

TEST(PpmDecoderTest, EscapeSequences) {
  const uint8_t esc = 'E';
  Bytes symbols = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  Bytes expected = symbols;
  auto add = [&](Bytes more) { symbols.insert(symbols.end(), more.begin(), more.end()); };
  add({esc, 5, 3});  // 3 + 4 copies of the byte before
  expected.insert(expected.end(), 7, 'h');
  add({esc, 4, 0, 0, 13, 0});  // 32 bytes from 15 back, overlapping
  for (int i = 0; i < 32; i++) expected.push_back(expected[expected.size() - 15]);
  add({esc, 1, esc, 9, 'z'});  // codes other than 0 and 2..5: the escape byte itself
  expected.insert(expected.end(), {esc, esc, 'z'});
  add({esc, 0});  // a new block follows: an LZ one here, from an empty stream
  EXPECT_EQ(Session().Unpack(PpmSymbols(symbols, esc), 1000), expected);

  // A filter record in the model's bytes: a program that adds 1 to each
  // byte, over the 4 bytes after 'x', 'y'; bytes the model cannot give or a
  // record too short for its fields end the file.
  testing::BitWriter body;
  testing::vm::PutNumber(body, 1);  // program 0, new
  testing::vm::PutNumber(body, 0);  // starts here
  testing::vm::PutNumber(body, 4);  // 4 bytes
  const Bytes increment = testing::vm::IncrementProgram();
  testing::vm::PutNumber(body, uint32_t(increment.size()));
  for (uint8_t b : increment) body.Put(b, 8);
  body.Align();
  const Bytes record = body.Bytes();
  ASSERT_LT(record.size(), 263u);
  Bytes filtered = {'x', 'y', esc, 3, uint8_t(0x80 | 0x20 | 6), uint8_t(record.size() - 7)};
  filtered.insert(filtered.end(), record.begin(), record.end());
  filtered.insert(filtered.end(), {10, 20, 30, 40, 'z', esc, 2});
  EXPECT_EQ(Session().Unpack(PpmSymbols(filtered, esc), 7), Bytes({'x', 'y', 11, 21, 31, 41, 'z'}));
  EXPECT_EQ(Session().Unpack(PpmSymbols({'x', 'y', esc, 3, 0, 1, 2}, esc), 100), Bytes({'x', 'y'}));
  // A match distance beyond the window wraps within it: 0x400001 + 2 back is 3 back.
  EXPECT_EQ(Session().Unpack(PpmSymbols({'p', 'q', 'r', esc, 4, 0x40, 0, 1, 0, esc, 2}, esc), 100),
            Bytes({'p', 'q', 'r', 'p', 'q', 'r', 'p', 'q', 'r', 'p', 'q', 'r', 'p', 'q', 'r', 'p', 'q', 'r', 'p', 'q',
                   'r', 'p', 'q', 'r', 'p', 'q', 'r', 'p', 'q', 'r', 'p', 'q', 'r', 'p', 'q'}));
}

struct RoundTrip {
  const char* name;
  int order;
  uint32_t memoryMb;
  Bytes data;
};

TEST(PpmRoundTripTest, OrdersHeapSizesAndKindsOfData) {
  // The 1 MiB heap's text area holds 131,128 bytes: longer input restarts
  // the model when the text reaches the units, and the small orders with
  // many contexts run out of units first.
  const RoundTrip cases[] = {
      {"text at order 2", 2, 1, Text(200000, 2)},
      {"text at order 6, restarts", 6, 1, Text(600000, 3)},
      {"random at order 16, restarts", 16, 1, Random(300000, 4)},
      {"runs at order 3", 3, 2, Runs(400000, 5)},
      {"mixed at order 8", 8, 8, Cat({Text(100000, 6), Random(50000, 7), Runs(50000, 8)})},
      {"text at order 19", 19, 4, Text(150000, 9)},
      {"mixed at order 64", 64, 16, Cat({Random(20000, 10), Text(150000, 11)})},
      {"one byte", 6, 1, Bytes{7}},
      {"the escape byte only", 6, 1, Bytes(5000, 0)},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes packed = PpmFile(PpmSettings{c.order, c.memoryMb}, c.data);
    EXPECT_TRUE(Session().Unpack(packed, c.data.size()) == c.data);
  }
  // Text packs well; random data hardly grows.
  EXPECT_LT(PpmFile(PpmSettings{6, 16}, Text(100000, 12)).size(), 100000u / 3);
  EXPECT_LT(PpmFile(PpmSettings{6, 16}, Random(100000, 13)).size(), 100000u * 103 / 100);
}

// Repeats and runs go as match escapes: within a file, across the pieces
// it is written in (coded as if written whole: runs cut at each piece made a
// pattern the model kept mispredicting), into the previous file of a solid
// sequence, and up to the window's reach; a non-solid file looks only at its
// own data.
TEST(PpmRoundTripTest, RepeatsAsMatchEscapes) {
  const Bytes block = Random(3000, 50);
  const size_t reach = (size_t(1) << 22) - 512;
  const Bytes cases[] = {
      Cat({block, block, block}),
      Cat({block, Bytes(7, 'a'), Bytes(8, 'b'), Bytes(259, 'c'), Bytes(1000, 'd')}),
      Cat({block, Bytes(reach - block.size(), 0), block}),
      Cat({block, Bytes(reach - block.size() + 1, 0), block}),
  };
  for (const Bytes& data : cases) {
    SCOPED_TRACE(data.size());
    MixedEncoder encoder;
    encoder.Init(kLzLevelBest, PpmUse::kAlways, PpmSettings{6, 16});
    Bytes packed;
    encoder.StartFile(false);
    // In pieces that split repeats.
    for (size_t at = 0; at < data.size(); at += 1000)
      encoder.Write(data.data() + at, std::min<size_t>(1000, data.size() - at), packed);
    encoder.FinishFile(packed);
    EXPECT_LT(packed.size(), 3400u);
    EXPECT_TRUE(Session().Unpack(packed, data.size()) == data);
    // Whole, only the escape byte (the rarest of the first piece) may differ.
    EXPECT_NEAR(double(packed.size()), double(PpmFile(PpmSettings{6, 16}, data).size()), 8);
  }

  // The model restarts within the text and forgets the block; a match
  // still reaches it.
  const Bytes text = Text(300000, 51);
  const size_t once = PpmFile(PpmSettings{6, 1}, Cat({block, text})).size();
  const Bytes twice = Cat({block, text, block});
  const Bytes packed = PpmFile(PpmSettings{6, 1}, twice);
  EXPECT_LT(packed.size(), once + 200);
  EXPECT_TRUE(Session().Unpack(packed, twice.size()) == twice);

  MixedEncoder encoder;
  encoder.Init(kLzLevelBest, PpmUse::kAlways, PpmSettings{8, 1});
  Session session;
  EXPECT_EQ(session.Unpack(PpmFile(encoder, Cat({block, text}), false), block.size() + text.size()),
            Cat({block, text}));
  Bytes again = PpmFile(encoder, block, true);
  EXPECT_LT(again.size(), 200u);
  EXPECT_EQ(session.Unpack(again, block.size(), true), block);
  Bytes alone = PpmFile(encoder, block, false);
  EXPECT_GT(alone.size(), 2900u);
  EXPECT_EQ(Session().Unpack(alone, block.size()), block);
}

TEST(PpmRoundTripTest, SolidFilesGoOnWithTheModel) {
  MixedEncoder encoder;
  encoder.Init(kLzLevelBest, PpmUse::kAlways, PpmSettings{6, 1});
  const Bytes files[] = {Text(40000, 20), Bytes(), Text(250000, 21), Random(3000, 22), Text(1000, 23)};
  Session session;
  size_t alone = 0, solid = 0;
  for (size_t i = 0; i < 5; i++) {
    SCOPED_TRACE(i);
    Bytes packed = PpmFile(encoder, files[i], i > 0);
    EXPECT_TRUE(session.Unpack(packed, files[i].size(), i > 0) == files[i]);
    solid += packed.size();
    alone += PpmFile(PpmSettings{6, 1}, files[i]).size();
  }
  EXPECT_LT(solid, alone);
  // A non-solid file after them starts a model of its own.
  Bytes last = PpmFile(encoder, files[0], false);
  EXPECT_TRUE(Session().Unpack(last, files[0].size()) == files[0]);
}

// An LZ file, then PPMd and LZ blocks in turn within one solid file: LZ
// reaches back into data that came from PPMd blocks, and the PPMd model
// goes on across the LZ stretch.
TEST(PpmRoundTripTest, LzAndPpmBlocksInTurn) {
  const Bytes earlier = Random(120000, 30), noise = Random(40000, 31);
  LzEncoder lz;
  lz.Init(kLzLevelDefault);
  PpmEncoder ppm;
  ppm.Init(PpmSettings{6, 4});
  Session session;
  Bytes first = lz.Compress(noise.data(), noise.size(), false);
  ASSERT_EQ(session.Unpack(first, noise.size()), noise);

  Bytes out;
  lz.StartFile(true);
  lz.EndForPpmBlock(out);  // the decoder still holds the LZ tables
  // The PPMd block's data goes through LZ too, as a dropped trial.
  auto keepAsHistory = [&lz](const Bytes& data, size_t size) {
    LzEncoder::Checkpoint before = lz.Save();
    Bytes dropped;
    lz.Write(data.data(), size, dropped);
    lz.Flush(dropped);
    lz.Rewind(before, data.data(), size);
  };
  ppm.StartBlock(earlier.data(), earlier.size(), out);
  ppm.Write(earlier.data(), earlier.size(), out);
  keepAsHistory(earlier, earlier.size());
  ppm.EndBlock(false, out);
  size_t beforeRepeat = out.size();
  lz.Write(earlier.data(), earlier.size(), out);  // all of it a match into the PPMd data
  lz.Write(noise.data(), noise.size(), out);  // and into the previous file
  lz.EndForPpmBlock(out);
  size_t repeatSize = out.size() - beforeRepeat;
  // Data the PPMd side has not seen: its repeats would be measured in its
  // own history, which lacks the LZ stretch.
  const Bytes tail = Random(5000, 32);
  ppm.StartBlock(nullptr, 0, out);
  ppm.Write(tail.data(), tail.size(), out);
  keepAsHistory(tail, tail.size());
  ppm.EndBlock(true, out);
  EXPECT_LT(repeatSize, 500u);
  Bytes expected = Cat({earlier, earlier, noise, tail});
  EXPECT_TRUE(session.Unpack(out, expected.size(), true) == expected);

  // The next solid file starts with a block header: LZ again.
  Bytes next = lz.Compress(noise.data(), 1000, true);
  EXPECT_TRUE(session.Unpack(next, 1000, true) == Bytes(noise.begin(), noise.begin() + 1000));
}

TEST(PpmRoundTripTest, TheBestLevelChoosesPerStretch) {
  // Noise, text, and the same noise again: the repeat is LZ's, the text
  // PPMd's, and the model starts anew after the LZ stretch.
  const Bytes data = Cat({Random(300000, 41), Text(300000, 40), Random(300000, 41), Text(5000, 42)});
  auto pack = [&](PpmUse use, bool solid) {
    MixedEncoder encoder;
    encoder.Init(kLzLevelBest, use, PpmSettings{6, 16});
    Session session;
    Bytes first = PpmFile(encoder, Text(5000, 43), false);
    EXPECT_EQ(session.Unpack(first, 5000).size(), 5000u);
    Bytes packed = PpmFile(encoder, data, solid);
    EXPECT_TRUE(session.Unpack(packed, data.size(), solid) == data);
    return packed.size();
  };
  size_t mixed = pack(PpmUse::kPerBlock, true);
  size_t lz = pack(PpmUse::kNever, true), ppm = pack(PpmUse::kAlways, true);
  EXPECT_LT(mixed, lz);
  EXPECT_LT(mixed, ppm);
}

// A stretch of calls LZ wins with its filters, then text PPMd wins, which
// repeats some of the calls: the decoder's window holds them filtered, and
// the repeat's match escape copies them from there.
TEST(PpmRoundTripTest, RepeatsOfAStretchLzFiltered) {
  const Bytes code = Calls(256u << 10, 7);
  const Bytes text = Text(100000, 8);
  const Bytes data = Cat({code, text, Bytes(code.begin() + 5000, code.begin() + 9000), text});
  MixedEncoder encoder;
  encoder.Init(kLzLevelBest, PpmUse::kPerBlock, PpmSettings{}, true);
  EXPECT_TRUE(Session().Unpack(PpmFile(encoder, data, false), data.size()) == data);
}

}  // namespace
}  // namespace tev
