/*
 * Hands out numbered message texts, each translated through the message table, from a ring of
 * static buffers so that several texts can be in use at once.
 */
#include "ui/messages.h"

#include "base/memory.h"
#include "ui/message_table.h"

namespace tev {

namespace {
char g_messageBuffers[kMessageBufferCount][kMessageBufferSize];
int g_messageIndex;
}  // namespace

const char* LoadMessage(int number) {
  // The index moves on before use, so the ninth call reuses the buffer that the first call
  // returned.
  g_messageIndex = (g_messageIndex + 1) % kMessageBufferCount;
  char* buf = g_messageBuffers[g_messageIndex];
  MemSet(buf, 0, kMessageBufferSize);
  LoadMessageText(number, buf, kMessageBufferSize);
  Translate(buf, buf, kMessageBufferSize, nullptr, kMessageText);
  return buf;
}

}  // namespace tev
