// The messages area (translated texts) as the stub finds and reads it in
// its own file: the marker scan, the decoding of escapes and line breaks,
// every lookup of a text and the dialog scale factors.
// Input: the bytes of the area from its marker on.
// A decoded area is never longer than its bytes; a translation always fits
// its buffer and stays within one entry; scale factors stay in range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ui/message_table.h"

namespace {

// Texts looked up as the stub does: messages without context, dialog
// texts with their template's name, the scale and direction entries.
struct Lookup {
  const char* text;
  const char* context;
  tev::TextKind kind;
};
constexpr Lookup kLookups[] = {
    {"Extracting %s", nullptr, tev::kMessageText},
    {"Not enough memory", nullptr, tev::kMessageText},
    {"Install", "STARTDLG", tev::kDialogText},
    {"", "STARTDLG", tev::kDialogText},
    {"LTR", "LTR", tev::kDialogText},
};

void CheckTranslation(const tev::MessageTable& table, const Lookup& lookup, size_t outSize) {
  std::vector<char> out(outSize + 1, '\x7f');
  tev::TranslateWith(table, lookup.text, out.data(), outSize, lookup.context, lookup.kind);
  const size_t length = strnlen(out.data(), outSize);
  if (length >= outSize || out[outSize] != '\x7f') std::abort();  // past its buffer
  if (std::memchr(out.data(), tev::kEntrySeparator, length)) std::abort();  // ran into the next entry

  // In place, as message texts are translated.
  std::vector<char> inPlace(outSize);
  std::strncpy(inPlace.data(), lookup.text, outSize - 1);
  inPlace[outSize - 1] = 0;
  tev::TranslateWith(table, inPlace.data(), inPlace.data(), outSize, lookup.context, lookup.kind);
  if (strnlen(inPlace.data(), outSize) >= outSize) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > tev::kMessagesAreaSize) return 0;

  size_t offset = 0;
  if (tev::ScanBlockForArea(data, size, &offset) == tev::AreaScan::kArea &&
      (offset + tev::kAreaScanOverlap > size || !tev::MatchesMessagesMarker(data + offset)))
    std::abort();  // a marker where there is none

  std::vector<char> text(data, data + size);
  text.push_back('\x7f');
  const size_t length = tev::DecodeMessagesArea(text.data(), size);
  if (length > size || text[length] != 0 || std::strlen(text.data()) != length) std::abort();

  const tev::MessageTable table{text.data(), length, false};
  for (const Lookup& lookup : kLookups)
    for (size_t outSize : {size_t{1}, size_t{2}, size_t{9}, size_t{256}}) CheckTranslation(table, lookup, outSize);

  char scale[256];
  tev::TranslateWith(table, "", scale, sizeof scale, "STARTDLG", tev::kDialogText);
  int width = 0, height = 0;
  tev::ParseScaleFactors(scale, &width, &height);
  for (int percent : {width, height})
    if (percent < tev::kMinScale || percent > tev::kMaxScale) std::abort();
  return 0;
}
