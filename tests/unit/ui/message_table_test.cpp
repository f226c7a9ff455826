/*
 * Tests the message table in three stages. Keys are built from a text's kind, context and text. A
 * stored area is decoded in place: escapes are resolved, line breaks become form feeds and a zero
 * byte ends it. Lookup by key copies either the quoted translation or the original text into a
 * bounded buffer. Further tests cover the scale-factor parser, finding the stored area in a file
 * ahead of the archive marker, and LoadMessage reading through the global table.
 */
#include "ui/message_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "archive/block_format.h"
#include "base/file_handle.h"
#include "base/memory.h"
#include "base/path.h"
#include "support/temp_dir.h"
#include "ui/messages.h"

namespace tev {
namespace {

// Takes the marker bytes that open a stored area from the product's own writer, so the tests never
// spell them out.
std::string Marker() {
  uint8_t marker[kMessagesMarkerSize];
  WriteMessagesMarker(marker);
  return std::string(reinterpret_cast<char*>(marker), sizeof marker);
}

// The key is returned as a zero-terminated C string, which must fit in kMessageKeySize.
std::string Key(TextKind kind, const char* context, const char* text) {
  char key[kMessageKeySize];
  MessageKey(kind, context, text, key);
  return key;
}

// A table over a decoded copy of `area` (stored form), freed at the end.
class Table {
 public:
  explicit Table(const std::string& area) : text_(area.begin(), area.end()) {
    // Decoding writes its terminator at the decoded length, which can equal the stored size, so
    // the extra zero keeps that byte inside the buffer.
    text_.push_back(0);
    table_.length = DecodeMessagesArea(text_.data(), area.size());
    table_.text = text_.data();
  }
  std::string Translate(const char* text, const char* context = nullptr, TextKind kind = kMessageText,
                        size_t outSize = 256) const {
    // The buffer is prefilled with 'X', so a result without a terminator reads as outSize
    // characters and fails the check below.
    std::vector<char> out(outSize, 'X');
    TranslateWith(table_, text, out.data(), out.size(), context, kind);
    const std::string result(out.data(), strnlen(out.data(), outSize));
    EXPECT_LT(result.size(), outSize) << "unterminated";
    return result;
  }
  const MessageTable& get() const { return table_; }

 private:
  std::vector<char> text_;
  MessageTable table_{};
};

TEST(MessageTableTest, KeysAreTheCrcOfKindContextAndText) {
  // Pins one key to a fixed value, so any change in how keys are computed shows up here.
  EXPECT_EQ(Key(kMessageText, nullptr, "Close"), "28968711");
  // The context and the kind take part: the same text gets other keys.
  EXPECT_NE(Key(kDialogText, "STARTDLG", "Close"), Key(kMessageText, nullptr, "Close"));
  EXPECT_NE(Key(kDialogText, "STARTDLG", "Cancel"), Key(kDialogText, "LICENSEDLG", "Cancel"));
}

TEST(MessageTableTest, DecodesEscapesAndLineBreaks) {
  const struct {
    std::string stored, decoded;
  } kCases[] = {
      {"a\\nb\\rc\\td", "a\nb\rc\td"},
      {"say \\\"hi\\\" \\\\ end", "say \"hi\" \\ end"},
      {"\\x stays, \\", "\\x stays, \\"},  // unknown escape and a last backslash stand for themselves
      {"one\r\ntwo\nthree", "one\f\ftwo\fthree"},
      {std::string("cut\0after", 9), "cut"},
  };
  for (const auto& c : kCases) {
    std::vector<char> text(c.stored.begin(), c.stored.end());
    // The '#' must be overwritten by decoding's own terminator. For example, "one\r\ntwo\nthree"
    // is 14 bytes and decodes to 14, so the zero lands on the '#'.
    text.push_back('#');
    const size_t length = DecodeMessagesArea(text.data(), c.stored.size());
    EXPECT_EQ(std::string(text.data(), length), c.decoded) << c.stored;
    EXPECT_EQ(text[length], 0);
  }
}

TEST(MessageTableTest, TranslatesByKey) {
  const std::string close = Key(kMessageText, nullptr, "Close");
  const std::string cancel = Key(kDialogText, "STARTDLG", "Cancel");
  // Each line is a key, '=' and a quoted text. Anything after the closing quote is ignored, and a
  // line may end in CR LF or be blank.
  const Table table(Marker() + " heading\n" + close + "=\"Schliessen\" ; anything after the text\r\n\n" + cancel +
                    "=\"Ab\\\"bre\\\"chen\"\n" + Key(kMessageText, nullptr, "Error") + "=\"no closing quote\n" +
                    Key(kMessageText, nullptr, "bytes") + "=no quote after the sign\n" +
                    " " + Key(kMessageText, nullptr, "All files") + "=\"indented lines never match\"");
  EXPECT_EQ(table.Translate("Close"), "Schliessen");
  EXPECT_EQ(table.Translate("Cancel", "STARTDLG", kDialogText), "Ab\"bre\"chen");
  EXPECT_EQ(table.Translate("Cancel"), "Cancel");  // a message, not that dialog's text
  // Without a closing quote, the text runs to the end of its line.
  EXPECT_EQ(table.Translate("Error"), "no closing quote");
  // A key followed by an unquoted value is not taken, so the original text comes back.
  EXPECT_EQ(table.Translate("bytes"), "bytes");
  EXPECT_EQ(table.Translate("All files"), "All files");
  EXPECT_EQ(table.Translate("Not in the table"), "Not in the table");

  // In place, as LoadMessage does.
  char buffer[kMessageBufferSize] = "Close";
  TranslateWith(table.get(), buffer, buffer, sizeof buffer, nullptr, kMessageText);
  EXPECT_STREQ(buffer, "Schliessen");
}

TEST(MessageTableTest, TranslationsStayWithinTheBufferOnCharacterBoundaries) {
  const std::string close = Key(kMessageText, nullptr, "Close");
  const std::string longText(600, 'x');
  const Table table(close + "=\"" + longText + "\"\n");
  // A 256-byte buffer keeps 255 characters and the terminator: the translation is cut, not
  // dropped.
  EXPECT_EQ(table.Translate("Close", nullptr, kMessageText, 256), std::string(255, 'x'));
  EXPECT_EQ(table.Translate("Close", nullptr, kMessageText, 1024), longText);
  // An untranslated text is cut the same way: 5 bytes hold "untr" and the zero.
  EXPECT_EQ(table.Translate("untranslated", nullptr, kMessageText, 5), "untr");

  // A double-byte character that would not fit whole is left out.
  const LeadByteTable saved = g_leadByteTable;
  // The lead-byte table is global, so it is saved above and restored at the end. Marking 0x81
  // makes each "\x81\x40" one two-byte character.
  g_leadByteTable.multiByte = 1;
  g_leadByteTable.isLead[0x81] = 1;
  const Table dbcs(close + "=\"ab\x81\x40\x81\x40\"\n");
  // The room is outSize - 1 bytes. With 6, "ab" and one pair take 4 bytes, and the second pair
  // would need 6. With 5, the same 4 bytes fit. With 4, only 3 bytes are free, so the first pair
  // is dropped whole.
  EXPECT_EQ(dbcs.Translate("Close", nullptr, kMessageText, 6), "ab\x81\x40");
  EXPECT_EQ(dbcs.Translate("Close", nullptr, kMessageText, 5), "ab\x81\x40");
  EXPECT_EQ(dbcs.Translate("Close", nullptr, kMessageText, 4), "ab");
  g_leadByteTable = saved;
}

TEST(MessageTableTest, ScaleFactorsAreSaturatedAndBounded) {
  const struct {
    const char* text;
    int width, height;
  } kCases[] = {
      {"120*110", 120, 110}, {"", 100, 100},        {"150", 100, 100},        {"10*1000", 10, 1000},
      {"9*1001", 100, 100},  {"*", 100, 100},       {"abc*75", 100, 75},      {"99999999999999999999*50", 100, 50},
      {"80*4294967376", 80, 100},
  };
  // A factor that is missing or not taken stays 100. "150" has no '*', while "abc" and the
  // twenty-digit width fall back; 9*1001 keeps both defaults, while 10*1000 is accepted.
  // 4294967376 is 2^32 + 80, which cut to 32 bits would read as 80, so the 100 shows the parse
  // does not wrap.
  for (const auto& c : kCases) {
    // Both start at 0, so the expected 100s must come from the parser.
    int width = 0, height = 0;
    ParseScaleFactors(c.text, &width, &height);
    EXPECT_EQ(width, c.width) << c.text;
    EXPECT_EQ(height, c.height) << c.text;
  }
}

class MessageAreaFileTest : public ::testing::Test {
 protected:
  // A file of `before` filler bytes, then `tail`; the area read from it.
  bool Read(size_t before, const std::string& tail, MessageTable* table, int64_t* start) {
    // The filler bytes put the tail at a known offset, which ReadMessagesArea reports through
    // start.
    const std::string path = dir_ / "setup.exe";
    std::ofstream(path, std::ios::binary) << std::string(before, 'M') << tail;
    FileHandle file;
    EXPECT_TRUE(file.Open(path.c_str(), nullptr));
    return ReadMessagesArea(file, table, start);
  }
  // The archive's own marker; the area is looked for only ahead of it.
  std::string ArchiveMarker() {
    uint8_t marker[kMarkerSize];
    WriteMarker(marker);
    return std::string(reinterpret_cast<char*>(marker), sizeof marker);
  }
  testing::TempDir dir_;
};

TEST_F(MessageAreaFileTest, FindsTheAreaBeforeTheArchive) {
  const std::string entry = Key(kMessageText, nullptr, "Close") + "=\"Zamknij\"\n";
  // Across a block boundary the 16-byte overlap still finds the marker.
  for (size_t before : {size_t{0}, size_t{8180}, size_t{100000}}) {
    MessageTable table{};
    int64_t start = -1;
    ASSERT_TRUE(Read(before, Marker() + "\n" + entry + std::string(1, '\0') + ArchiveMarker() + "rest", &table, &start))
        << before;
    EXPECT_EQ(start, static_cast<int64_t>(before));
    // The text comes back decoded: each '\n' becomes '\f', and the area ends at the zero byte
    // before the archive marker.
    EXPECT_EQ(std::string(table.text, table.length), Marker() + "\f" + entry.substr(0, entry.size() - 1) + "\f");
    char out[64];
    TranslateWith(table, "Close", out, sizeof out, nullptr, kMessageText);
    EXPECT_STREQ(out, "Zamknij");
    // ReadMessagesArea allocates the text, and the caller frees it.
    MemFree(table.text);
  }
}

TEST_F(MessageAreaFileTest, MissesAnAreaAfterTheArchiveOrBeyondTheScan) {
  MessageTable table{};
  // An area after the archive marker is not taken, and table.text stays null.
  EXPECT_FALSE(Read(5000, ArchiveMarker() + "archive data " + Marker() + "\n", &table, nullptr));
  EXPECT_EQ(table.text, nullptr);
  // The marker may start at kLastAreaStart at the latest: one byte later fails, exactly there
  // succeeds.
  EXPECT_FALSE(Read(kLastAreaStart + 1, Marker() + std::string(100, '\n'), &table, nullptr));
  EXPECT_FALSE(Read(3000, "no area at all", &table, nullptr));
  EXPECT_TRUE(Read(kLastAreaStart, Marker() + std::string(100, '\n'), &table, nullptr));
  // Only the last read succeeded, so only its text is freed.
  MemFree(table.text);
}

TEST(MessagesTranslationTest, LoadMessagePassesThroughTheTable) {
  std::string area = Key(kMessageText, nullptr, "Close") + "=\"Schliessen\"";
  const MessageTable saved = g_messageTable;
  // The global table is pointed straight at an undecoded area with no marker; it is saved above
  // and restored below, since LoadMessage reads it.
  g_messageTable.text = area.data();
  g_messageTable.length = area.size();
  EXPECT_STREQ(LoadMessage(kMsgClose), "Schliessen");
  // A number whose text has no entry gives the built-in English text.
  EXPECT_STREQ(LoadMessage(kMsgError), "Error");
  g_messageTable = saved;
}

}  // namespace
}  // namespace tev
