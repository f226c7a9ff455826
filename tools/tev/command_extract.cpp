// tev x and tev t: extraction and testing, both through the extraction driver.
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "report/error_state.h"
#include "report/run_state.h"
#include "archive/archive_reader.h"
#include "base/strings.h"
#include "commands.h"
#include "extract/extractor.h"
#include "options.h"
#include "terminal.h"

namespace tev::tool {
namespace {

// Implements the x and t commands. ExtractCommand prints help or parses the arguments into an
// ExtractRequest, and RunExtract turns that request into the global overwrite settings and an
// ExtractOptions that the Extractor driver consumes. Both commands take the same path. The test
// flag only sets testOnly, hides the per-file notices, adds a check of the comment and prints a
// summary line. Once parsing has succeeded, FinishReading and ReadingExitCode run whether or not
// PrepareReading succeeds, so the exit code reflects whatever was recorded in ErrorState.
const char kExtractUsage[] =
    "usage: tev x [options] ARCHIVE [DESTDIR]\n"
    "\n"
    "Extracts every entry of ARCHIVE (and of the volumes that follow it) below\n"
    "DESTDIR, by default the current folder. Names are made safe: nothing is\n"
    "written outside DESTDIR. A file that fails its checksum is deleted.\n"
    "\n"
    "options:\n"
    "  -p PASSWORD   the password of encrypted entries or headers\n"
    "  -o+           overwrite existing files without asking\n"
    "  -o-           never overwrite existing files\n"
    "                (default: ask on a terminal, keep existing files without one)\n"
    "  -y            answer yes to every question (overwrite, unless -o- is given)\n"
    "  --help        show this help\n"
    "\n"
    "The questions: an existing file ([y]es, [n]o, [a]ll, n[e]ver, [r]ename,\n"
    "[c]ancel), a password, a missing volume (its path). Without a terminal\n"
    "nothing is asked: existing files are kept, a missing volume or password\n"
    "ends the work.\n";

const char kTestUsage[] =
    "usage: tev t [options] ARCHIVE\n"
    "\n"
    "Tests ARCHIVE: decodes every entry and checks every checksum, writing nothing.\n"
    "\n"
    "options:\n"
    "  -p PASSWORD   the password of encrypted entries or headers\n"
    "  -y            answer yes to every question\n"
    "  --help        show this help\n";

// Printed after either usage text, so x and t share one list of exit codes.
const char kExitCodes[] =
    "\n"
    "The password can also come from the environment variable TEV_PASSWORD.\n"
    "Exit codes: 0 done, 1 warning (nothing found, unknown method, missing volume,\n"
    "damaged header), 2 fatal error, 3 checksum error (damaged data or wrong\n"
    "password), 5 write error, 6 the archive cannot be opened, 8 out of memory,\n"
    "9 a file or folder could not be created, 255 stopped by the user.\n";

// kAsk is the default when neither -o+ nor -o- is given; RunExtract resolves it against -y.
enum class Overwrite { kAsk, kAlways, kNever };

struct ExtractRequest {
  CommonOptions common;
  Overwrite overwrite = Overwrite::kAsk;
  std::string archive;
  std::string destination;
};

// Returns 0 on success, otherwise whatever UsageError returns, which the caller passes on as the
// exit code.
int ParseExtract(const char* command, bool test, const std::vector<std::string>& args, ExtractRequest* request) {
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // TakeCommonOption gets the index by pointer, so an option that takes a value such as -p can
    // move i past that value.
    if (TakeCommonOption(args, &i, &request->common)) continue;
    // The overwrite switches exist only for x; under t, "-o+" falls through to the unknown-option
    // branch.
    if (!test && arg == "-o+") {
      request->overwrite = Overwrite::kAlways;
    } else if (!test && arg == "-o-") {
      request->overwrite = Overwrite::kNever;
    } else if (arg == "--") {
      // Everything after "--" is positional even if it starts with a dash, so an archive named
      // "-o+" can be given as "-- -o+".
      positional.insert(positional.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return UsageError(command, "unknown option " + arg);
    } else {
      positional.push_back(arg);
    }
  }
  // x takes the archive and an optional destination, t only the archive; "tev x a b c" therefore
  // fails with the destination message.
  const size_t most = test ? 1 : 2;
  if (positional.empty() || positional.size() > most)
    return UsageError(command, test ? "give one archive" : "give the archive and at most one destination");
  request->archive = positional[0];
  if (positional.size() == 2) request->destination = positional[1];
  return 0;
}

// The destination as the prefix of every output name.
bool SetDestination(const std::string& destination, ExtractOptions* options) {
  // No destination leaves destPath untouched, which the usage text describes as the current
  // folder.
  if (destination.empty()) return true;
  // The extraction splits folders at backslashes; this system's names take them as slashes.
  std::string prefix = destination;
  // For example "out/sub" becomes "out\sub\", and "out\" stays as it is.
  for (char& c : prefix)
    if (c == '/') c = '\\';
  if (prefix.back() != '\\') prefix += '\\';
  // A name that does not fit sets a fatal code and skips extraction, but RunExtract still calls
  // FinishReading.
  if (!CopyTruncated(options->destPath, prefix.c_str(), sizeof options->destPath)) {
    std::fprintf(stderr, "tev: %s: the destination name is too long\n", destination.c_str());
    ErrorState::SetErrorCode(ExitCode::kFatalError);
    return false;
  }
  return true;
}

// Nothing extracted and no error said why: tell whether it is an archive at all.
void ExplainEmptyRun(const std::string& name, ExtractOptions& options) {
  // A fresh reader opens the archive again; the "nothing extracted" line is printed only if it
  // opens.
  ArchiveReader archive(&options);
  if (OpenForReading(archive, name)) std::fprintf(stderr, "tev: %s: nothing extracted\n", name.c_str());
}

int RunExtract(bool test, ExtractRequest& request) {
  InitTerminal(request.common.assumeYes);
  // -o+ always overwrites, and -y overwrites only when no -o switch was given, so "-y -o-" still
  // keeps existing files.
  g_settings.overwriteAll = request.overwrite == Overwrite::kAlways ||
                            (request.common.assumeYes && request.overwrite == Overwrite::kAsk);
  g_settings.skipAll = request.overwrite == Overwrite::kNever;
  // The per-file lines of the driver say "Extracting": a test shows only its result.
  if (test) Terminal().showNotices = false;
  auto options = std::make_unique<ExtractOptions>();
  options->testOnly = test;
  // The destination is set only after PrepareReading succeeds, and extraction runs only if both
  // steps succeed.
  if (PrepareReading(request.archive, &request.common, options.get()) &&
      SetDestination(request.destination, options.get())) {
    auto extractor = std::make_unique<Extractor>();
    extractor->ExtractAll(*options);
    EndProgress();
    // These blocks are counted by the driver rather than restored; the line reports how many were
    // dropped.
    if (extractor->passedOverServiceBlocks > 0)
      std::fprintf(stderr, "tev: %s: %d security descriptors and alternate streams passed over: "
                   "this system does not keep them\n", request.archive.c_str(), extractor->passedOverServiceBlocks);
    // Runs only when nothing was extracted, no error was counted and IsRunning still holds.
    if (extractor->extractedCount == 0 && g_runState.errorCount == 0 && IsRunning())
      ExplainEmptyRun(request.archive, *options);
    // The driver passes the comment over; a test checks it too.
    if (test && g_runState.errorCount == 0 && IsRunning()) CheckComment(request.archive, options.get());
    // The summary appears only when stdout is a terminal, so scripts have to rely on the exit
    // code; its count is extractedCount.
    if (test && isatty(STDOUT_FILENO)) {
      if (ErrorState::Code() == 0)
        std::printf("%s: all OK (%d entries tested)\n", request.archive.c_str(), extractor->extractedCount);
      else
        std::printf("%s: errors found\n", request.archive.c_str());
    }
  }
  FinishReading(&request.common, options.get());
  return ReadingExitCode();
}

int ExtractCommand(bool test, const std::vector<std::string>& args) {
  const char* command = test ? "t" : "x";
  for (const std::string& arg : args) {
    // Help is looked for before parsing, so "--help" anywhere wins, even after an unknown option.
    if (arg == "--help" || arg == "-h") {
      std::fputs(test ? kTestUsage : kExtractUsage, stdout);
      std::fputs(kExitCodes, stdout);
      return 0;
    }
  }
  ExtractRequest request;
  if (const int usage = ParseExtract(command, test, args, &request)) return usage;
  return RunExtract(test, request);
}

}  // namespace

// Both entry points share ExtractCommand and differ only in the test flag.
int ExtractArchive(const std::vector<std::string>& args) { return ExtractCommand(false, args); }
int TestArchive(const std::vector<std::string>& args) { return ExtractCommand(true, args); }

}  // namespace tev::tool
