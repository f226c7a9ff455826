// Security descriptors and alternate streams through the Win32 backend, and
// what the system underneath (Wine in our runs) makes of them: whether it
// takes a descriptor and gives it back, and whether a stream lands apart
// from its host. The tests hold whichever answer the system gives to the
// same account: the extraction's exit code must follow from it, the host
// must keep its data, attributes and time, and the process's privileges
// must be as they were.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/sys/security.h"
#include "extract/extractor.h"
#include "pack/archive_writer.h"
#include "pack/sddl.h"
#include "report/error_state.h"
#include "support/fake_report.h"
#include "win_files.h"

namespace tev {
namespace {

using testing::Fake;
using testing::ReadWhole;
using testing::TempDir;
using testing::WriteWhole;

std::vector<uint8_t> Descriptor(const std::string& sddl) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(SddlToDescriptor(sddl, &bytes, &error)) << error;
  return bytes;
}

std::vector<uint8_t> PrivilegeState() {
  HANDLE token = nullptr;
  std::vector<uint8_t> state;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return state;
  DWORD size = 0;
  GetTokenInformation(token, TokenPrivileges, nullptr, 0, &size);
  state.resize(size);
  if (!GetTokenInformation(token, TokenPrivileges, state.data(), size, &size)) state.clear();
  CloseHandle(token);
  return state;
}

// What the system makes of a descriptor: refused, taken without giving the
// same list back, or kept.
enum class DescriptorOutcome { kRefused, kTakenNotKept, kKept };

DescriptorOutcome ProbeDescriptors(const std::string& name) {
  const std::vector<uint8_t> written = Descriptor("D:P(A;;FA;;;WD)(D;;FW;;;AN)");
  const std::vector<uint8_t> before = PrivilegeState();
  const bool set = sys::SetFileSecurityDescriptor(name.c_str(), nullptr, written.data(), written.size(),
                                                  sys::kSecurityDacl);
  EXPECT_EQ(PrivilegeState(), before) << "the privileges were not put back";
  if (!set) return DescriptorOutcome::kRefused;
  std::vector<uint8_t> read(4096);
  DWORD needed = 0;
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  void* first = nullptr;
  const bool same = GetFileSecurityA(name.c_str(), DACL_SECURITY_INFORMATION, read.data(), read.size(), &needed) &&
                    GetSecurityDescriptorDacl(read.data(), &present, &dacl, &defaulted) && present && dacl &&
                    dacl->AceCount == 2 && GetAce(dacl, 0, &first) &&
                    static_cast<ACCESS_ALLOWED_ACE*>(first)->Mask == 0x1F01FF;
  return same ? DescriptorOutcome::kKept : DescriptorOutcome::kTakenNotKept;
}

// Whether a read-only file is still read-only after a descriptor was set on it.
bool DescriptorKeepsReadOnly(const std::string& name) {
  WriteWhole(name, "x");
  SetFileAttributesA(name.c_str(), FILE_ATTRIBUTE_READONLY);
  const std::vector<uint8_t> descriptor = Descriptor("D:(A;;FA;;;WD)");
  sys::SetFileSecurityDescriptor(name.c_str(), nullptr, descriptor.data(), descriptor.size(), sys::kSecurityDacl);
  const bool readOnly = (GetFileAttributesA(name.c_str()) & FILE_ATTRIBUTE_READONLY) != 0;
  SetFileAttributesA(name.c_str(), FILE_ATTRIBUTE_NORMAL);
  return readOnly;
}

// What "host:s" becomes: refused, a file of that name beside the host, or a
// stream of the host.
enum class StreamOutcome { kRefused, kSeparateFile, kStream };

StreamOutcome ProbeStreams(const TempDir& dir) {
  const std::string host = dir / "probe.txt";
  WriteWhole(host, "host");
  const std::string streamPath = host + ":s";
  HANDLE file = CreateFileA(streamPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return StreamOutcome::kRefused;
  DWORD written = 0;
  WriteFile(file, "abc", 3, &written, nullptr);
  CloseHandle(file);
  EXPECT_EQ(ReadWhole(host), "host") << "writing the stream changed its host";
  EXPECT_EQ(ReadWhole(streamPath), "abc");
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((dir / "probe.*").c_str(), &found);
  int names = 0;
  if (search != INVALID_HANDLE_VALUE) {
    do ++names;
    while (FindNextFileA(search, &found));
    FindClose(search);
  }
  return names == 1 ? StreamOutcome::kStream : StreamOutcome::kSeparateFile;
}

TEST(WinSecurity, WhatTheSystemKeeps) {
  TempDir dir;
  const std::string name = dir / "secured.txt";
  WriteWhole(name, "data");
  const DescriptorOutcome descriptors = ProbeDescriptors(name);
  const StreamOutcome streams = ProbeStreams(dir);
  std::printf("[ observed ] security descriptors: %s%s; alternate streams: %s\n",
              descriptors == DescriptorOutcome::kKept           ? "set and read back"
              : descriptors == DescriptorOutcome::kTakenNotKept ? "taken, but not read back"
                                                                : "refused",
              DescriptorKeepsReadOnly(dir / "readonly.txt") ? "" : ", and setting one clears the read-only attribute",
              streams == StreamOutcome::kStream         ? "kept as streams of the host"
              : streams == StreamOutcome::kSeparateFile ? "written as files named host:name"
                                                        : "refused");
  EXPECT_TRUE(sys::KeepsSecurityAndStreams());
}

TEST(WinSecurity, ExtractionRestoresWhatTheSystemKeeps) {
  Fake().Reset();
  TempDir dir;
  WriteWhole(dir / "probe-security.txt", "x");
  const DescriptorOutcome descriptors = ProbeDescriptors(dir / "probe-security.txt");
  const StreamOutcome streams = ProbeStreams(dir);

  ArchiveWriterOptions options;
  options.archiveName = dir / "s.tev";
  TimeRecord time{};
  TimeFromDos(time, 0x5A6B3C20);
  ArchiveEntry folder;
  folder.name = u"d";
  folder.isFolder = true;
  folder.times.modified = time;
  folder.securityDescriptor = Descriptor("D:(A;OICI;FA;;;WD)");
  ArchiveEntry plain;
  plain.name = u"d/plain.txt";
  plain.attributes = FILE_ATTRIBUTE_ARCHIVE;
  plain.times.modified = time;
  plain.securityDescriptor = Descriptor("D:(A;;FA;;;WD)");
  // Streams only: a system that maps descriptors to file modes would clear
  // the read-only attribute on its own.
  ArchiveEntry locked = plain;
  locked.name = u"d/locked.txt";
  locked.attributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY;
  locked.securityDescriptor.clear();
  locked.streams = {{u":Zone.Identifier", {'Z', '=', '3'}}, {u":second", {'2'}}};
  {
    ArchiveWriter writer(options);
    ASSERT_TRUE(writer.Create());
    ASSERT_TRUE(writer.AddFolder(folder));
    ASSERT_TRUE(writer.AddFile(plain, reinterpret_cast<const uint8_t*>("same"), 4));
    ASSERT_TRUE(writer.AddFile(locked, reinterpret_cast<const uint8_t*>("same"), 4));
    ASSERT_TRUE(writer.Finish()) << writer.Error();
  }
  ExtractOptions extract;
  extract.fileMasks.AddString("*");
  extract.archiveNames.AddString(options.archiveName.c_str());
  const std::string dest = dir / "out\\";
  CreateDirectoryA(dest.c_str(), nullptr);
  std::snprintf(extract.destPath, sizeof extract.destPath, "%s", dest.c_str());
  Extractor extractor;
  extractor.ExtractAll(extract);

  const int expected = streams == StreamOutcome::kRefused ? 9 : descriptors == DescriptorOutcome::kRefused ? 1 : 0;
  EXPECT_EQ(ErrorState::Code(), expected);
  EXPECT_EQ(extractor.passedOverServiceBlocks, 0);
  const std::string host = dest + "d\\locked.txt";
  EXPECT_EQ(ReadWhole(host), "same");
  EXPECT_TRUE(GetFileAttributesA(host.c_str()) & FILE_ATTRIBUTE_READONLY);
  WIN32_FILE_ATTRIBUTE_DATA lockedData, plainData;
  ASSERT_TRUE(GetFileAttributesExA(host.c_str(), GetFileExInfoStandard, &lockedData));
  ASSERT_TRUE(GetFileAttributesExA((dest + "d\\plain.txt").c_str(), GetFileExInfoStandard, &plainData));
  EXPECT_EQ(CompareFileTime(&lockedData.ftLastWriteTime, &plainData.ftLastWriteTime), 0);
  if (streams != StreamOutcome::kRefused) {
    EXPECT_EQ(ReadWhole(host + ":Zone.Identifier"), "Z=3");
    EXPECT_EQ(ReadWhole(host + ":second"), "2");
  }
  SetFileAttributesA(host.c_str(), FILE_ATTRIBUTE_NORMAL);
  Fake().Reset();
}

}  // namespace
}  // namespace tev
