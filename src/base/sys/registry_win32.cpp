#include <windows.h>

#include "base/sys/registry.h"

namespace tev::sys {

bool ReadRegistryText(RegistryRoot root, const char* keyName, const char* valueName, char* out,
                      size_t outSize) {
  if (outSize == 0) return false;
  out[0] = 0;
  HKEY rootKey = root == RegistryRoot::kCurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
  HKEY key;
  if (RegOpenKeyExA(rootKey, keyName, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  DWORD size = static_cast<DWORD>(outSize);
  LONG status = RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(out), &size);
  RegCloseKey(key);
  // The stored data need not carry its terminator: end the text at the size
  // read, and refuse a value that fills the buffer without one.
  bool isText = type == REG_SZ || type == REG_EXPAND_SZ;
  if (status == ERROR_SUCCESS && isText && size < outSize) {
    out[size] = 0;
    return true;
  }
  if (status == ERROR_SUCCESS && isText && size == outSize && out[size - 1] == 0) return true;
  out[0] = 0;
  return false;
}

}  // namespace tev::sys
