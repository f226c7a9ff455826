// tev: builds, lists, tests and extracts archives and self-extractors.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/path.h"
#include "crypt/key_derivation.h"
#include "commands.h"
#include "stub_locator.h"

namespace {

// Printed to stderr with exit 2 when no command is given, and to stdout with exit 0 when help is
// asked for.
const char kUsage[] =
    "usage: tev <command> [options] ARGS...\n"
    "\n"
    "commands:\n"
    "  a    create an archive:          tev a [options] ARCHIVE PATH...\n"
    "  sfx  make a self-extractor:      tev sfx [options] [--script FILE] OUTPUT.exe PATH...\n"
    "  l    list an archive:            tev l [options] ARCHIVE\n"
    "  t    test an archive:            tev t [options] ARCHIVE\n"
    "  x    extract an archive:         tev x [options] ARCHIVE [DESTDIR]\n"
    "  c    print an archive's comment: tev c [options] ARCHIVE  (--check: check the script)\n"
    "  lang print a translation template of the stub's texts: tev lang [--stub STUB]\n"
    "\n"
    "  tev COMMAND --help   the options of a command\n"
    "  tev --version        print the version and the self-extractor stub tev sfx uses\n"
    "  tev --help           print this help\n";

void PrintVersion() {
  std::printf("tev %s\n", TEV_VERSION);
  // Reports where the stub came from, or where it was looked for when none is found.
  const tev::tool::StubChoice stub = tev::tool::ChooseStub("");
  if (stub.path.empty()) {
    std::printf("stub: none found (looked in %s; give tev sfx --stub STUB or set TEV_SFX_STUB)\n",
                stub.looked.c_str());
    return;
  }
  const std::string version = tev::tool::StubVersion(stub.path);
  std::printf("stub: %s (%s, %s)\n", stub.path.c_str(),
              version.empty() ? "no version resource" : ("version " + version).c_str(), stub.origin.c_str());
}

// An unknown command exits with 2, the same code as a usage error.
int RunCommand(const std::string& command, const std::vector<std::string>& args) {
  if (command == "a") return tev::tool::CreateArchive(args);
  if (command == "sfx") return tev::tool::CreateSfx(args);
  if (command == "l") return tev::tool::ListArchive(args);
  if (command == "t") return tev::tool::TestArchive(args);
  if (command == "x") return tev::tool::ExtractArchive(args);
  if (command == "c") return tev::tool::PrintComment(args);
  if (command == "lang") return tev::tool::PrintTranslationTemplate(args);
  std::fprintf(stderr, "tev: unknown command '%s' (see tev --help)\n", command.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Only the first argument is checked for the global options; "tev a --help" reaches the command.
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    PrintVersion();
    return 0;
  }
  // Runs once before any command is dispatched.
  tev::BuildLeadByteTable();
  // The command receives only the arguments after its name.
  const int code = RunCommand(argv[1], std::vector<std::string>(argv + 2, argv + argc));
  // Key material of the run must not outlive it (fatal ends wipe in Exit).
  tev::WipeCryptoSecrets();
  return code;
}
