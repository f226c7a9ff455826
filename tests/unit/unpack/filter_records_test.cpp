// Filter records in LZ streams assembled bit by bit, and the regions they
// declare as the decoder writes them out.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "unpack/lz_decoder.h"
#include "unpack/lz_stream_writer.h"
#include "unpack/packed_source.h"
#include "unpack/vm_program_writer.h"

namespace tev {
namespace {

using testing::FlatTables;
using testing::LzStreamWriter;
using testing::OutputModel;
using testing::vm::PutNumber;
using Bytes = std::vector<uint8_t>;

// A record's content; `first` collects the flags of the fields given.
struct Record {
  uint32_t first = 0;
  testing::BitWriter body;

  Record& Program(uint32_t number) {  // 0 resets, n is program n - 1
    first |= 0x80;
    PutNumber(body, number);
    return *this;
  }
  Record& Start(uint32_t distance) {
    PutNumber(body, distance);
    return *this;
  }
  Record& Length(uint32_t length) {
    first |= 0x20;
    PutNumber(body, length);
    return *this;
  }
  Record& Code(const Bytes& code) {
    PutNumber(body, uint32_t(code.size()));
    for (uint8_t b : code) body.Put(b, 8);
    return *this;
  }
  Record& Raw(uint32_t value, int bits) {
    body.Put(value, bits);
    return *this;
  }
  // Symbol 257 and the record with its length.
  void WriteTo(LzStreamWriter& w) {
    body.Align();
    Bytes content = body.Bytes();
    size_t n = content.size();
    w.Main(257);
    if (n <= 6) {
      w.Extra(first | uint32_t(n - 1), 8);
    } else if (n <= 262) {
      w.Extra(first | 6, 8), w.Extra(uint32_t(n - 7), 8);
    } else {
      w.Extra(first | 7, 8), w.Extra(uint32_t(n), 16);
    }
    for (uint8_t b : content) w.Extra(b, 8);
  }
};

void Literals(LzStreamWriter& w, OutputModel& m, const Bytes& bytes) {
  for (uint8_t b : bytes) {
    w.Main(b);
    m.Literal(b);
  }
}

const Bytes kIncrement = testing::vm::IncrementProgram();

TEST(FilterRecordsTest, ARegionIsFilteredAndChainedRegionsRunInTurn) {
  LzStreamWriter w;
  OutputModel m;
  w.BlockStart(FlatTables(), false);
  Literals(w, m, {'a', 'b'});
  // Program 0 over the next 4 bytes; then the same program again over the
  // first one's output: one chain, +2.
  Record().Program(1).Start(0).Length(4).Code(kIncrement).WriteTo(w);
  Record().Start(0).WriteTo(w);
  Literals(w, m, {10, 20, 30, 40, 'z'});
  w.EndOfBlock("00");
  Bytes expected = {'a', 'b', 12, 22, 32, 42, 'z'};
  EXPECT_EQ(testing::DecoderSession().Unpack(w.Bytes(), 7), expected);
  // Cut at the size the file has, in the middle of the filter's output.
  EXPECT_EQ(testing::DecoderSession().Unpack(w.Bytes(), 4), Bytes(expected.begin(), expected.begin() + 4));
}

TEST(FilterRecordsTest, ARegionAcrossTheWindowsEnd) {
  LzStreamWriter w;
  OutputModel m;
  w.BlockStart(FlatTables(), false);
  Literals(w, m, {7});
  // Long matches bring the position to 100 bytes before the ring's end.
  const uint32_t ringEnd = LzDecoder::kRingSize;
  while (m.bytes.size() + 258 <= ringEnd - 100) {
    w.Match(258, 1);
    m.Copy(258, 1);
  }
  while (m.bytes.size() < ringEnd - 100) Literals(w, m, {7});
  Record().Program(1).Start(0).Length(300).Code(kIncrement).WriteTo(w);
  Bytes region(300);
  for (size_t i = 0; i < region.size(); i++) region[i] = uint8_t(i);
  Literals(w, m, region);
  w.EndOfBlock("00");
  Bytes expected = m.bytes;
  for (size_t i = ringEnd - 100; i < expected.size(); i++) expected[i]++;
  EXPECT_TRUE(testing::DecoderSession().Unpack(w.Bytes(), expected.size()) == expected);
}

TEST(FilterRecordsTest, ARegionStaysPendingIntoTheNextSolidFile) {
  testing::DecoderSession session;
  LzStreamWriter w;
  OutputModel m;
  w.BlockStart(FlatTables(), false);
  Literals(w, m, {1, 2, 3});
  Record().Program(1).Start(0).Length(3).Code(kIncrement).WriteTo(w);
  w.EndOfBlock("00");
  EXPECT_EQ(session.Unpack(w.Bytes(), 3), (Bytes{1, 2, 3}));

  LzStreamWriter next;
  next.Use(FlatTables());
  Literals(next, m, {4, 5, 6, 7});
  next.EndOfBlock("00");
  EXPECT_EQ(session.Unpack(next.Bytes(), 4, true), (Bytes{5, 6, 7, 7}));
}

// A record that fails leaves no region, no program and the previous
// program number; its file ends there.
TEST(FilterRecordsTest, AFailedRecordLeavesNoTrace) {
  testing::DecoderSession session;
  LzStreamWriter w;
  OutputModel m;
  w.BlockStart(FlatTables(), false);
  Record().Program(1).Start(0).Length(2).Code(kIncrement).WriteTo(w);
  Literals(w, m, {1, 2});
  // A new program 1 of length 0, over a region just ahead.
  Record().Program(2).Start(0).Length(2).Code({}).WriteTo(w);
  Literals(w, m, {3, 4});
  w.EndOfBlock("00");
  EXPECT_EQ(session.Unpack(w.Bytes(), 4), (Bytes{2, 3}));

  // Without a program number the next record takes program 0 again.
  LzStreamWriter next;
  next.Use(FlatTables());
  Record().Start(0).WriteTo(next);
  Literals(next, m, {5, 6, 9});
  next.EndOfBlock("00");
  EXPECT_EQ(session.Unpack(next.Bytes(), 3, true), (Bytes{6, 7, 9}));
}

TEST(FilterRecordsTest, DamagedRecordsEndTheFile) {
  struct Case {
    const char* name;
    std::function<void(LzStreamWriter&)> record;
  };
  const Case cases[] = {
      {"program number beyond the next", [](LzStreamWriter& w) { Record().Program(3).Start(0).WriteTo(w); }},
      {"program of 64 KiB",
       [](LzStreamWriter& w) { Record().Program(1).Start(0).Raw(3, 2).Raw(1, 16).Raw(0, 16).WriteTo(w); }},
      {"program of 0 bytes", [](LzStreamWriter& w) { Record().Program(1).Start(0).Code({}).WriteTo(w); }},
      {"fields beyond the record's bytes",
       [](LzStreamWriter& w) {
         Record r;
         r.Program(1).Start(0).Code(kIncrement);
         r.first |= 0x08;
         r.Raw(0, 2).Raw(5, 4).Raw(0xAA, 8).WriteTo(w);  // five bytes of data, one given
       }},
      {"global data of 64 KiB",
       [](LzStreamWriter& w) {
         Record r;
         r.Program(1).Start(0).Code(kIncrement);
         r.first |= 0x08;
         r.Raw(3, 2).Raw(1, 16).Raw(0, 16).WriteTo(w);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LzStreamWriter w;
    OutputModel m;
    w.BlockStart(FlatTables(), false);
    Literals(w, m, {1});
    c.record(w);
    Literals(w, m, {2});
    w.EndOfBlock("00");
    EXPECT_EQ(testing::DecoderSession().Unpack(w.Bytes(), 2), Bytes{1});
  }
}

TEST(FilterRecordsTest, QueuedRegionsAreCapped) {
  LzStreamWriter w;
  OutputModel m;
  w.BlockStart(FlatTables(), false);
  Record().Program(1).Start(1000).Length(1).Code(kIncrement).WriteTo(w);
  for (uint32_t i = 1; i < LzDecoder::kMaxPendingFilters; i++) Record().Start(1000).WriteTo(w);
  Literals(w, m, {'x'});
  Record().Start(1000).WriteTo(w);
  Literals(w, m, {'y'});
  w.EndOfBlock("00");
  EXPECT_EQ(testing::DecoderSession().Unpack(w.Bytes(), 2), Bytes{'x'});
}

}  // namespace
}  // namespace tev
