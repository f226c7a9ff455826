// Where tev sfx takes the self-extractor stub from when no --stub is given:
// TEV_SFX_STUB, else the stub installed with tev, else the one copied beside
// tev in a build tree.
#pragma once
#include <string>

namespace tev::tool {

struct StubChoice {
  std::string path;    // empty when none was found
  std::string origin;  // how it was chosen, for messages
  std::string looked;  // the places tried, when none was found
};

// `fromOption` is the --stub value (may be empty).
StubChoice ChooseStub(const std::string& fromOption);

// The translation file a `tev sfx --lang NAME` means when NAME is no file:
// NAME.txt among the translations installed with tev (or copied into a
// build tree). Empty when there is none; `looked` receives the places tried.
std::string InstalledTranslation(const std::string& name, std::string* looked);

// The version in the stub's version resource ("0.1.0"), or empty when the
// file has none or cannot be read.
std::string StubVersion(const std::string& path);

}  // namespace tev::tool
