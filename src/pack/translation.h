// Translation files: the UTF-8 text a translator edits, and the messages area
// made from it that tev sfx places between the stub and the archive.
//
//   language "Deutsch"                  the language's own name (required)
//   codepage 1252                       the Windows ANSI code page (required)
//   direction RTL                       mirror the dialogs (default LTR)
//   scale STARTDLG 120*110              a dialog's width and height in percent
//   message "Close" = "Schließen"
//   dialog STARTDLG "Cancel" = "Abbrechen"
//
// Texts are in double quotes with the escapes \" \\ \n \r \t; '#' starts a
// comment; an empty translation keeps the English text.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pack/stub_texts.h"
#include "ui/message_table.h"

namespace tev {

struct TranslationEntry {
  int line = 0;
  TextKind kind = kMessageText;
  std::string dialog;  // the template name of a dialog text
  std::string english;
  std::string translated;  // empty: not translated
};

struct DialogScale {
  int line = 0;
  std::string dialog;
  int width = 100;
  int height = 100;
};

struct Translation {
  std::string language;
  unsigned codePage = 0;
  bool rightToLeft = false;
  std::vector<DialogScale> scales;
  std::vector<TranslationEntry> entries;
};

// False with "line N: reason" when the text is not a valid translation file.
bool ParseTranslation(const std::string& text, Translation* translation, std::string* error);

// The messages area: marker line, one entry per translated text, a zero
// byte. False with a reason when a text does not fit its code page, its
// buffer or the area, or changes a message's % conversions.
bool BuildMessagesArea(const Translation& translation, std::vector<uint8_t>* area, std::string* error);

// The entries and scales that name no text or dialog of the stub ("line N: ...").
std::vector<std::string> UnknownToStub(const Translation& translation, const StubTexts& stub);

// A translation file to fill in: every text of the stub, with what `from`
// gives (its language, code page, direction, scales and the translations of
// the texts it shares with the stub), else untranslated.
std::string MakeTranslationTemplate(const StubTexts& stub, const Translation& from = Translation());

// What `tev l` says of a file's messages area ("Deutsch, code page 1252,
// 84 entries, right-to-left, at offset 93184"); empty without one.
std::string DescribeMessagesArea(const std::string& path);

}  // namespace tev
