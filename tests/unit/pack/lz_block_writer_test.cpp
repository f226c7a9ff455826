#include "pack/lz_block_writer.h"

#include <gtest/gtest.h>

#include <vector>

namespace tev {
namespace {

// Literals drawn in turn from a few bytes starting at `first`.
void AddLiterals(std::vector<LzToken>& tokens, size_t count, uint8_t first) {
  for (size_t i = 0; i < count; i++)
    tokens.push_back({LzTokenKind::Literal, 0, uint16_t(first + i % 4), 0});
}

TEST(LzBlockWriterTest, SplitsWhereTheStatisticsChange) {
  struct Case {
    const char* name;
    std::vector<std::pair<size_t, uint8_t>> runs;  // literal count, first byte
    uint32_t step;
    std::vector<size_t> ends;
  };
  const uint32_t step = LzBlockWriter::kSplitStep, half = step / 2;
  const Case cases[] = {
      {"nothing", {}, step, {0}},
      {"uniform, less than a step", {{100, 'a'}}, step, {100}},
      {"uniform, several steps", {{40000, 'a'}}, step, {40000}},
      {"alphabet changes at a step", {{16384, 'a'}, {16384, 'w'}}, step, {16384, 32768}},
      {"and changes back", {{16384, 'a'}, {16384, 'w'}, {24576, 'a'}}, step, {16384, 32768, 57344}},
      {"changes between steps", {{12288, 'a'}, {12288, 'w'}}, step, {8192, 16384, 24576}},
      {"found by a finer step", {{12288, 'a'}, {12288, 'w'}}, half, {12288, 24576}},
  };
  for (const Case& c : cases) {
    std::vector<LzToken> tokens;
    for (const auto& run : c.runs) AddLiterals(tokens, run.first, run.second);
    EXPECT_EQ(LzBlockWriter::SplitPoints(tokens, c.step), c.ends) << c.name;
  }
}

// A match that crosses a step's end stays whole: the cut follows it.
TEST(LzBlockWriterTest, CutsFallBetweenTokens) {
  std::vector<LzToken> tokens;
  AddLiterals(tokens, 8000, 'a');
  tokens.push_back({LzTokenKind::Match, 0, 250, 100});
  AddLiterals(tokens, 16000, 'w');
  const std::vector<size_t> ends = LzBlockWriter::SplitPoints(tokens);
  ASSERT_FALSE(ends.empty());
  EXPECT_EQ(ends.back(), tokens.size());
  EXPECT_EQ(ends.front(), 8001u);  // right after the match that crossed 8 KiB
}

}  // namespace
}  // namespace tev
