/*
 * Finds the messages area and translates texts through it. ReadMessagesArea scans the file's start
 * block by block for the area's marker and gives up if the archive's marker comes first. It then
 * reads up to kMessagesAreaSize bytes from the marker and decodes escapes in place, turning raw
 * line ends into entry separators. TranslateWith hashes a text's kind, context and English into an
 * 8-digit key, finds the entry that starts with that key and copies its quoted text; without an
 * entry it copies the English. Translate uses the area loaded into g_messageTable.
 */
#include "ui/message_table.h"

#include "archive/block_format.h"
#include "base/file_handle.h"
#include "base/memory.h"
#include "base/path.h"
#include "base/strings.h"
#include "crypt/crc32.h"

namespace tev {

MessageTable g_messageTable;

namespace {

// The archive's marker without its last byte: enough to know the archive begins.
constexpr size_t kArchiveMarkerPrefix = 6;

bool MatchesArchiveMarkerPrefix(const uint8_t* p) {
  uint8_t marker[kMarkerSize];
  WriteMarker(marker);
  return MemCompare(p, marker, kArchiveMarkerPrefix) == 0;
}

// Where the text of an entry for `key` starts (after `="`), or null.
const char* FindEntry(const MessageTable& table, const char* key) {
  const char* p = table.text;
  const char* end = table.text + table.length;
  while (p < end) {
    // An entry starts with the 8-character key, '=' and '"'. Otherwise the scan skips past the
    // next run of separators, so keys are only compared at the start of an entry.
    if (end - p >= 10 && MemCompare(p, key, 8) == 0 && p[8] == '=' && p[9] == '"') return p + 10;
    while (p < end && *p != kEntrySeparator) ++p;
    while (p < end && *p == kEntrySeparator) ++p;
  }
  return nullptr;
}

// Copies [src, src + count) into out, cut on a character boundary to leave
// room for the terminator.
void CopyCut(char* out, size_t outSize, const char* src, size_t count) {
  size_t used = 0;
  while (used < count) {
    // A lead byte takes its trail byte with it, so the cut never splits a character. With outSize
    // 4, one single byte followed by two two-byte characters copies 3 bytes.
    const size_t step = IsLeadByte(src[used]) && used + 1 < count ? 2 : 1;
    if (used + step > outSize - 1) break;
    used += step;
  }
  MemMove(out, src, used);
  out[used] = 0;
}

int ParseFactor(const char* p) {
  int value = 0;
  for (; IsDigit(static_cast<uint8_t>(*p)); ++p) {
    value = value * 10 + (*p - '0');
    if (value > kMaxScale) value = kMaxScale + 1;  // saturated: out of range either way
  }
  // Any value outside kMinScale to kMaxScale falls back to 100.
  return value < kMinScale || value > kMaxScale ? 100 : value;
}

}  // namespace

bool MatchesMessagesMarker(const uint8_t* p) {
  static const char kWord[] = "messages";
  return p[0] == '*' && p[1] == '*' && p[2] == '*' && MemCompare(p + 3, kWord, 8) == 0 && p[11] == '*' &&
         p[12] == '*';
}

void WriteMessagesMarker(uint8_t* p) {
  p[0] = p[1] = p[2] = '*';
  MemCopy(p + 3, "messages", 8);
  p[11] = p[12] = '*';
}

AreaScan ScanBlockForArea(const uint8_t* block, size_t count, size_t* offset) {
  // Only offsets with kAreaScanOverlap bytes after them are tested. The caller starts the next
  // block that many bytes back, so the remaining offsets are tested there.
  for (size_t i = 0; i + kAreaScanOverlap <= count; ++i) {
    if (MatchesMessagesMarker(block + i)) {
      *offset = i;
      return AreaScan::kArea;
    }
    // An archive marker met before any messages marker means the file has no area ahead of its
    // archive.
    if (MatchesArchiveMarkerPrefix(block + i)) return AreaScan::kArchiveFirst;
  }
  return AreaScan::kNone;
}

size_t DecodeMessagesArea(char* text, size_t size) {
  size_t in = 0, out = 0;
  while (in < size && text[in] != 0) {
    char c = text[in++];
    // Only the five listed escapes are decoded; a backslash before any other character, or at the
    // end, is kept.
    if (c == '\\' && in < size && text[in] != 0) {
      switch (text[in]) {
        case 'n': c = '\n'; ++in; break;
        case 'r': c = '\r'; ++in; break;
        case 't': c = '\t'; ++in; break;
        case '"': c = '"'; ++in; break;
        case '\\': c = '\\'; ++in; break;
        default: break;  // the backslash stands for itself
      }
    } else if (c == '\r' || c == '\n') {
      c = kEntrySeparator;
    }
    text[out++] = c;
  }
  // When no zero byte is met, this writes at text[size]; ReadMessagesArea allocates
  // kMessagesAreaSize + 1 bytes for that.
  text[out] = 0;
  return out;
}

bool ReadMessagesArea(FileHandle& file, MessageTable* table, int64_t* start) {
  table->text = nullptr;
  table->length = 0;
  file.reportErrors = false;  // without a readable area the texts stay English
  uint8_t* block = static_cast<uint8_t*>(MemAlloc(kAreaScanBlockSize));
  if (!block) return false;
  int64_t areaStart = -1;
  int64_t position = 0;
  for (int n = 0; n < kAreaScanBlocks && areaStart < 0 && file.TrySeek(position, sys::kFromStart); ++n) {
    const int got = file.Read(block, kAreaScanBlockSize);
    // A read too short to hold even one tested offset ends the scan.
    if (got < static_cast<int>(kAreaScanOverlap)) break;
    size_t offset = 0;
    const AreaScan found = ScanBlockForArea(block, static_cast<size_t>(got), &offset);
    if (found == AreaScan::kArchiveFirst) break;
    if (found == AreaScan::kArea) areaStart = position + static_cast<int64_t>(offset);
    position += got - static_cast<int64_t>(kAreaScanOverlap);
  }
  MemFree(block);
  if (areaStart < 0) return false;
  char* text = static_cast<char*>(MemAlloc(kMessagesAreaSize + 1));
  if (!text) return false;
  // A failed seek or read still returns true, with an empty table text and length 0.
  const int got = file.TrySeek(areaStart, sys::kFromStart) ? file.Read(text, kMessagesAreaSize) : 0;
  table->length = DecodeMessagesArea(text, got > 0 ? static_cast<size_t>(got) : 0);
  table->text = text;
  if (start) *start = areaStart;
  return true;
}

void LoadMessageTable(const char* fileName) {
  FileHandle file;
  if (file.Open(fileName, nullptr)) ReadMessagesArea(file, &g_messageTable, nullptr);
}

void MessageKey(TextKind kind, const char* context, const char* text, char* key) {
  const char kindChar = static_cast<char>(kind);
  // The kind, then the context when given, then the text feed one CRC-32. A null context and an
  // empty one therefore give the same key.
  uint32_t crc = UpdateCrc32(0xFFFFFFFFu, &kindChar, 1);
  if (context) crc = UpdateCrc32(crc, context, static_cast<uint32_t>(StringLength(context)));
  crc = ~UpdateCrc32(crc, text, static_cast<uint32_t>(StringLength(text)));
  static const char kDigits[] = "0123456789abcdef";
  // The key is the final CRC written as 8 lowercase hex digits, most significant first.
  for (int i = 7; i >= 0; --i, crc >>= 4) key[i] = kDigits[crc & 15];
  key[8] = 0;
}

void TranslateWith(const MessageTable& table, const char* text, char* out, size_t outSize, const char* context,
                   TextKind kind) {
  const char* found = nullptr;
  if (table.text) {
    char key[kMessageKeySize];
    MessageKey(kind, context, text, key);
    found = FindEntry(table, key);
  }
  if (!found) {
    CopyCut(out, outSize, text, StringLength(text));
    return;
  }
  // The text runs to the line's last double quote; a line without one keeps all of it.
  const char* lineEnd = found;
  const char* lastQuote = nullptr;
  for (; *lineEnd && *lineEnd != kEntrySeparator; ++lineEnd) {
    if (*lineEnd == '"') lastQuote = lineEnd;
  }
  CopyCut(out, outSize, found, static_cast<size_t>((lastQuote ? lastQuote : lineEnd) - found));
}

void Translate(const char* text, char* out, size_t outSize, const char* context, TextKind kind) {
  TranslateWith(g_messageTable, text, out, outSize, context, kind);
}

void ParseScaleFactors(const char* text, int* widthPercent, int* heightPercent) {
  const char* star = FindChar(text, '*');
  if (!star) {
    *widthPercent = *heightPercent = 100;
    return;
  }
  *widthPercent = ParseFactor(text);
  *heightPercent = ParseFactor(star + 1);
}

}  // namespace tev
