/*
 * Reads and writes registry string values through the narrow Win32 API. Each call opens the key
 * under the chosen root and closes it before returning.
 */
#include <windows.h>

#include "base/strings.h"
#include "base/sys/registry.h"

namespace tev::sys {

namespace {
HKEY RootKey(RegistryRoot root) {
  return root == RegistryRoot::kCurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}
}  // namespace

bool ReadRegistryText(RegistryRoot root, const char* keyName, const char* valueName, char* out,
                      size_t outSize) {
  // Nothing can be terminated in an empty buffer, so it is refused before out is touched.
  if (outSize == 0) return false;
  out[0] = 0;
  HKEY key;
  if (RegOpenKeyExA(RootKey(root), keyName, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  // On input this is the buffer's capacity; on output it is the number of bytes of stored data.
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
  // A value that exactly fills the buffer is kept only when its last byte is already the
  // terminator, e.g. 8 bytes ending in 0 with outSize 8.
  if (status == ERROR_SUCCESS && isText && size == outSize && out[size - 1] == 0) return true;
  out[0] = 0;
  return false;
}

bool WriteRegistryText(RegistryRoot root, const char* keyName, const char* valueName, const char* text) {
  HKEY key;
  if (RegCreateKeyExA(RootKey(root), keyName, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  DWORD size = static_cast<DWORD>(StringLength(text) + 1);
  LONG status = RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

}  // namespace tev::sys
