// tev lang, and the translation that tev sfx --lang attaches.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include "commands.h"
#include "options.h"
#include "pack/sfx_builder.h"
#include "pack/stub_texts.h"
#include "pack/translation.h"
#include "stub_locator.h"
#include "translation_options.h"

namespace tev::tool {

// Reads translation files for a self-extractor's texts, and either attaches one to an archive
// being written or prints a fill-in template from a stub's resources. ReadTranslation resolves a
// --lang or --from value first as a path and then as an installed name, and parses it.
// AttachTranslation builds the binary messages area from the translation, warns about texts the
// stub lacks and adds the area to the writer. PrintTranslationTemplate reads the chosen stub's
// texts and merges in an older translation. This help text sits outside the anonymous namespace,
// so other files can refer to it.
const char kLangOptionHelp[] =
    "  --lang NAME|FILE    translate the self-extractor's texts: a translation FILE\n"
    "                      (see tev lang --help), or the NAME of one installed with\n"
    "                      tev (de, ru, he)\n";

namespace {

const char kLangUsage[] =
    "usage: tev lang [--stub STUB] [--from NAME|FILE]\n"
    "\n"
    "Prints a translation template: every message and dialog text of the stub\n"
    "(read from its own resources), each with an empty translation to fill in,\n"
    "with the language, code page, text direction and dialog scale lines. Give\n"
    "the filled-in file to tev sfx --lang FILE.\n"
    "\n"
    "  --stub STUB        the stub whose texts to list; by default the one tev sfx uses\n"
    "  --from NAME|FILE   fill in what this translation has (to bring it up to\n"
    "                     date with a new stub): its language, code page, direction,\n"
    "                     scales and the translations of the texts the stub still has\n"
    "  --help             show this help\n"
    "\n"
    "Exit codes: 0 done, 2 the stub cannot be read or its texts found.\n";

// The translation a --lang or --from value names, read and checked; false
// with a message on stderr.
bool ReadTranslation(const std::string& nameOrFile, Translation* translation) {
  std::string path = nameOrFile;
  struct stat info {};
  // An existing path wins over an installed name, so a local file called "de" shadows the
  // installed de translation.
  if (stat(path.c_str(), &info) != 0) {
    std::string looked;
    path = InstalledTranslation(nameOrFile, &looked);
    if (path.empty()) {
      // looked names the places searched; when it is empty the message ends at "no such file".
      std::fprintf(stderr, "tev: %s: no such file%s%s\n", nameOrFile.c_str(),
                   looked.empty() ? "" : ", nor an installed translation in ", looked.c_str());
      return false;
    }
  }
  std::string text, error;
  if (!ReadWholeFile(path, &text)) return false;
  // Parse errors carry their own text, printed with the resolved path rather than the name given.
  if (!ParseTranslation(text, translation, &error)) {
    std::fprintf(stderr, "tev: %s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool AttachTranslation(const std::string& nameOrFile, ArchiveWriterOptions* writer) {
  Translation translation;
  std::vector<uint8_t> area;
  std::string error;
  if (!ReadTranslation(nameOrFile, &translation)) return false;
  // The area is built before the stub is checked, so a translation that cannot be encoded fails
  // without reading the stub.
  if (!BuildMessagesArea(translation, &area, &error)) {
    std::fprintf(stderr, "tev: %s: %s\n", nameOrFile.c_str(), error.c_str());
    return false;
  }
  StubTexts stubTexts;
  // The stub's texts are read from the writer's prefix; a failure here only warns, and the
  // translation is attached unchecked.
  if (ReadStubTexts(writer->prefix, &stubTexts, &error)) {
    // Each text the stub does not have gets one warning, but the translation is still attached.
    for (const std::string& unknown : UnknownToStub(translation, stubTexts))
      std::fprintf(stderr, "tev: %s: warning: %s; it is never shown\n", nameOrFile.c_str(), unknown.c_str());
  } else {
    std::fprintf(stderr, "tev: warning: the stub's texts cannot be read (%s); %s is not checked against them\n",
                 error.c_str(), nameOrFile.c_str());
  }
  // Only this step changes the writer; every earlier failure returns with the writer untouched.
  if (!AddMessagesArea(*writer, area, &error)) {
    std::fprintf(stderr, "tev: %s\n", error.c_str());
    return false;
  }
  return true;
}

int PrintTranslationTemplate(const std::vector<std::string>& args) {
  std::string stubOption;
  Translation from;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      std::fputs(kLangUsage, stdout);
      return 0;
    }
    // --stub or --from as the last argument, with no value after it, falls to the else branch and
    // is reported as an unknown option.
    if (args[i] == "--stub" && i + 1 < args.size()) {
      stubOption = args[++i];
    } else if (args[i] == "--from" && i + 1 < args.size()) {
      // A --from file that cannot be read ends the command with 2 before any stub is looked at.
      if (!ReadTranslation(args[++i], &from)) return 2;
    } else {
      // Any argument that does not start with a dash is rejected, since the command takes no
      // positional arguments.
      return UsageError("lang", args[i][0] == '-' ? "unknown option " + args[i] : "no arguments besides the options");
    }
  }
  // An empty stubOption lets ChooseStub pick the default; looked lists where it searched.
  const StubChoice stub = ChooseStub(stubOption);
  if (stub.path.empty()) {
    std::fprintf(stderr, "tev: no self-extractor stub found in %s; give --stub STUB or set TEV_SFX_STUB\n",
                 stub.looked.c_str());
    return 2;
  }
  std::string image, error;
  StubTexts texts;
  if (!ReadWholeFile(stub.path, &image)) return 2;
  // The file bytes are copied into a vector because ReadStubTexts takes the image in that form.
  if (!ReadStubTexts(std::vector<uint8_t>(image.begin(), image.end()), &texts, &error) ||
      (texts.messages.empty() && texts.dialogs.empty())) {
    std::fprintf(stderr, "tev: %s: %s\n", stub.path.c_str(), error.empty() ? "no texts in its resources" : error.c_str());
    return 2;
  }
  // Texts from from are filled in by MakeTranslationTemplate; texts the stub no longer has are
  // dropped, as the usage text says.
  std::fputs(MakeTranslationTemplate(texts, from).c_str(), stdout);
  return 0;
}

}  // namespace tev::tool
