// The English texts of a self-extractor stub, read from its own resources:
// the string table and every dialog's title and control texts. They are what
// a translation translates, so its template always matches the stub.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tev {

struct StubMessage {
  int number;
  std::string text;  // UTF-8
};

struct StubDialog {
  std::string name;                // the template's name, e.g. STARTDLG
  std::vector<std::string> texts;  // the title, then each control's non-empty text (UTF-8), no repeats
};

struct StubTexts {
  std::vector<StubMessage> messages;  // by number
  std::vector<StubDialog> dialogs;    // by name
};

// False with a reason when the image is no PE file or its resources are damaged.
bool ReadStubTexts(const std::vector<uint8_t>& image, StubTexts* texts, std::string* error);

}  // namespace tev
