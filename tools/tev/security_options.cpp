/*
 * Turns the --acl, --acl-file and --stream options into a SecurityAttachments list, then attaches
 * that list to the collected archive entries. TakeSecurityOption checks the values as each option
 * is parsed: SDDL is converted and descriptor files are read and checked at once. A stream's
 * source file is only named there and is read later, in AttachSecurity. AttachSecurity must run
 * after the entries are collected, because it finds each entry by its stored name.
 */
#include "security_options.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "base/strings.h"
#include "extract/security_streams.h"
#include "pack/sddl.h"
#include "pack/unicode_name_encoder.h"
#include "report/error_state.h"

namespace tev::tool {

const char kSecurityOptionsHelp[] =
    "  --acl PATH SDDL     give the file or folder PATH (named as it is stored,\n"
    "                      e.g. dir/a.txt) the security descriptor SDDL, e.g.\n"
    "                      \"O:BAG:BAD:P(A;OICI;FA;;;BA)(A;OICI;0x1301BF;;;BU)\":\n"
    "                      O: owner, G: group, D: access list, S: audit list;\n"
    "                      entries (A|D|AU|AL;flags;rights;;;SID) with the flags\n"
    "                      OI CI NP IO ID SA FA, rights as FA FR FW FX, GA GR GW GX,\n"
    "                      SD RC WD WO or a number, SIDs as S-1-... or aliases\n"
    "                      such as WD BA BU SY AU CO\n"
    "  --acl-file PATH FILE  the same from a binary self-relative descriptor\n"
    "  --stream PATH NAME FILE  give the file or folder PATH the alternate stream\n"
    "                      NAME (name, :name or :name:$DATA) holding FILE's bytes\n"
    "                      (a self-extractor restores both on Windows NT systems;\n"
    "                      they are encrypted like the files' data)\n";

namespace {

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  // Reaching the end of the file is no failure here; only bad() marks a read that went wrong.
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    *error = path + ": cannot read";
    return false;
  }
  return true;
}

bool StreamNameOf(const std::string& text, std::u16string* name, std::string* error) {
  // Valid UTF-8 never takes fewer bytes than UTF-16 units, so text.size() units plus room for the
  // terminator are enough.
  std::vector<char16_t> wide(text.size() + 2);
  Utf8ToWide(text.c_str(), wide.data(), wide.size());
  *name = wide.data();
  // Converting back must give the same text; if it does not, the name was not valid UTF-8.
  if (WideToUtf8(*name) != text) {
    *error = "the stream name is not UTF-8: " + text;
    return false;
  }
  if (name->empty() || (*name)[0] != u':') *name = u":" + *name;
  std::vector<uint8_t> stored;
  // The name is laid out as little-endian UTF-16 bytes and tried on the dummy host x with
  // MakeStreamPath, so only names that routine accepts get through.
  for (char16_t unit : *name) {
    stored.push_back(static_cast<uint8_t>(unit));
    stored.push_back(static_cast<uint8_t>(unit >> 8));
  }
  std::vector<char16_t> path(name->size() + 4);  // room for the trial host before it
  if (MakeStreamPath(u"x", stored.data(), stored.size(), path.data(), path.size())) return true;
  *error = "not a stream name: " + text + " (name, :name or :name:$DATA, without \\ / or another colon)";
  return false;
}

}  // namespace

bool TakeSecurityOption(const std::vector<std::string>& args, size_t* i, SecurityAttachments* attachments,
                        std::string* error) {
  const std::string& arg = args[*i];
  // The descriptor options take 2 values and --stream takes 3; any other argument gets 0 and is
  // left to the caller.
  const size_t values = arg == "--acl" || arg == "--acl-file" ? 2 : arg == "--stream" ? 3 : 0;
  if (values == 0) return false;
  // All values must follow the option: with three args and --acl at 1, 1 + 2 = 3 leaves SDDL
  // missing. The option still counts as taken, with the reason in *error.
  if (*i + values >= args.size()) {
    *error = arg + (values == 2 ? " needs PATH and " + std::string(arg == "--acl" ? "SDDL" : "FILE")
                                : " needs PATH, NAME and FILE");
    return true;
  }
  const std::string path = StoredNameOf(args[*i + 1]);
  *i += values;
  if (arg == "--stream") {
    SecurityAttachments::Stream stream{path, {}, args[*i]};
    if (StreamNameOf(args[*i - 1], &stream.name, error)) attachments->streams.push_back(stream);
    return true;
  }
  // A path may get at most one descriptor, while streams are not checked for repeats.
  for (const SecurityAttachments::Descriptor& known : attachments->descriptors) {
    if (known.path == path) {
      *error = path + " is given a security descriptor twice";
      return true;
    }
  }
  SecurityAttachments::Descriptor descriptor{path, {}};
  if (arg == "--acl") {
    std::string reason;
    if (!SddlToDescriptor(args[*i], &descriptor.bytes, &reason)) *error = "--acl " + args[*i] + ": " + reason;
  } else if (ReadFileBytes(args[*i], &descriptor.bytes, error)) {
    uint32_t parts = 0;
    // Bytes from --acl-file must pass CheckSecurityDescriptor and must not exceed
    // kMaxSecurityDescriptorSize.
    if (!CheckSecurityDescriptor(descriptor.bytes.data(), descriptor.bytes.size(), &parts) ||
        descriptor.bytes.size() > kMaxSecurityDescriptorSize)
      *error = args[*i] + ": not a self-relative security descriptor";
  }
  // The descriptor is kept only while *error is empty, so an error the caller left there also
  // keeps it out.
  if (error->empty()) attachments->descriptors.push_back(descriptor);
  return true;
}

bool AttachSecurity(const SecurityAttachments& attachments, std::vector<CollectedEntry>* entries) {
  // Finds an entry by comparing the UTF-8 form of each stored name with the path, one linear
  // search per attachment; a miss prints a message and sets the fatal exit code.
  auto find = [entries](const std::string& path) -> ArchiveEntry* {
    for (CollectedEntry& collected : *entries)
      if (WideToUtf8(collected.entry.name) == path) return &collected.entry;
    std::fprintf(stderr, "tev: %s: no such file or folder in the archive\n", path.c_str());
    ErrorState::SetErrorCode(ExitCode::kFatalError);
    return nullptr;
  };
  for (const SecurityAttachments::Descriptor& descriptor : attachments.descriptors) {
    ArchiveEntry* entry = find(descriptor.path);
    // The first failure ends the work, and entries handled before it keep what was attached to
    // them.
    if (!entry) return false;
    // The descriptor replaces whatever the entry already had.
    entry->securityDescriptor = descriptor.bytes;
  }
  // Streams are appended, so one path may carry several, and each source file is read only at this
  // point.
  for (const SecurityAttachments::Stream& stream : attachments.streams) {
    ArchiveEntry* entry = find(stream.path);
    if (!entry) return false;
    EntryStream added{stream.name, {}};
    std::string error;
    if (!ReadFileBytes(stream.sourceFile, &added.data, &error)) {
      std::fprintf(stderr, "tev: %s\n", error.c_str());
      ErrorState::SetErrorCode(ExitCode::kOpenError);
      return false;
    }
    entry->streams.push_back(std::move(added));
  }
  return true;
}

}  // namespace tev::tool
