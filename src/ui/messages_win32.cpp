/*
 * Reads the untranslated message texts from the program's own string resources, by number.
 */
#include <windows.h>

#include "ui/messages.h"

namespace tev {

void LoadMessageText(int number, char* buf, size_t size) {
  buf[0] = 0;
  LoadStringA(GetModuleHandleA(nullptr), static_cast<UINT>(number), buf, static_cast<int>(size));
}

}  // namespace tev
