// The translation of the self-extractor's texts: a messages area that the
// builder places in the executable between the stub and the archive. It is
// loaded once at start-up; every message and dialog text is then looked up in
// it by a key computed from the English text. The parsing functions work on
// plain byte buffers, so they can be driven directly (tests, fuzzing).
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace tev {

class FileHandle;

struct MessageTable {
  char* text;     // the decoded area, zero-terminated; null without an area
  size_t length;  // bytes of decoded text
  bool rightToLeft;
};

extern MessageTable g_messageTable;

// The kind character that starts every key.
enum TextKind : char { kMessageText = 's', kDialogText = '$' };

// "***messages**": never kept as one string, or the stub would find a copy in
// its own image.
constexpr size_t kMessagesMarkerSize = 13;
bool MatchesMessagesMarker(const uint8_t* p);
void WriteMessagesMarker(uint8_t* p);

// The scan: this many blocks of this size from the file's start, each
// overlapping the previous one by kAreaScanOverlap bytes.
constexpr size_t kAreaScanBlockSize = 8192;
constexpr int kAreaScanBlocks = 64;
constexpr size_t kAreaScanOverlap = 16;
// The last file offset where the scan can find the marker.
constexpr size_t kLastAreaStart =
    (kAreaScanBlocks - 1) * (kAreaScanBlockSize - kAreaScanOverlap) + kAreaScanBlockSize - kAreaScanOverlap;
// Bytes read from the marker on.
constexpr size_t kMessagesAreaSize = 65536;

enum class AreaScan { kNone, kArea, kArchiveFirst };
// One scan block of `count` bytes: whether the offsets 0 to count - 16 hold
// the area's marker (its offset in *offset) or, first, the archive's.
AreaScan ScanBlockForArea(const uint8_t* block, size_t count, size_t* offset);

// Decodes the first `size` bytes of `text` in place, up to a zero byte:
// escapes become their character, raw line breaks the separator (form feed).
// Terminates the result (text must hold size + 1 bytes); returns its length.
constexpr char kEntrySeparator = 12;
size_t DecodeMessagesArea(char* text, size_t size);

// The messages area of an open file into `table` (text allocated with
// MemAlloc; the caller frees it). False, with an empty table, when the file
// has none before its archive. Read errors are not reported: they leave the
// texts English. `start` (may be null) receives its offset.
bool ReadMessagesArea(FileHandle& file, MessageTable* table, int64_t* start);

// Fills g_messageTable from the program's file (given by its full path).
void LoadMessageTable(const char* fileName);

// The key of a text: "%08x" of the CRC-32 of the kind, the context (may be
// null) and the text; `key` receives 8 digits and a terminator.
constexpr size_t kMessageKeySize = 9;
void MessageKey(TextKind kind, const char* context, const char* text, char* key);

// Writes the translation of `text` from `table`, else the text itself, into
// out (which may be text's own buffer). Cut on a character boundary of the
// active code page to fit outSize - 1 bytes, and always terminated.
void TranslateWith(const MessageTable& table, const char* text, char* out, size_t outSize, const char* context,
                   TextKind kind);
// The same with g_messageTable.
void Translate(const char* text, char* out, size_t outSize, const char* context, TextKind kind);

// A dialog's scale entry ("120*110") as percentages of width and height.
// Each factor outside 10..1000 counts as 100, as both do without a '*'.
constexpr int kMinScale = 10;
constexpr int kMaxScale = 1000;
void ParseScaleFactors(const char* text, int* widthPercent, int* heightPercent);

}  // namespace tev
