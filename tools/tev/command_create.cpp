// tev a and tev sfx: archives and self-extractors from files and folders.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "archive/block_format.h"
#include "commands.h"
#include "file_collector.h"
#include "options.h"
#include "pack/archive_writer.h"
#include "pack/installer_identity.h"
#include "pack/lz_packer.h"
#include "pack/packing_pool.h"
#include "pack/pe_layout.h"
#include "pack/sfx_builder.h"
#include "pack/unicode_name_encoder.h"
#include "report/error_state.h"
#include "script_check.h"
#include "security_options.h"
#include "stub_locator.h"
#include "terminal.h"
#include "translation_options.h"

namespace tev::tool {
namespace {

const char kCreateUsage[] =
    "usage: tev a [options] ARCHIVE PATH...\n"
    "\n"
    "Creates ARCHIVE from the files and folders PATH...\n"
    "\n";

const char kSfxUsage[] =
    "usage: tev sfx [options] [--script FILE] OUTPUT.exe PATH...\n"
    "\n"
    "Makes the self-extractor OUTPUT.exe: the stub program followed by an\n"
    "archive of PATH... whose comment is the script FILE. The script is checked\n"
    "first, with the self-extractor's own reader: each line it would ignore or\n"
    "misread, and each program or shortcut target missing from the archive, is\n"
    "reported with its line number. Lines starting with ';' are comments.\n"
    "\n"
    "  --script FILE       the script the self-extractor follows\n"
    "  --strict            refuse a script that draws any warning\n"
    "  --stub STUB         the self-extractor program; by default TEV_SFX_STUB, else\n"
    "                      the tevsfx.exe installed with tev (see tev --version)\n"
    "\n"
    "what Windows shows of the self-extractor:\n"
    "  --icon FILE.ico     its icon: every image of FILE.ico\n"
    "  --version-info KEY=VALUE\n"
    "                      a version string (repeatable); KEY is ProductName,\n"
    "                      ProductVersion, FileVersion, CompanyName, FileDescription,\n"
    "                      LegalCopyright, OriginalFilename, InternalName, Comments\n"
    "                      or LegalTrademarks. The numeric file and product versions\n"
    "                      come from the numbers FileVersion and ProductVersion start\n"
    "                      with (either stands for both). Any of them replaces all\n"
    "                      of the stub's own version information.\n"
    "  --elevation LEVEL   the rights it asks for when started: requireAdministrator\n"
    "                      (the stub's default: a destination under Program Files,\n"
    "                      the usual one, can only be written with them),\n"
    "                      highestAvailable (administrators are asked, other users\n"
    "                      run as they are) or asInvoker (for installers that write\n"
    "                      only to the user's own folders)\n"
    "  Sign the finished self-extractor last: build it, sign it, ship it. Signing\n"
    "  appends the signature after the archive, which the self-extractor passes over.\n"
    "\n";

const char kPathOptions[] =
    "paths:\n"
    "  A folder is stored with everything in it, in name order. Names are stored\n"
    "  relative to the folder the collection runs from (PATH as given, without\n"
    "  \".\" and \"..\" parts); an absolute PATH is stored relative to the root,\n"
    "  never with a leading slash.\n"
    "  -C DIR              collect from DIR: PATH... and @FILE lists are taken\n"
    "                      relative to it (ARCHIVE and FILE themselves are not)\n"
    "  -x PATTERN          leave out what matches the wildcard PATTERN (repeatable):\n"
    "                      the last part of each name, or with a '/' the whole name\n"
    "  @FILE               the paths listed in FILE, one a line\n"
    "  --links MODE        symbolic links: follow (default) stores what they point\n"
    "                      to, folders with their contents; skip leaves each out\n"
    "                      with a note. Devices, pipes and sockets are skipped with a\n"
    "                      warning.\n"
    "\n";

const char kCommonCreateOptions[] =
    "options:\n"
    "  -p PASSWORD         encrypt the files' data with PASSWORD\n"
    "  --encrypt           encrypt with the password from TEV_PASSWORD, or asked for\n"
    "  -hp                 encrypt the headers too (names, sizes, the comment's header)\n"
    "  --cipher-version N  29 (default) or 36: the key derivation variant\n"
    "  -v SIZE             split into volumes of SIZE bytes (suffix k, M or G)\n"
    "  --old-names         volumes named .tev, .t00, .t01 ... instead of .part1, .part2 ...\n"
    "  -s                  solid: each file continues the previous one's packing\n"
    "  -m0                 store the data\n"
    "  -m1..-m5            compress, from fastest to smallest (default -m3;\n"
    "                      the comment is packed too when that is smaller); -m5\n"
    "                      packs each stretch of data with LZ and with PPMd and\n"
    "                      keeps the smaller\n"
    "  -mc                 compress with PPMd only (best for text)\n"
    "  --ppm-order N       PPMd model order, 2..64 (default 8); above 16 it is\n"
    "                      rounded down to one of 19, 22, 25 ... 64\n"
    "  --ppm-mem MB        PPMd model memory in MiB, 1..256 (default 128); the\n"
    "                      same memory is needed to extract\n"
    "  --no-filters        compress executable code and tables as they are (by default\n"
    "                      -m1..-m5 filter x86 call targets and fixed-stride tables first)\n"
    "  --threads N         pack files on N threads, 1..64 (default: one per processor);\n"
    "                      the archive is the same as on one thread. Solid archives and\n"
    "                      -m0 use one; each thread holds its own packer (about 25 MB,\n"
    "                      plus the PPMd memory with -m5 or -mc)\n"
    "  --reproducible      the same inputs give the same bytes: file times later than\n"
    "                      SOURCE_DATE_EPOCH (else 1980-01-01) are stored as it, times\n"
    "                      are taken in UTC, and the archive's own time is it. Also on\n"
    "                      when SOURCE_DATE_EPOCH is set. Encryption is refused, as its\n"
    "                      salts are random, unless --salt-seed is given.\n"
    "  --salt-seed TEXT    for tests only: derive the encryption salts from TEXT, so\n"
    "                      encrypted output repeats too. Never for archives you ship:\n"
    "                      salts that repeat weaken the encryption.\n"
    "  -y                  replace an existing archive without asking\n"
    "  --help              show this help\n";

const char kCreateFooter[] =
    "\n"
    "The password can also come from the environment variable TEV_PASSWORD.\n"
    "Exit codes: 0 done, 1 warnings (something was passed over), 2 fatal error,\n"
    "5 write error, 6 an input could not be opened, 9 the archive could not be created.\n";

const char kCommentOption[] = "  --comment FILE      store the text of FILE as the archive comment\n";

constexpr int kDefaultLevel = 3;
constexpr int kMaxThreads = 64;

struct CreateRequest {
  bool sfx = false;
  CommonOptions common;
  bool encrypt = false;
  ArchiveWriterOptions writer;
  bool oldNames = false;
  int level = kDefaultLevel;  // 0 stores, 1..5 the LZ levels
  int threads = 0;            // 0: one per processor
  bool filters = true;        // x86 code and tables filtered before compression
  bool ppmOnly = false;       // -mc
  PpmSettings ppm;
  std::string stubPath;
  std::string translation;  // --lang
  std::string scriptPath;  // the sfx script or the comment of `a`
  std::string script;
  bool strict = false;
  CollectOptions collect;
  std::vector<std::string> paths;
  SecurityAttachments security;
  InstallerIdentity identity;
  std::string iconPath;
  size_t checksumOffset = 0;  // of the stub's header checksum; 0 for a stub that is no PE image
  bool reproducible = false;
};

// The earliest time the archive's headers can hold, 1980-01-01 00:00 UTC.
constexpr int64_t kEarliestDosTime = 315532800;

// A whole decimal number from low to high.
bool ParseNumber(const std::string& text, int low, int high, int* value) {
  if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  *value = std::stoi(text);
  return *value >= low && *value <= high;
}

int ParseCreate(const char* command, const std::vector<std::string>& args, CreateRequest* request) {
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool hasValue = i + 1 < args.size();
    if (TakeCommonOption(args, &i, &request->common)) continue;
    std::string attachError;
    if (TakeSecurityOption(args, &i, &request->security, &attachError)) {
      if (!attachError.empty()) return UsageError(command, attachError);
      continue;
    }
    if (arg == "--encrypt") {
      request->encrypt = true;
    } else if (arg == "-hp") {
      request->writer.encryptHeaders = true;
    } else if (arg == "--cipher-version" && hasValue) {
      const std::string version = args[++i];
      if (version != "29" && version != "36") return UsageError(command, "the cipher version is 29 or 36");
      request->writer.cipherVersion = static_cast<uint8_t>(std::stoi(version));
    } else if (arg == "-v" && hasValue) {
      if (!ParseSize(args[++i], &request->writer.volumeSize)) {
        return UsageError(command, "not a volume size: " + args[i]);
      }
    } else if (arg == "--old-names") {
      request->oldNames = true;
    } else if (arg == "-s") {
      request->writer.solid = true;
    } else if (arg == "--no-filters") {
      request->filters = false;
    } else if (arg.size() == 3 && arg.compare(0, 2, "-m") == 0 && arg[2] >= '0' && arg[2] <= '5') {
      request->level = arg[2] - '0';
      request->ppmOnly = false;
    } else if (arg == "-mc") {
      request->ppmOnly = true;
    } else if (arg == "--ppm-order" && hasValue) {
      if (!ParseNumber(args[++i], 2, PpmModel::kMaxOrder, &request->ppm.order)) {
        return UsageError(command, "the PPMd order is 2..64, not " + args[i]);
      }
    } else if (arg == "--ppm-mem" && hasValue) {
      int megabytes = 0;
      if (!ParseNumber(args[++i], 1, 256, &megabytes)) {
        return UsageError(command, "the PPMd memory is 1..256 MiB, not " + args[i]);
      }
      request->ppm.memoryMb = static_cast<uint32_t>(megabytes);
    } else if (arg.compare(0, 2, "-m") == 0) {
      return UsageError(command,
                        "unknown packing method " + arg + " (-m0 stores, -m1..-m5 compress, -mc uses PPMd)");
    } else if (request->sfx && arg == "--stub" && hasValue) {
      request->stubPath = args[++i];
    } else if (request->sfx && arg == "--lang" && hasValue) {
      request->translation = args[++i];
    } else if (request->sfx && arg == "--strict") {
      request->strict = true;
    } else if (request->sfx && arg == "--icon" && hasValue) {
      request->iconPath = args[++i];
    } else if (request->sfx && arg == "--version-info" && hasValue) {
      std::string error;
      if (!AddVersionString(request->identity, args[++i], &error)) return UsageError(command, error);
    } else if (request->sfx && arg == "--elevation" && hasValue) {
      request->identity.elevation = args[++i];
      if (!IsElevationLevel(request->identity.elevation))
        return UsageError(command, "--elevation is asInvoker, highestAvailable or requireAdministrator");
    } else if (arg == "--threads" && hasValue) {
      if (!ParseNumber(args[++i], 1, kMaxThreads, &request->threads)) {
        return UsageError(command, "--threads is 1.." + std::to_string(kMaxThreads) + ", not " + args[i]);
      }
    } else if (arg == "--reproducible") {
      request->reproducible = true;
    } else if (arg == "--salt-seed" && hasValue) {
      request->writer.saltSeed = args[++i];
      if (request->writer.saltSeed.empty()) return UsageError(command, "--salt-seed needs a text");
    } else if (arg == "-C" && hasValue) {
      request->collect.folder = args[++i];
    } else if (arg == "-x" && hasValue) {
      request->collect.excludes.push_back(args[++i]);
    } else if (arg == "--links" && hasValue) {
      const std::string mode = args[++i];
      if (mode != "follow" && mode != "skip") return UsageError(command, "--links is follow or skip");
      request->collect.followLinks = mode == "follow";
    } else if (arg == (request->sfx ? "--script" : "--comment") && hasValue) {
      request->scriptPath = args[++i];
    } else if (arg == "--") {
      positional.insert(positional.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return UsageError(command, "unknown option " + arg);
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() < 2) return UsageError(command, "give the archive and at least one path");
  request->writer.archiveName = positional[0];
  request->paths.assign(positional.begin() + 1, positional.end());
  return 0;
}

TimeRecord TimeOf(int64_t unixSeconds) {
  TimeRecord time{};
  TimeFromFileTime(time, 116444736000000000ULL + static_cast<uint64_t>(unixSeconds) * 10000000ULL);
  return time;
}

TimeRecord Now() {
  timespec clock{};
  clock_gettime(CLOCK_REALTIME, &clock);
  return TimeOf(clock.tv_sec);
}

// SOURCE_DATE_EPOCH or --reproducible: the time that bounds every stored
// time, and local time made UTC so the host's zone leaves no trace.
bool PrepareReproducible(CreateRequest* request) {
  const char* fromEnvironment = std::getenv("SOURCE_DATE_EPOCH");
  int64_t epoch = kEarliestDosTime;
  if (fromEnvironment && *fromEnvironment) {
    const std::string text = fromEnvironment;
    if (text.size() > 11 || text.find_first_not_of("0123456789") != std::string::npos ||
        std::stoll(text) < kEarliestDosTime) {
      std::fprintf(stderr, "tev: SOURCE_DATE_EPOCH must be whole seconds since 1970, from 1980 on, not \"%s\"\n",
                   fromEnvironment);
      return false;
    }
    epoch = std::stoll(text);
    request->reproducible = true;
  }
  if (!request->reproducible) return true;
  ArchiveWriterOptions& writer = request->writer;
  if ((request->common.passwordGiven || request->encrypt || writer.encryptHeaders) && writer.saltSeed.empty()) {
    std::fprintf(stderr,
                 "tev: a reproducible archive cannot be encrypted: encryption salts are random "
                 "(--salt-seed makes them repeat, for tests only)\n");
    return false;
  }
  setenv("TZ", "UTC0", 1);
  tzset();
  request->collect.latestTime = epoch;
  writer.archiveTime = TimeOf(epoch);
  return true;
}

// The icon, version information and elevation of the installer, written
// into its copy of the stub.
bool MakeIdentity(CreateRequest* request, std::vector<uint8_t>* stub) {
  InstallerIdentity& identity = request->identity;
  if (request->iconPath.empty() && identity.versionStrings.empty() && identity.elevation.empty()) return true;
  if (!request->iconPath.empty()) {
    std::string icon;
    if (!ReadWholeFile(request->iconPath, &icon)) return false;
    identity.icon.assign(icon.begin(), icon.end());
    identity.iconName = request->iconPath;
  }
  std::string error;
  if (!ApplyInstallerIdentity(*stub, identity, &error) ||
      !CheckSfxStub(*stub, request->writer.archiveName + " (its program part)", &error)) {
    std::fprintf(stderr, "tev: %s\n", error.c_str());
    return false;
  }
  return true;
}

// Fills in what the request leaves to the tool: the password, the stub and
// script, the volume names.
bool Prepare(CreateRequest* request) {
  ArchiveWriterOptions& writer = request->writer;
  writer.archiveTime = Now();
  if (!PrepareReproducible(request)) return false;
  if (request->common.passwordGiven || request->encrypt || writer.encryptHeaders) {
    if (!ObtainPassword(&request->common, writer.archiveName, true)) return false;
    writer.password = request->common.password;
  }
  std::string& script = request->script;
  if (!request->scriptPath.empty() && !ReadWholeFile(request->scriptPath, &script)) return false;
  if (request->sfx) {
    const StubChoice stubChoice = ChooseStub(request->stubPath);
    if (stubChoice.path.empty()) {
      std::fprintf(stderr, "tev: no self-extractor stub found in %s; give --stub STUB or set TEV_SFX_STUB\n",
                   stubChoice.looked.c_str());
      return false;
    }
    std::vector<uint8_t> stub;
    std::string error;
    if (!LoadSfxStub(stubChoice.path, &stub, &error)) {
      std::fprintf(stderr, "tev: %s (stub from %s)\n", error.c_str(), stubChoice.origin.c_str());
      return false;
    }
    if (!MakeIdentity(request, &stub)) return false;
    request->checksumOffset = PeChecksumOffset(stub);
    SetUpSfx(writer, std::move(stub), script);
    if (!request->translation.empty() && !AttachTranslation(request->translation, &writer)) return false;
    if (request->oldNames) writer.newVolumeNaming = false;
  } else {
    SetCommentText(writer, script);
    writer.newVolumeNaming = !request->oldNames;
    if (writer.volumeSize > 0 && writer.newVolumeNaming) {
      writer.archiveName = ArchiveWriter::NumberedVolumeName(writer.archiveName);
    }
  }
  if (writer.comment.size() > kMaxCommentSize) {
    std::fprintf(stderr, "tev: %s: too long: a %s holds at most %u bytes\n", request->scriptPath.c_str(),
                 request->sfx ? "script" : "comment", static_cast<unsigned>(kMaxCommentSize));
    return false;
  }
  if (access(writer.archiveName.c_str(), F_OK) == 0 &&
      !AskYesNo(writer.archiveName + " exists; replace it?")) {
    std::fprintf(stderr, "tev: %s exists (-y replaces it)\n", writer.archiveName.c_str());
    ErrorState::SetErrorCode(ExitCode::kCreateError);
    return false;
  }
  return true;
}

bool IsArchiveItself(const CollectedEntry& collected, const std::string& archiveName) {
  struct stat info {};
  return stat(archiveName.c_str(), &info) == 0 && static_cast<uint64_t>(info.st_dev) == collected.device &&
         static_cast<uint64_t>(info.st_ino) == collected.inode;
}

// A file's data, or an empty source with the cause in *error.
DataSource OpenSource(const std::string& path, std::string* error) {
  std::FILE* opened = std::fopen(path.c_str(), "rb");
  if (opened == nullptr) {
    *error = std::strerror(errno);
    return {};
  }
  std::shared_ptr<std::FILE> file(opened, std::fclose);
  return [file](uint8_t* buffer, size_t size) -> int64_t {
    const size_t got = std::fread(buffer, 1, size, file.get());
    return got == 0 && std::ferror(file.get()) ? -1 : static_cast<int64_t>(got);
  };
}

// With a pool, the file is the pool's next one, queued in the same order.
bool AddEntry(ArchiveWriter& writer, const CollectedEntry& collected, PackingPool* pool) {
  if (collected.entry.isFolder) return writer.AddFolder(collected.entry);
  std::string error;
  PackingPool::File* packed = pool != nullptr ? &pool->Take() : nullptr;
  DataSource source;
  if (packed != nullptr ? !packed->Opened(&error) : !(source = OpenSource(collected.sourcePath, &error))) {
    std::fprintf(stderr, "tev: %s: cannot open: %s; not archived\n", collected.sourcePath.c_str(), error.c_str());
    ErrorState::SetErrorCode(ExitCode::kOpenError);
    return true;
  }
  return packed != nullptr ? writer.AddFile(collected.entry, *packed) : writer.AddFile(collected.entry, source);
}

// Packing on several threads pays where files are packed independently.
std::unique_ptr<PackingPool> MakePackingPool(const CreateRequest& request,
                                             const PackingPool::PackerMaker& makePacker) {
  const int threads = request.threads > 0 ? request.threads
                                          : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  if (threads == 1 || request.writer.solid || (request.level == 0 && !request.ppmOnly)) return nullptr;
  return std::make_unique<PackingPool>(threads, makePacker);
}

// The paths with each @FILE replaced by the paths it lists.
bool ExpandPathLists(std::vector<std::string>* paths) {
  std::vector<std::string> expanded;
  for (const std::string& path : *paths) {
    std::string error;
    if (path.size() < 2 || path[0] != '@') {
      expanded.push_back(path);
    } else if (!ReadPathList(path.substr(1), &expanded, &error)) {
      std::fprintf(stderr, "tev: %s\n", error.c_str());
      ErrorState::SetErrorCode(ExitCode::kOpenError);
      return false;
    }
  }
  *paths = std::move(expanded);
  return true;
}

bool ScriptPasses(const CreateRequest& request, const std::vector<CollectedEntry>& entries) {
  if (!request.sfx || request.scriptPath.empty()) return true;
  std::vector<std::string> files;
  for (const CollectedEntry& collected : entries) {
    if (!collected.entry.isFolder) files.push_back(WideToUtf8(collected.entry.name));
  }
  if (ReportScriptFindings(request.scriptPath, CheckScript(request.script, files), request.strict)) return true;
  std::fprintf(stderr, "tev: %s: the script has mistakes (--strict); %s not made\n", request.scriptPath.c_str(),
               request.writer.archiveName.c_str());
  ErrorState::SetErrorCode(ExitCode::kFatalError);
  return false;
}

struct Tally {
  int files = 0;
  int folders = 0;
  uint64_t bytesIn = 0;
};

void PrintSummary(const Tally& tally, const std::vector<std::string>& volumes, double seconds) {
  uint64_t bytesOut = 0;
  for (const std::string& name : volumes) {
    struct stat info {};
    if (stat(name.c_str(), &info) == 0) bytesOut += static_cast<uint64_t>(info.st_size);
  }
  std::printf("%d files, %d folders, %llu bytes in, %llu bytes out", tally.files, tally.folders,
              static_cast<unsigned long long>(tally.bytesIn), static_cast<unsigned long long>(bytesOut));
  if (tally.bytesIn > 0) std::printf(" (%.1f%%)", 100.0 * static_cast<double>(bytesOut) / static_cast<double>(tally.bytesIn));
  std::printf(", %.2f s\n", seconds);
}

int RunCreate(CreateRequest& request) {
  const auto started = std::chrono::steady_clock::now();
  struct stat folder {};
  const std::string& from = request.collect.folder;
  if (!from.empty() && (stat(from.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))) {
    std::fprintf(stderr, "tev: -C %s: not a folder\n", from.c_str());
    return static_cast<int>(ExitCode::kOpenError);
  }
  if (!Prepare(&request) || !ExpandPathLists(&request.paths)) {
    return ErrorState::Code() != 0 ? ErrorState::Code() : 2;
  }
  std::vector<CollectedEntry> entries = CollectEntries(request.paths, request.collect);
  if (!ScriptPasses(request, entries) || !AttachSecurity(request.security, &entries)) return ErrorState::Code();
  uint64_t total = 0;
  for (const CollectedEntry& collected : entries) total += collected.entry.size;
  request.writer.commentLevel = request.level;
  const PackingPool::PackerMaker makePacker = [&request]() -> std::unique_ptr<EntryPacker> {
    if (request.ppmOnly) {
      return std::make_unique<LzPacker>(kLzLevelBest, request.writer.solid, PpmUse::kAlways, request.ppm, false);
    }
    if (request.level == 0) return std::make_unique<StorePacker>();
    const PpmUse ppm = request.level == kLzLevelBest ? PpmUse::kPerBlock : PpmUse::kNever;
    return std::make_unique<LzPacker>(request.level, request.writer.solid, ppm, request.ppm, request.filters);
  };
  ArchiveWriter writer(request.writer, makePacker());
  writer.SetProgress([total](uint64_t done) { DrawProgress(done, total); });
  bool ok = writer.Create();
  // Decided once, after the archive exists, for queueing and writing alike.
  std::vector<bool> archived(entries.size());
  for (size_t i = 0; ok && i < entries.size(); ++i) {
    archived[i] = !IsArchiveItself(entries[i], request.writer.archiveName);
  }
  std::unique_ptr<PackingPool> pool = ok ? MakePackingPool(request, makePacker) : nullptr;
  size_t queued = 0;
  Tally tally;
  for (size_t i = 0; ok && i < entries.size(); ++i) {
    for (; pool && queued < entries.size() && (queued <= i || pool->HasRoom()); ++queued) {
      const CollectedEntry& ahead = entries[queued];
      if (archived[queued] && !ahead.entry.isFolder) {
        const std::string path = ahead.sourcePath;
        pool->Queue(ahead.entry.size, [path](std::string* error) { return OpenSource(path, error); });
      }
    }
    const CollectedEntry& collected = entries[i];
    if (!archived[i]) continue;
    SetProgressItem(WideToUtf8(collected.entry.name));
    ok = AddEntry(writer, collected, pool.get());
    ++(collected.entry.isFolder ? tally.folders : tally.files);
    tally.bytesIn += collected.entry.size;
  }
  ok = ok && writer.Finish();
  EndProgress();
  if (!ok) {
    std::fprintf(stderr, "tev: %s\n", writer.Error().c_str());
    ErrorState::SetErrorCode(writer.FailureCode());
    return ErrorState::Code();
  }
  std::string error;
  if (request.sfx && request.checksumOffset != 0 && !StampSfxChecksum(writer.VolumeNames()[0], request.checksumOffset, &error)) {
    std::fprintf(stderr, "tev: %s\n", error.c_str());
    ErrorState::SetErrorCode(ExitCode::kWriteError);
    return ErrorState::Code();
  }
  if (isatty(STDOUT_FILENO)) {
    for (const std::string& name : writer.VolumeNames()) std::printf("Created %s\n", name.c_str());
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    PrintSummary(tally, writer.VolumeNames(), elapsed.count());
  }
  return ErrorState::Code();
}

int CreateCommand(bool sfx, const std::vector<std::string>& args) {
  const char* command = sfx ? "sfx" : "a";
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      std::fputs(sfx ? kSfxUsage : kCreateUsage, stdout);
      if (sfx) std::printf("%s\n", kLangOptionHelp);
      std::fputs(kPathOptions, stdout);
      std::fputs(kCommonCreateOptions, stdout);
      std::fputs(kSecurityOptionsHelp, stdout);
      if (!sfx) std::fputs(kCommentOption, stdout);
      std::fputs(kCreateFooter, stdout);
      return 0;
    }
  }
  CreateRequest request;
  request.sfx = sfx;
  if (const int usage = ParseCreate(command, args, &request)) return usage;
  InitTerminal(request.common.assumeYes);
  return RunCreate(request);
}

}  // namespace

int CreateArchive(const std::vector<std::string>& args) { return CreateCommand(false, args); }
int CreateSfx(const std::vector<std::string>& args) { return CreateCommand(true, args); }

}  // namespace tev::tool
