/*
 * Tests the translation pipeline end to end: ParseTranslation turns a translation file into a
 * Translation, BuildMessagesArea packs it into a byte area, and TranslateThrough reads that area
 * back through the same table lookup the stub uses. Other cases check the line-numbered errors for
 * malformed files and for texts the stub could not show. They also check that
 * MakeTranslationTemplate writes a file that parses back, and that UnknownToStub reports entries
 * the stub lacks. The last test builds every shipped translation file.
 */
#include "pack/translation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/message_table.h"

namespace tev {
namespace {

const char kHeader[] = "language \"Test\"\ncodepage 1251\n";

// The table the stub would load from `area`.
std::string TranslateThrough(const std::vector<uint8_t>& area, const char* text, const char* context, TextKind kind) {
  // DecodeMessagesArea gets this copy rather than the area, and the table's text then points into
  // the same copy, so the copy must outlive the lookup.
  std::vector<char> decoded(area.begin(), area.end());
  // A zero past the area's own bytes keeps the buffer zero-terminated however the decoded length
  // comes out.
  decoded.push_back(0);
  MessageTable table{};
  table.length = DecodeMessagesArea(decoded.data(), area.size());
  table.text = decoded.data();
  // The area refuses translations over 255 bytes, so 1024 bytes holds any text a lookup can
  // return.
  char out[1024];
  TranslateWith(table, text, out, sizeof out, context, kind);
  return out;
}

// Because of the &&, a parse error returns at once with that error and leaves the area untouched.
bool Build(const std::string& file, std::vector<uint8_t>* area, std::string* error) {
  Translation translation;
  return ParseTranslation(file, &translation, error) && BuildMessagesArea(translation, area, error);
}

TEST(TranslationTest, RefusesMalformedFilesWithTheLine) {
  const struct {
    std::string file, error;
  } kCases[] = {
      {"codepage 1252\n", "no language line"},
      {"language \"\"\ncodepage 1252\n", "line 1: the language's name is empty"},
      {"language \"X\"\n", "no codepage line"},
      {"language \"X\"\ncodepage 99999\n", "line 2: unknown code page 99999"},
      {"language \"X\"\ncodepage 1252\nmessage \"Close\" = \"Zu\\q\"\n", "line 3: unknown escape"},
      {"language \"X\"\ncodepage 1252\nmessage \"Close\" = \"Zu\n", "line 3: a text has no closing double quote"},
      {"language \"X\"\ncodepage 1252\nscale STARTDLG 5*100\n", "line 3: a scale is WIDTH*HEIGHT"},
      {"language \"X\"\ncodepage 1252\nscale STARTDLG 120\n", "line 3: a scale is WIDTH*HEIGHT"},
      {"language \"X\"\ncodepage 1252\nmessage \"Close\" = \"A\"\n# again\nmessage \"Close\" = \"B\"\n",
       "line 5: this text is already translated on line 3"},
      {"language \"X\"\ncodepage 1252\ndialog \"Close\" = \"A\"\n", "line 3: not a translation line"},
      {"language \"X\"\ncodepage 1252\nmessage \"\" = \"A\"\n", "line 3: the English text is empty"},
      {"language \"X\"\ndirection UP\n", "line 2: not a translation line"},
  };
  // Parsing alone must fail here, before any area is built.
  for (const auto& c : kCases) {
    Translation translation;
    std::string error;
    EXPECT_FALSE(ParseTranslation(c.file, &translation, &error)) << c.file;
    // Only the start of the error is compared, so the message may go on after the expected words.
    EXPECT_EQ(error.compare(0, c.error.size(), c.error), 0) << error;
  }
}

// These texts parse but are refused once Build runs both steps. Dropping the %s and adding one
// both count as changing the conversions.
TEST(TranslationTest, RefusesTextsTheStubCouldNotShow) {
  const struct {
    std::string entries, error;
  } kCases[] = {
      {"message \"Close\" = \"Zürich\"\n", "line 3: the character ü (U+00FC) is not in code page 1251"},
      {"message \"Extracting %s\" = \"Извлечение\"\n", "line 3: the translation must keep the % conversions"},
      {"message \"Close\" = \"%s\"\n", "line 3: the translation must keep the % conversions"},
      {"message \"Close\" = \"" + std::string(256, 'x') + "\"\n", "line 3: the translation is longer than 255 bytes"},
      {"message \"Close\" = \"bell\a\"\n", "line 3: the text holds a control character"},
  };
  for (const auto& c : kCases) {
    std::vector<uint8_t> area;
    std::string error;
    EXPECT_FALSE(Build(kHeader + c.entries, &area, &error)) << c.entries;
    EXPECT_EQ(error.compare(0, c.error.size(), c.error), 0) << error;
  }
  // Each 250-byte translation is under the 255-byte limit, but 300 of them already make 75,000
  // bytes, more than the 65,536 an area may hold.
  std::string many = kHeader;
  for (int i = 0; i < 300; ++i) many += "dialog STARTDLG \"text " + std::to_string(i) + "\" = \"" + std::string(250, 'y') + "\"\n";
  std::vector<uint8_t> area;
  std::string error;
  EXPECT_FALSE(Build(many, &area, &error));
  EXPECT_NE(error.find("a messages area holds at most 65536"), std::string::npos) << error;
}

TEST(TranslationTest, AreaGivesTheStubItsTextsInTheCodePage) {
  std::vector<uint8_t> area;
  std::string error;
  ASSERT_TRUE(Build(std::string(kHeader) +
                        "direction RTL\n"
                        "scale STARTDLG 120*110\n"
                        "scale LICENSEDLG 100*100\n"
                        "message \"Close\" = \"Закрыть\"  # a comment\n"
                        "message \"Extracting %s\" = \"Извлечение %s\"\n"
                        "message \"Error\" = \"\"\n"
                        "message \"bytes\" = \"a \\\"quoted\\\" back\\\\slash,\\nnew line\"\n"
                        "dialog STARTDLG \"Cancel\" = \"Отмена\"\n",
                    &area, &error))
      << error;
  // A built area ends in a zero byte and starts with the marker MatchesMessagesMarker looks for.
  ASSERT_FALSE(area.empty());
  EXPECT_EQ(area.back(), 0);
  EXPECT_TRUE(MatchesMessagesMarker(area.data()));
  EXPECT_EQ(TranslateThrough(area, "Close", nullptr, kMessageText), "\xC7\xE0\xEA\xF0\xFB\xF2\xFC");
  EXPECT_EQ(TranslateThrough(area, "Extracting %s", nullptr, kMessageText), "\xC8\xE7\xE2\xEB\xE5\xF7\xE5\xED\xE8\xE5 %s");
  // An empty translation stores nothing, so the lookup gives back the English text.
  EXPECT_EQ(TranslateThrough(area, "Error", nullptr, kMessageText), "Error");  // left untranslated
  EXPECT_EQ(TranslateThrough(area, "bytes", nullptr, kMessageText), "a \"quoted\" back\\slash,\nnew line");
  EXPECT_EQ(TranslateThrough(area, "Cancel", "STARTDLG", kDialogText), "\xCE\xF2\xEC\xE5\xED\xE0");
  // The direction is kept as a dialog entry whose context and English text are both "LTR".
  EXPECT_EQ(TranslateThrough(area, "LTR", "LTR", kDialogText), "RTL");
  // A scale is kept as a dialog entry with empty English text under the dialog's name, written
  // WIDTH*HEIGHT.
  EXPECT_EQ(TranslateThrough(area, "", "STARTDLG", kDialogText), "120*110");
  // With no entry stored, the lookup returns its own empty input.
  EXPECT_EQ(TranslateThrough(area, "", "LICENSEDLG", kDialogText), "");  // 100*100 needs no entry
}

TEST(TranslationTest, TemplateListsEveryStubTextAndReadsBack) {
  StubTexts stub;
  stub.messages = {{125, "Close"}, {127, "Errors\nLook"}};
  stub.dialogs = {{"ASKNEXTVOL", {"Next volume is required", "press \"OK\" to try"}}, {"STARTDLG", {"", "Install"}}};
  std::string file = MakeTranslationTemplate(stub);
  Translation translation;
  std::string error;
  // The template leaves the language name empty, which the parser refuses.
  EXPECT_FALSE(ParseTranslation(file, &translation, &error));  // the language is to be filled in
  // The 11 characters replaced are exactly `language ""`.
  file.replace(file.find("language \"\""), 11, "language \"Test\"");
  ASSERT_TRUE(ParseTranslation(file, &translation, &error)) << error;
  EXPECT_EQ(translation.codePage, 1252u);
  EXPECT_FALSE(translation.rightToLeft);
  // Two messages plus three dialog texts make 5; STARTDLG's empty text gets no entry. Messages
  // come first, so entries[3] is ASKNEXTVOL's second text.
  ASSERT_EQ(translation.entries.size(), 5u);
  EXPECT_EQ(translation.entries[1].english, "Errors\nLook");
  EXPECT_EQ(translation.entries[3].english, "press \"OK\" to try");
  EXPECT_EQ(translation.entries[3].dialog, "ASKNEXTVOL");
  // One scale per dialog, in the stub's order, so scales[1] belongs to STARTDLG.
  EXPECT_EQ(translation.scales.size(), 2u);
  EXPECT_TRUE(UnknownToStub(translation, stub).empty());

  // Brought up to date from an earlier translation: what it has is kept.
  translation.entries[0].translated = "Zu";
  translation.entries[4].translated = "Los";
  translation.scales[1].width = 120;
  translation.rightToLeft = true;
  // Passing the earlier translation keeps its name, direction and texts. The width set on STARTDLG
  // is written with the default height as 120*100, and the untranslated text keeps its \n escape.
  const std::string updated = MakeTranslationTemplate(stub, translation);
  for (const char* line : {"language \"Test\"\n", "direction RTL\n", "message \"Close\" = \"Zu\"\n",
                           "message \"Errors\\nLook\" = \"\"\n", "scale STARTDLG 120*100\n",
                           "dialog STARTDLG \"Install\" = \"Los\"\n"})
    EXPECT_NE(updated.find(line), std::string::npos) << line;

  translation.entries[0].english = "Clsoe";
  translation.scales[1].dialog = "NODLG";
  // A misspelt English text and an unknown dialog are both reported, with the dialog listed before
  // the message.
  const std::vector<std::string> unknown = UnknownToStub(translation, stub);
  ASSERT_EQ(unknown.size(), 2u);
  EXPECT_NE(unknown[0].find("no dialog NODLG"), std::string::npos);
  EXPECT_NE(unknown[1].find("no message \"Clsoe\""), std::string::npos);
}

TEST(TranslationTest, ShippedTranslationsBuild) {
  for (const char* name : {"de", "ru", "he"}) {
    std::string file;
    // TEV_TRANSLATIONS_DIR is a macro naming the folder that holds the shipped files.
    const std::string path = std::string(TEV_TRANSLATIONS_DIR) + "/" + name + ".txt";
    std::FILE* in = std::fopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr) << path;
    char buffer[4096];
    // Reads 4096-byte chunks in binary mode until fread returns 0, so the file's bytes arrive
    // unchanged.
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;) file.append(buffer, got);
    std::fclose(in);
    std::vector<uint8_t> area;
    std::string error;
    EXPECT_TRUE(Build(file, &area, &error)) << name << ": " << error;
  }
}

}  // namespace
}  // namespace tev
