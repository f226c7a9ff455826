// Message texts by number, in 8 rotating buffers.
#pragma once
#include <stddef.h>

namespace tev {

enum MessageId : int {
  kMsgSelectFolder = 100,
  kMsgExtracting = 101,
  kMsgSkipping = 102,
  kMsgUnexpectedEnd = 103,
  kMsgHeaderCorrupt = 104,
  kMsgNoMemory = 107,
  kMsgUnknownMethod = 108,
  kMsgCannotOpen = 109,
  kMsgCannotCreate = 110,
  kMsgCannotCreateFolder = 111,
  kMsgEncryptedCrcFailed = 112,
  kMsgCrcFailed = 113,
  kMsgPackedCrcFailed = 114,
  kMsgWrongPassword = 115,
  kMsgWriteError = 116,
  kMsgReadError = 117,
  kMsgCloseError = 118,
  kMsgVolumeAbsent = 119,
  kMsgUnknownFormat = 120,
  kMsgExtractingFrom = 121,
  kMsgNextVolume = 123,
  kMsgArchiveHeaderCorrupt = 124,
  kMsgClose = 125,
  kMsgError = 126,
  kMsgErrorsEncountered = 127,
  kMsgBytes = 128,
  kMsgModifiedOn = 129,
  kMsgFolderNotAccessible = 130,
  kMsgFilesNotCreated = 131,
  kMsgFilesCorrupt = 132,
  kMsgAllFiles = 133,
  kMsgIntroFirst = 150,
  kMsgIntroLast = 155,
};

constexpr size_t kMessageBufferSize = 256;
constexpr int kMessageBufferCount = 8;

// The text stays valid until 8 further calls; a number without a text gives "".
const char* LoadMessage(int number);

// Backend: the untranslated text of a number into buf (at most size - 1 characters).
void LoadMessageText(int number, char* buf, size_t size);

}  // namespace tev
