#include "app/command_line.h"

#include "base/memory.h"

namespace tev {

namespace {

bool IsSwitchAt(const char* tail, int i) {
  bool start = (tail[i] == '-' && (i == 0 || tail[i - 1] == ' ')) || tail[i] == '/';
  if (!start) return false;
  if (tail[i + 1] != 's' && tail[i + 1] != 'S') return false;
  return tail[i + 2] == 0 || tail[i + 2] == ' ';
}

}  // namespace

void ParseCommandLine(const char* commandLine, CommandLineResult* result) {
  result->tail[0] = 0;
  result->silent = false;
  const char* s = commandLine;
  if (*s == '"') {
    ++s;
    while (*s && *s != '"') ++s;
    if (!*s) return;  // unclosed quote: no tail, no switch
  }
  while (*s && *s != ' ' && *s != '/') ++s;
  if (!*s) return;

  size_t n = 0;
  while (s[n] && n < sizeof result->tail - 1) ++n;
  MemCopy(result->tail, s, n);
  result->tail[n] = 0;

  const char* tail = result->tail;
  int quotes = 0;
  bool onlySpaces = true;
  int i = 0;
  for (; tail[i]; ++i) {
    if (tail[i] == '"') ++quotes;
    if (quotes % 2 == 0 && IsSwitchAt(tail, i)) {
      result->silent = true;
      break;
    }
    if (tail[i] != ' ') onlySpaces = false;
  }
  // Only a tail of spaces becomes empty: a switch stays for the setup program.
  if (onlySpaces && !tail[i]) result->tail[0] = 0;
}

}  // namespace tev
