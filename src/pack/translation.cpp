/*
 * Turns a UTF-8 translation file into the byte area from which a self-extractor stub reads its
 * texts, and writes the file for translators to fill in. ParseTranslation checks the syntax and
 * duplicates and fills a Translation, and UnknownToStub compares that with the texts read from a
 * stub. BuildMessagesArea converts every text to the declared Windows code page through iconv and
 * writes a marker, a heading, then one KEY="TEXT" line per entry, ending with a zero byte.
 * MakeTranslationTemplate writes a stub's texts back in the file syntax, carrying over an earlier
 * translation, and DescribeMessagesArea summarizes an area found in a file.
 */
#include "pack/translation.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "base/file_handle.h"
#include "base/memory.h"
#include "base/strings.h"

namespace tev {
namespace {

// These limits apply to the translated text in bytes after its escapes are decoded, one per text
// kind; AddEntry enforces them.
constexpr size_t kMessageTextLimit = 255;  // the stub's message buffers
constexpr size_t kDialogTextLimit = 1023;  // its dialog text buffers
// The heading after the marker reads like "* code page 1251; " followed by the encoded language
// name; DescribeMessagesArea parses it back.
const char kAreaHeading[] = "* code page ";

std::string LinePrefix(int line) { return "line " + std::to_string(line) + ": "; }

// One line's tokens: words, '=', and quoted texts (unescaped).
struct Token {
  bool quoted;
  std::string text;
};

// Blanks separate tokens, '#' outside quotes ends the line, and '=' is its own token; a bare word
// runs until a blank, '=', '"' or '#'. Inside quotes, a backslash maps the next character through
// two parallel tables, so 'n' at index 2 of from becomes to[2], a newline. A backslash at the end
// of the line reads as 0 and is rejected.
bool SplitLine(const std::string& line, std::vector<Token>* tokens, std::string* error) {
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '=') {
      tokens->push_back({false, "="});
      ++i;
    } else if (c == '"') {
      std::string text;
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] != '\\') {
          text += line[i];
          continue;
        }
        const char escaped = ++i < line.size() ? line[i] : 0;
        const char* from = "\"\\nrt";
        const char* to = "\"\\\n\r\t";
        const char* at = escaped ? std::strchr(from, escaped) : nullptr;
        if (!at) {
          *error = "unknown escape in a text (use \\\" \\\\ \\n \\r \\t)";
          return false;
        }
        text += to[at - from];
      }
      if (i >= line.size()) {
        *error = "a text has no closing double quote";
        return false;
      }
      ++i;
      tokens->push_back({true, text});
    } else {
      const size_t end = line.find_first_of(" \t=\"#", i);
      tokens->push_back({false, line.substr(i, end == std::string::npos ? std::string::npos : end - i)});
      i = end == std::string::npos ? line.size() : end;
    }
  }
  return true;
}

// Dialog names are bare words of uppercase letters, digits and underscores, like the stub's
// template names.
bool IsDialogName(const Token& token) {
  return !token.quoted && !token.text.empty() &&
         token.text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") == std::string::npos;
}

// Accepts W*H with a single '*' and at most four digits on each side. "120*90" gives 120 and 90,
// while "10000*1" fails because the star is past index 4. The length limits keep stoi in range,
// and both values must also fall within kMinScale..kMaxScale.
bool ParseScale(const std::string& text, int* width, int* height) {
  const size_t star = text.find('*');
  if (star == std::string::npos || star == 0 || star + 1 == text.size() || star > 4 || text.size() - star > 5 ||
      text.find_first_not_of("0123456789*") != std::string::npos || text.find('*', star + 1) != std::string::npos)
    return false;
  *width = std::stoi(text.substr(0, star));
  *height = std::stoi(text.substr(star + 1));
  return *width >= kMinScale && *width <= kMaxScale && *height >= kMinScale && *height <= kMaxScale;
}

// The % conversions of a message text in order ("%%" is none).
std::vector<std::string> Conversions(const std::string& text) {
  // A conversion runs from '%' over flags, width, precision and size letters up to the next
  // character, its type. "%5.2lf and %%" yields only "%5.2lf". BuildMessagesArea compares these
  // lists for the English and translated texts.
  std::vector<std::string> found;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    size_t end = i + 1;
    while (end < text.size() && std::strchr("-#0123456789.lhI", text[end])) ++end;
    if (end < text.size() && text[end] == '%' && end == i + 1) {
      i = end;
      continue;
    }
    found.push_back(text.substr(i, end + 1 - i));
    i = end;
  }
  return found;
}

class CodePageConverter {
 public:
  // Opens an iconv descriptor for code page N under the name "CP" followed by N, or "WINDOWS-"
  // followed by N if the first name is unknown; fromUtf8 picks the direction. If both opens fail,
  // the -1 descriptor remains, and Known reports it.
  CodePageConverter(unsigned codePage, bool fromUtf8) {
    for (const char* prefix : {"CP", "WINDOWS-"}) {
      const std::string name = prefix + std::to_string(codePage);
      handle_ = fromUtf8 ? iconv_open(name.c_str(), "UTF-8") : iconv_open("UTF-8", name.c_str());
      if (handle_ != reinterpret_cast<iconv_t>(-1)) break;
    }
  }
  ~CodePageConverter() {
    if (Known()) iconv_close(handle_);
  }
  // The object owns the descriptor and closes it once, so copies are disallowed.
  CodePageConverter(const CodePageConverter&) = delete;
  CodePageConverter& operator=(const CodePageConverter&) = delete;
  bool Known() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

  // Converts a whole text; false on a character the other side cannot hold.
  bool Convert(const std::string& in, std::string* out) {
    // Resets the conversion state so that an earlier failed call cannot affect this text.
    iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    // Four output bytes per input byte, plus slack, leaves room for either direction between UTF-8
    // and a Windows code page.
    std::vector<char> buffer(in.size() * 4 + 16);
    char* source = const_cast<char*>(in.data());
    size_t sourceLeft = in.size();
    char* target = buffer.data();
    size_t targetLeft = buffer.size();
    // The second call, with no input, flushes any pending shift state. If either call fails the
    // whole text fails, and out is left unchanged.
    if (iconv(handle_, &source, &sourceLeft, &target, &targetLeft) == static_cast<size_t>(-1) ||
        iconv(handle_, nullptr, nullptr, &target, &targetLeft) == static_cast<size_t>(-1))
      return false;
    out->assign(buffer.data(), target);
    return true;
  }

 private:
  iconv_t handle_ = reinterpret_cast<iconv_t>(-1);
};

// The text in the code page, escaped for the area; false with the reason.
bool Encode(CodePageConverter& converter, unsigned codePage, const std::string& text, std::string* encoded,
            std::string* error) {
  std::string converted;
  if (!converter.Convert(text, &converted)) {
    // Name the first character that does not convert.
    const char* p = text.c_str();
    // Converts the text one UTF-8 character at a time so the error can name the first character
    // the code page lacks, for example "(U+4E2D) is not in code page 1252".
    for (const char* start = p; *p; start = p) {
      uint32_t value = 0;
      if (!DecodeUtf8Char(&p, &value)) {
        *error = "the text is not valid UTF-8";
        return false;
      }
      std::string single;
      if (!converter.Convert(std::string(start, p), &single)) {
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", value);
        *error = "the character " + std::string(start, p) + " (" + code + ") is not in code page " +
                 std::to_string(codePage);
        return false;
      }
    }
    *error = "the text does not convert to code page " + std::to_string(codePage);
    return false;
  }
  encoded->clear();
  // Escapes backslash, newline, carriage return and tab so that the area's quoted texts can be
  // read back; any other byte below 0x20 is refused.
  for (const char c : converted) {
    const auto byte = static_cast<uint8_t>(c);
    if (c == '\\') *encoded += "\\\\";
    else if (c == '\n') *encoded += "\\n";
    else if (c == '\r') *encoded += "\\r";
    else if (c == '\t') *encoded += "\\t";
    else if (byte < 0x20) {
      *error = "the text holds a control character";
      return false;
    } else *encoded += c;
  }
  // Escapes stand for one byte each in the stub's buffers.
  return true;
}

// Counts each two-character escape as one byte, so the encoded a, backslash, n, b gives 3.
size_t DecodedLength(const std::string& encoded) {
  size_t length = 0;
  for (size_t i = 0; i < encoded.size(); ++i, ++length) {
    if (encoded[i] == '\\') ++i;
  }
  return length;
}

bool AddEntry(CodePageConverter& converter, const Translation& translation, TextKind kind, const std::string& context,
              const std::string& english, const std::string& translated, int line, std::string* area,
              std::string* error) {
  std::string key, keyText, text;
  // The English text is encoded only to check that it converts; each failure gets the line prefix.
  if (!Encode(converter, translation.codePage, english, &keyText, error) ||
      !Encode(converter, translation.codePage, translated, &text, error)) {
    *error = LinePrefix(line) + *error;
    return false;
  }
  std::string englishBytes, contextBytes;
  // The key is derived from the English text and, for dialog texts, the dialog name, both in the
  // code page's bytes rather than UTF-8.
  converter.Convert(english, &englishBytes);
  converter.Convert(context, &contextBytes);
  const size_t limit = kind == kMessageText ? kMessageTextLimit : kDialogTextLimit;
  // The limit applies to the decoded translation, which is what the stub's buffers will hold.
  if (DecodedLength(text) > limit) {
    *error = LinePrefix(line) + "the translation is longer than " + std::to_string(limit) + " bytes in code page " +
             std::to_string(translation.codePage);
    return false;
  }
  char digits[kMessageKeySize];
  // The appended line is the key's digits, '=', then the encoded text in quotes and a newline.
  MessageKey(kind, kind == kDialogText ? contextBytes.c_str() : nullptr, englishBytes.c_str(), digits);
  *area += std::string(digits) + "=\"" + text + "\"\n";
  return true;
}

}  // namespace

// Parses the file line by line and stops at the first problem, prefixing the reason with "line N:
// ". Blank and comment-only lines are skipped. A later language, codepage or direction line
// replaces an earlier one, while a repeated scale or entry is an error.
bool ParseTranslation(const std::string& text, Translation* translation, std::string* error) {
  *translation = Translation();
  int lineNumber = 0;
  int languageLine = 0;
  // Skips a UTF-8 byte order mark.
  size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    // Accepts CRLF line ends.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<Token> tokens;
    std::string reason;
    if (!SplitLine(line, &tokens, &reason)) {
      *error = LinePrefix(lineNumber) + reason;
      return false;
    }
    if (tokens.empty()) continue;
    const std::string word = tokens[0].quoted ? "" : tokens[0].text;
    const size_t n = tokens.size();
    if (word == "language" && n == 2 && tokens[1].quoted) {
      translation->language = tokens[1].text;
      languageLine = lineNumber;
    } else if (word == "codepage" && n == 2 && !tokens[1].quoted) {
      const std::string& number = tokens[1].text;
      // At most five digits keeps stoul in range. The number must also name a code page that iconv
      // can open, which a throwaway converter tests.
      if (number.empty() || number.size() > 5 || number.find_first_not_of("0123456789") != std::string::npos ||
          !CodePageConverter(static_cast<unsigned>(std::stoul(number)), true).Known()) {
        *error = LinePrefix(lineNumber) + "unknown code page " + number + " (Windows ANSI code pages: 1250 to 1258, 874, 932, 936, 949, 950)";
        return false;
      }
      translation->codePage = static_cast<unsigned>(std::stoul(number));
    } else if (word == "direction" && n == 2 && (tokens[1].text == "LTR" || tokens[1].text == "RTL") &&
               !tokens[1].quoted) {
      translation->rightToLeft = tokens[1].text == "RTL";
    } else if (word == "scale" && n == 3 && IsDialogName(tokens[1])) {
      // Width and height start at 100 and are replaced by ParseScale.
      DialogScale scale{lineNumber, tokens[1].text, 100, 100};
      if (tokens[2].quoted || !ParseScale(tokens[2].text, &scale.width, &scale.height)) {
        *error = LinePrefix(lineNumber) + "a scale is WIDTH*HEIGHT in percent, each from 10 to 1000";
        return false;
      }
      for (const DialogScale& earlier : translation->scales) {
        if (earlier.dialog == scale.dialog) {
          *error = LinePrefix(lineNumber) + "the scale of " + scale.dialog + " is already given on line " +
                   std::to_string(earlier.line);
          return false;
        }
      }
      translation->scales.push_back(scale);
    } else if ((word == "message" && n == 4 && tokens[1].quoted && tokens[2].text == "=" && tokens[3].quoted) ||
               (word == "dialog" && n == 5 && IsDialogName(tokens[1]) && tokens[2].quoted &&
                tokens[3].text == "=" && !tokens[3].quoted && tokens[4].quoted)) {
      TranslationEntry entry;
      entry.line = lineNumber;
      entry.kind = word == "message" ? kMessageText : kDialogText;
      entry.dialog = word == "dialog" ? tokens[1].text : "";
      // In both forms the English text is the third token from the end: tokens[1] of a message
      // line, tokens[2] of a dialog line.
      entry.english = tokens[n - 3].text;
      entry.translated = tokens[n - 1].text;
      if (entry.english.empty()) {
        *error = LinePrefix(lineNumber) + "the English text is empty";
        return false;
      }
      // Entries are keyed by kind, dialog and English text, as the area's keys are; a second
      // translation of the same text is rejected, naming the first one's line.
      for (const TranslationEntry& earlier : translation->entries) {
        if (earlier.kind == entry.kind && earlier.dialog == entry.dialog && earlier.english == entry.english) {
          *error = LinePrefix(lineNumber) + "this text is already translated on line " + std::to_string(earlier.line);
          return false;
        }
      }
      translation->entries.push_back(entry);
    } else {
      *error = LinePrefix(lineNumber) +
               "not a translation line (language \"NAME\", codepage N, direction LTR|RTL, scale DIALOG W*H, "
               "message \"ENGLISH\" = \"TEXT\", dialog DIALOG \"ENGLISH\" = \"TEXT\")";
      return false;
    }
  }
  // languageLine tells an empty name apart from a missing language line.
  if (translation->language.empty()) {
    *error = languageLine ? LinePrefix(languageLine) + "the language's name is empty"
                          : "no language line (language \"NAME\")";
    return false;
  }
  // codePage stays 0 until a codepage line is accepted.
  if (translation->codePage == 0) {
    *error = "no codepage line (codepage N, the Windows ANSI code page of the language)";
    return false;
  }
  return true;
}

// Everything is checked before area is assigned, so on failure area keeps its old contents.
bool BuildMessagesArea(const Translation& translation, std::vector<uint8_t>* area, std::string* error) {
  CodePageConverter converter(translation.codePage, true);
  std::string language;
  if (!converter.Known() || !Encode(converter, translation.codePage, translation.language, &language, error)) {
    *error = "the language's name: " + (converter.Known() ? *error : "unknown code page");
    return false;
  }
  uint8_t marker[kMessagesMarkerSize];
  WriteMessagesMarker(marker);
  std::string text(reinterpret_cast<const char*>(marker), sizeof marker);
  text += kAreaHeading + std::to_string(translation.codePage) + "; " + language + "\n";
  if (translation.rightToLeft && !AddEntry(converter, translation, kDialogText, "LTR", "LTR", "RTL", 0, &text, error))
    return false;
  for (const DialogScale& scale : translation.scales) {
    // 100*100 needs no entry. Other scales are keyed by the dialog name with an empty English
    // text, and their value is written as, for example, "120*90".
    if (scale.width == 100 && scale.height == 100) continue;
    const std::string value = std::to_string(scale.width) + "*" + std::to_string(scale.height);
    char digits[kMessageKeySize];
    MessageKey(kDialogText, scale.dialog.c_str(), "", digits);
    text += std::string(digits) + "=\"" + value + "\"\n";
  }
  for (const TranslationEntry& entry : translation.entries) {
    // An empty translation keeps the English text, so it gets no entry.
    if (entry.translated.empty()) continue;
    // For example, "%d files" translated as "%s fichiers" is refused, as is any change in the
    // count or order of conversions.
    if (entry.kind == kMessageText && Conversions(entry.english) != Conversions(entry.translated)) {
      *error = LinePrefix(entry.line) + "the translation must keep the % conversions of the English text, in order";
      return false;
    }
    if (!AddEntry(converter, translation, entry.kind, entry.dialog, entry.english, entry.translated, entry.line, &text,
                  error))
      return false;
  }
  // The closing zero byte counts toward the size limit.
  text += '\0';
  if (text.size() > kMessagesAreaSize) {
    *error = "the translation needs " + std::to_string(text.size()) + " bytes; a messages area holds at most " +
             std::to_string(kMessagesAreaSize);
    return false;
  }
  area->assign(text.begin(), text.end());
  return true;
}

// Reports, with line prefixes, each scale whose dialog the stub lacks and each entry whose English
// text is not among the stub's messages or the named dialog's texts. Matching is exact string
// comparison, and an empty list means everything matches.
std::vector<std::string> UnknownToStub(const Translation& translation, const StubTexts& stub) {
  std::vector<std::string> unknown;
  auto findDialog = [&stub](const std::string& name) -> const StubDialog* {
    for (const StubDialog& dialog : stub.dialogs) {
      if (dialog.name == name) return &dialog;
    }
    return nullptr;
  };
  for (const DialogScale& scale : translation.scales) {
    if (!findDialog(scale.dialog)) unknown.push_back(LinePrefix(scale.line) + "the stub has no dialog " + scale.dialog);
  }
  for (const TranslationEntry& entry : translation.entries) {
    bool known = false;
    if (entry.kind == kMessageText) {
      for (const StubMessage& message : stub.messages) known = known || message.text == entry.english;
    } else if (const StubDialog* dialog = findDialog(entry.dialog)) {
      for (const std::string& text : dialog->texts) known = known || text == entry.english;
    }
    if (!known)
      unknown.push_back(LinePrefix(entry.line) + "the stub has no " +
                        (entry.kind == kMessageText ? std::string("message") : "text in dialog " + entry.dialog) +
                        " \"" + entry.english + "\"");
  }
  return unknown;
}

namespace {
// Writes a text in the file's quoted syntax, reversing SplitLine's escapes.
std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    if (c == '\n') quoted += "\\n";
    else if (c == '\r') quoted += "\\r";
    else if (c == '\t') quoted += "\\t";
    else quoted += c;
  }
  return quoted + "\"";
}
}  // namespace

// Lists every stub message, then every dialog with its scale and non-empty texts. Each line
// carries the translation from `from` that has the same kind, dialog and English text, or "" when
// there is none. Given a default Translation this yields a blank template; given an earlier one,
// it carries that work over and drops entries the stub no longer has. Code page 1252 is written
// when `from` has none.
std::string MakeTranslationTemplate(const StubTexts& stub, const Translation& from) {
  auto translated = [&from](TextKind kind, const std::string& dialog, const std::string& english) {
    for (const TranslationEntry& entry : from.entries) {
      if (entry.kind == kind && entry.dialog == dialog && entry.english == english) return Quoted(entry.translated);
    }
    return std::string("\"\"");
  };
  std::string text =
      "# A translation of the self-extractor's texts, for tev sfx --lang FILE.\n"
      "# Fill in the text after each '=' (an empty one keeps the English text).\n"
      "# Texts are in double quotes, with the escapes \\\" \\\\ \\n \\r \\t; '&' marks\n"
      "# the next letter as the keyboard shortcut; a message keeps its %s and other\n"
      "# % conversions, in the same order. This file is UTF-8: tev converts it to\n"
      "# the Windows ANSI code page given below, and the self-extractor shows it\n"
      "# rightly on systems that use that code page.\n"
      "\n"
      "language " + Quoted(from.language) + "\n"
      "codepage " + std::to_string(from.codePage ? from.codePage : 1252) + "\n"
      "# RTL mirrors every dialog, for languages written from right to left.\n"
      "direction " + (from.rightToLeft ? "RTL" : "LTR") + "\n"
      "\n"
      "# Messages\n";
  for (const StubMessage& message : stub.messages)
    text += "message " + Quoted(message.text) + " = " + translated(kMessageText, "", message.text) + "\n";
  for (const StubDialog& dialog : stub.dialogs) {
    text += "\n# Dialog " + dialog.name + ": its title, then its controls; the scale (percent of\n"
            "# width * percent of height, 10 to 1000) makes room for longer texts.\n";
    // A dialog without a given scale gets 100*100, so every dialog has a scale line to edit.
    std::string scale = "100*100";
    for (const DialogScale& given : from.scales) {
      if (given.dialog == dialog.name) scale = std::to_string(given.width) + "*" + std::to_string(given.height);
    }
    text += "scale " + dialog.name + " " + scale + "\n";
    for (const std::string& english : dialog.texts) {
      // Skips the title slot of an untitled dialog.
      if (!english.empty())
        text += "dialog " + dialog.name + " " + Quoted(english) + " = " + translated(kDialogText, dialog.name, english) + "\n";
    }
  }
  return text;
}

std::string DescribeMessagesArea(const std::string& path) {
  FileHandle file;
  MessageTable table{};
  int64_t start = 0;
  // Returns "" when the file cannot be opened or no messages area is read from it.
  if (!file.Open(path.c_str(), nullptr) || !ReadMessagesArea(file, &table, &start)) return "";
  // Copied before the table's buffer is freed.
  const std::string text(table.text, table.length);
  char direction[16];
  // Asks the area for its translation of "LTR", as the stub does; an answer of "RTL" marks a
  // right-to-left area.
  TranslateWith(table, "LTR", direction, sizeof direction, "LTR", kDialogText);
  MemFree(table.text);
  int entries = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(kEntrySeparator, at);
    if (end == std::string::npos) end = text.size();
    // Counts only segments that start with exactly eight lowercase hex digits followed by =", such
    // as 0a1b2c3d="..."; the heading segment does not match.
    if (end - at >= 10 && text.find_first_not_of("0123456789abcdef", at) == at + 8 && text.compare(at + 8, 2, "=\"") == 0)
      ++entries;
    at = end + 1;
  }
  std::string description;
  // The heading lies between the marker and the first separator.
  const std::string heading = text.substr(kMessagesMarkerSize, text.find(kEntrySeparator) - kMessagesMarkerSize);
  const size_t semicolon = heading.find("; ");
  if (heading.compare(0, sizeof kAreaHeading - 1, kAreaHeading) == 0 && semicolon != std::string::npos) {
    const std::string number = heading.substr(sizeof kAreaHeading - 1, semicolon - (sizeof kAreaHeading - 1));
    CodePageConverter back(static_cast<unsigned>(std::strtoul(number.c_str(), nullptr, 10)), false);
    std::string language;
    // Converts the language name back from the code page to UTF-8 for display, or shows "?" when
    // that fails.
    if (!back.Known() || !back.Convert(heading.substr(semicolon + 2), &language)) language = "?";
    description = language + ", code page " + number + ", ";
  }
  description += std::to_string(entries) + " entries";
  if (std::strcmp(direction, "RTL") == 0) description += ", right-to-left";
  // For example: "Hebrew, code page 1255, 42 entries, right-to-left, at offset 81920".
  return description + ", at offset " + std::to_string(start);
}

}  // namespace tev
