// tev l and tev c: what an archive holds, and its comment, without extracting.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "report/error_state.h"
#include "report/report.h"
#include "archive/archive_comment.h"
#include "archive/archive_reader.h"
#include "base/strings.h"
#include "base/sys/text.h"
#include "commands.h"
#include "extract/extractor.h"
#include "extract/packed_data_io.h"
#include "extract/security_streams.h"
#include "options.h"
#include "pack/sddl.h"
#include "pack/translation.h"
#include "pack/unicode_name_encoder.h"
#include "script_check.h"
#include "terminal.h"

namespace tev::tool {
namespace {

// Implements the l and c commands, which open an archive for reading and walk its block headers
// without extracting. RunRead parses the options, prepares reading and opens the archive, then
// either prints the comment or lists the archive. Listing runs CollectEntries, which turns each
// file block into a ListedEntry, merges continuation parts across volumes, attaches
// security-descriptor and stream lines to the entry before them and follows end blocks into
// further volumes. PrintArchiveFacts and PrintEntries then print the header facts and a table with
// totals. With --check or --strict, the comment is checked as a self-extractor script against the
// archive's file names instead of being printed, and findings raise the error code.
const char kListUsage[] =
    "usage: tev l [options] ARCHIVE\n"
    "\n"
    "Lists the entries of ARCHIVE and of the volumes that follow it: attributes,\n"
    "size, packed size, modification time, method, encryption (*) and name, and\n"
    "what the archive is (solid, encrypted headers, comment, volumes) and, for a\n"
    "self-extractor with translated texts, their language.\n"
    "Attributes are DRHSA letters (folder, read-only, hidden, system, archive) for\n"
    "entries made on Windows-style systems and the file mode for the others.\n"
    "Below an entry: its security descriptor (as SDDL) and its alternate streams.\n";

const char kCommentUsage[] =
    "usage: tev c [options] ARCHIVE\n"
    "\n"
    "Writes the comment of ARCHIVE (a self-extractor's script) to standard output\n"
    "exactly as stored; a comment stored as UTF-16 is written as UTF-8.\n"
    "\n"
    "  --check       check the script instead, as tev sfx does, against the\n"
    "                archive's files; warnings on stderr, exit code 1 with any\n"
    "  --strict      check, reporting the findings as errors: exit code 2 with any\n";

const char kReadOptions[] =
    "\n"
    "options:\n"
    "  -p PASSWORD   the password of encrypted headers (also from TEV_PASSWORD)\n"
    "  --help        show this help\n"
    "\n"
    "Exit codes: 0 done, 1 warning (not an archive, damaged header, missing volume),\n"
    "2 fatal error, 3 checksum error, 6 the archive cannot be opened, 255 stopped.\n";

// Below the name column, two further in.
constexpr int kExtrasIndent = 70;

// One table row; packed grows when continuation blocks of the same file follow in later volumes.
struct ListedEntry {
  std::string name;
  uint64_t size = 0;
  uint64_t packed = 0;
  TimeRecord time{};
  uint32_t attributes = 0;
  // Decides whether AttributeText prints mode bits or DRHSA letters.
  uint8_t hostSystem = 0;
  uint8_t method = 0;
  uint8_t unpackVersion = 0;
  bool encrypted = false;
  bool folder = false;
  std::vector<std::string> extras;  // its security descriptor and streams
};

// Exactly one positional name is accepted; anything longer than one character that starts with a
// dash and is not a common option is an error.
int ParseRead(const char* command, const std::vector<std::string>& args, CommonOptions* common,
              std::string* archive) {
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    if (TakeCommonOption(args, &i, common)) continue;
    if (args[i].size() > 1 && args[i][0] == '-') return UsageError(command, "unknown option " + args[i]);
    positional.push_back(args[i]);
  }
  if (positional.size() != 1) return UsageError(command, "give one archive");
  *archive = positional[0];
  return 0;
}

// The name as this system writes it: the Unicode form when there is one.
std::string DisplayName(const FileEntryHead& head) {
  char name[kNameBufferSize];
  // The Unicode form is used only when the flag is set and the wide name is not empty; a failed
  // conversion leaves an empty name for Printable.
  if ((head.flags & kFileUnicodeName) && head.nameW[0]) {
    if (!sys::WideToNarrow(head.nameW, name, sizeof name)) name[0] = 0;
  } else if (!sys::OemToAnsi(head.name, name, sizeof name)) {
    name[0] = 0;
  }
  return Printable(name);
}

std::string AttributeText(const ListedEntry& entry) {
  // For foreign hosts the low nine bits are printed from bit 8 down to bit 0, so attributes 0755
  // give "rwxr-xr-x", with a leading 'd' for folders.
  if (entry.hostSystem >= kFirstForeignHostSystem) {
    static const char kModeLetters[] = "rwxrwxrwx";
    std::string mode(1, entry.folder ? 'd' : '-');
    for (int bit = 0; bit < 9; ++bit) mode += (entry.attributes >> (8 - bit)) & 1 ? kModeLetters[bit] : '-';
    return mode;
  }
  const struct {
    uint32_t bit;
    char letter;
  } kLetters[] = {{kAttributeFolder, 'D'}, {0x01, 'R'}, {0x02, 'H'}, {0x04, 'S'}, {kAttributeArchive, 'A'}};
  std::string text;
  for (const auto& letter : kLetters) text += (entry.attributes & letter.bit) ? letter.letter : '.';
  return text;
}

std::string MethodText(const ListedEntry& entry) {
  // Folders get an empty Method column.
  if (entry.folder) return "";
  if (entry.method == kMethodStored) return "stored";
  // The number is counted from kMethodStored, so method kMethodStored+3 with unpackVersion 29
  // prints "m3 v29".
  return "m" + std::to_string(entry.method - kMethodStored) + " v" + std::to_string(entry.unpackVersion);
}

std::string TimeText(const TimeRecord& time) {
  // A year of 0 is taken to mean no time was stored, shown as "-".
  if (time.year == 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", time.year, time.month, time.day, time.hour,
                time.minute, time.second);
  return text;
}

void Record(const FileEntryHead& head, std::vector<ListedEntry>* entries) {
  // A continuation adds its part to the entry it continues.
  if ((head.flags & kFileContinuedFromPrevious) && !entries->empty()) {
    // Only the packed size accumulates; the size stays the one the first part recorded.
    entries->back().packed += head.packedSize64;
    return;
  }
  ListedEntry entry;
  entry.name = DisplayName(head);
  entry.size = head.unpackedSize64;
  entry.packed = head.packedSize64;
  entry.time = head.modificationTime;
  entry.attributes = head.attributes;
  entry.hostSystem = head.hostSystem;
  entry.method = head.method;
  entry.unpackVersion = head.unpackVersion;
  entry.encrypted = (head.flags & kFileEncrypted) != 0;
  entry.folder = IsDirectory(head);
  entries->push_back(entry);
}

// What an "ACL" or "STM" block after an entry gives it.
std::string SecurityOrStreamText(ArchiveReader& archive) {
  const ServiceHead& head = archive.serviceHead;
  const bool encrypted = (head.flags & kFileEncrypted) != 0;
  // A stream name is stored as little-endian UTF-16 in serviceData; a trailing odd byte is
  // ignored.
  if (StringsEqual(head.name, kStreamServiceName)) {
    std::u16string name;
    const DynArray<uint8_t>& stored = head.serviceData;
    for (size_t i = 0; i + 1 < stored.Count(); i += 2)
      name += static_cast<char16_t>(stored[i] | stored[i + 1] << 8);
    return "stream " + Printable(WideToUtf8(name).c_str()) + ", " + std::to_string(head.unpackedSize64) + " bytes" +
           (encrypted ? " *" : "");
  }
  DynArray<uint8_t> data;
  // An oversized descriptor is never read; either failure is labelled from the encrypted flag
  // alone.
  if (head.unpackedSize64 > kMaxSecurityDescriptorSize || !ReadServiceData(archive, &data, nullptr))
    return std::string("security descriptor") + (encrypted ? " (encrypted)" : " (cannot be read)");
  const std::string text = DescriptorToSddl(std::vector<uint8_t>(data.Data(), data.Data() + data.Count()));
  // An empty result means the bytes did not form a descriptor.
  return text.empty() ? "security descriptor (not valid)" : "security " + text;
}

// Every file and folder block of the archive and its further volumes; the count of volumes read.
int CollectEntries(ArchiveReader& archive, std::vector<ListedEntry>* entries) {
  // Counts the volume already opened, so a single-volume archive returns 1.
  int volumes = 1;
  // A return of 0 from LoadBlockHeader ends the walk, whether at the end of the data or on a bad
  // header.
  while (archive.LoadBlockHeader() != 0) {
    if (archive.lastBlockType == kFileBlock) {
      Record(archive.fileHead, entries);
    } else if (archive.lastBlockType == kServiceBlock && !entries->empty() &&
               (StringsEqual(archive.serviceHead.name, kSecurityServiceName) ||
                StringsEqual(archive.serviceHead.name, kStreamServiceName))) {
      // Service blocks before the first entry, and those with other names, are not attached to
      // anything.
      entries->back().extras.push_back(SecurityOrStreamText(archive));
    } else if (archive.lastBlockType == kEndBlock) {
      // An end block without the next-volume flag ends the walk.
      if (!(archive.endHead.flags & kEndNextVolume)) break;
      // A missing volume sets a warning but keeps what was already collected, so the listing still
      // prints.
      if (!archive.SwitchToNextVolume(nullptr)) {
        ErrorState::SetErrorCode(ExitCode::kWarning);
        break;
      }
      ++volumes;
      // The new volume's first header is read again by the next round.
      archive.Seek(archive.blockStart, sys::kFromStart);
      continue;
    }
    // Blocks that are not consumed above, including other service blocks, are skipped by their
    // size.
    archive.GoToNextBlock();
  }
  return volumes;
}

void PrintArchiveFacts(const std::string& name, const ArchiveReader& archive) {
  std::vector<std::string> facts;
  // Data before the archive start is reported as a self-extractor.
  if (archive.archiveStart > 0) facts.push_back("self-extractor, archive at offset " +
                                                std::to_string(archive.archiveStart));
  // The messages area is looked up by file name and only for self-extractors.
  const std::string translation = archive.archiveStart > 0 ? DescribeMessagesArea(name) : "";
  if (archive.solid) facts.push_back("solid");
  if (archive.encryptedHeaders) facts.push_back("encrypted headers");
  if (archive.mainHead.flags & kArchiveHasEncryptionVersion)
    facts.push_back("cipher version " + std::to_string(archive.mainHead.encryptionVersion));
  if (archive.hasComment) facts.push_back("comment");
  std::printf("Archive: %s\n", name.c_str());
  if (!facts.empty()) {
    std::string line;
    // Joins the facts with ", " and no separator before the first.
    for (const std::string& fact : facts) line += (line.empty() ? "" : ", ") + fact;
    std::printf("  %s\n", line.c_str());
  }
  if (!translation.empty()) std::printf("  messages area: %s\n", translation.c_str());
}

void PrintEntries(const std::vector<ListedEntry>& entries, int volumes, bool newNaming) {
  std::printf("\n%-10s %12s %12s  %-19s  %-7s  %s\n", "Attributes", "Size", "Packed", "Modified", "Method",
              "Name");
  uint64_t totalSize = 0, totalPacked = 0;
  int files = 0, folders = 0;
  for (const ListedEntry& entry : entries) {
    // The fixed widths of this row put the encryption mark at column 67 and the name at column 68.
    std::printf("%-10s %12llu %12llu  %-19s  %-7s %c%s%s\n", AttributeText(entry).c_str(),
                static_cast<unsigned long long>(entry.size), static_cast<unsigned long long>(entry.packed),
                TimeText(entry.time).c_str(), MethodText(entry).c_str(), entry.encrypted ? '*' : ' ',
                entry.name.c_str(), entry.folder ? "/" : "");
    // The header columns add up to 10+1+12+1+12+2+19+2+7+2 = 68 characters, so extras at 70 start
    // two past the name.
    for (const std::string& extra : entry.extras) std::printf("%*s%s\n", kExtrasIndent, "", extra.c_str());
    totalSize += entry.size;
    totalPacked += entry.packed;
    // Adds one to the folder or the file count, depending on the entry's kind.
    ++(entry.folder ? folders : files);
  }
  std::printf("\n%d files, %d folders, %llu bytes, %llu packed", files, folders,
              static_cast<unsigned long long>(totalSize), static_cast<unsigned long long>(totalPacked));
  // The volume note appears only when more than one volume was read.
  if (volumes > 1) std::printf(", %d volumes (%s names)", volumes, newNaming ? ".partN" : ".tNN");
  std::printf("\n");
}

// Stored in an int in RunRead, where --strict outranks --check.
enum ScriptCheck { kNoCheck, kCheck, kStrictCheck };

void CheckArchiveScript(const std::string& name, ArchiveReader& archive, const DynArray<uint8_t>& text,
                        bool strict) {
  // The script is checked against a fresh walk of the blocks, not a saved listing.
  std::vector<ListedEntry> entries;
  CollectEntries(archive, &entries);
  std::vector<std::string> files;
  for (const ListedEntry& entry : entries) {
    // Only files are given to CheckScript; folder names are left out.
    if (!entry.folder) files.push_back(entry.name);
  }
  const std::string script(reinterpret_cast<const char*>(text.Data()), text.Count());
  const std::vector<ScriptFinding> findings = CheckScript(script, files);
  ReportScriptFindings(name, findings, strict);
  // Any finding sets 2 under --strict or 1 otherwise; no findings leave the code as it was.
  if (!findings.empty()) ErrorState::SetErrorCode(strict ? ExitCode::kFatalError : ExitCode::kWarning);
}

int RunRead(bool comment, const std::vector<std::string>& args) {
  const char* command = comment ? "c" : "l";
  // Help is looked for first, so it wins over any other argument.
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      std::fputs(comment ? kCommentUsage : kListUsage, stdout);
      std::fputs(kReadOptions, stdout);
      return 0;
    }
  }
  CommonOptions common;
  std::string name;
  std::vector<std::string> rest;
  int scriptCheck = kNoCheck;
  for (const std::string& arg : args) {
    // --strict wins in either order: "--strict --check" stays strict, because --check only applies
    // while no check is set. Under l these words go on to ParseRead and are rejected as unknown
    // options.
    if (comment && (arg == "--check" || arg == "--strict")) {
      if (arg == "--strict" || scriptCheck == kNoCheck) scriptCheck = arg == "--strict" ? kStrictCheck : kCheck;
    } else {
      rest.push_back(arg);
    }
  }
  if (const int usage = ParseRead(command, rest, &common, &name)) return usage;
  InitTerminal(common.assumeYes);
  Terminal().showNotices = false;  // volume changes are not part of a listing
  auto options = std::make_unique<ExtractOptions>();
  if (PrepareReading(name, &common, options.get())) {
    auto archive = std::make_unique<ArchiveReader>(options.get());
    if (OpenForReading(*archive, name)) {
      if (comment) {
        DynArray<uint8_t> text;
        // got is false both when there is no comment and when it cannot be read; the branches
        // below tell these apart.
        const bool got = GetArchiveComment(*archive, text);
        if (got && scriptCheck != kNoCheck)
          CheckArchiveScript(name, *archive, text, scriptCheck == kStrictCheck);
        else if (got)
          std::fwrite(text.Data(), 1, text.Count(), stdout);
        else if (ErrorState::Code() == static_cast<int>(ExitCode::kCrcError))
          LogErrorLine("%s: the archive comment is corrupt", name.c_str());
        else if (archive->hasComment)
          std::fprintf(stderr, "tev: %s: the comment cannot be read (encrypted, or packed by an unknown method)\n",
                       name.c_str());
        else
          std::fprintf(stderr, "tev: %s has no comment\n", name.c_str());
      } else {
        PrintArchiveFacts(name, *archive);
        std::vector<ListedEntry> entries;
        const int volumes = CollectEntries(*archive, &entries);
        // The naming flag only chooses the wording of the volume note.
        PrintEntries(entries, volumes, (archive->mainHead.flags & kArchiveNewVolumeNaming) != 0);
      }
    }
  }
  // Everything printed is flushed before FinishReading runs and the exit code is taken.
  std::fflush(stdout);
  FinishReading(&common, options.get());
  return ReadingExitCode();
}

}  // namespace

// l and c share RunRead and differ only in the comment flag.
int ListArchive(const std::vector<std::string>& args) { return RunRead(false, args); }
int PrintComment(const std::vector<std::string>& args) { return RunRead(true, args); }

}  // namespace tev::tool
