/*
 * Looks up untranslated message texts in a table built at compile time from an included list of
 * number and text pairs.
 */
#include "base/memory.h"
#include "ui/messages.h"

namespace tev {

namespace {
struct MessageRow {
  int number;
  const char* text;
};
constexpr MessageRow kMessages[] = {
#define TEV_MESSAGE(number, text) {number, text},
#include "ui/message_texts.inc"
#undef TEV_MESSAGE
};
}  // namespace

void LoadMessageText(int number, char* buf, size_t size) {
  // An unknown number leaves the empty string.
  buf[0] = 0;
  for (const MessageRow& row : kMessages) {
    if (row.number != number) continue;
    size_t n = __builtin_strlen(row.text);
    // Longer texts are cut to size - 1 bytes so that the terminator fits.
    if (n >= size) n = size - 1;
    MemCopy(buf, row.text, n);
    buf[n] = 0;
    return;
  }
}

}  // namespace tev
