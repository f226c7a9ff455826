// Writes the hostile-archive corpus: archives no archiver of ours writes,
// each with the outcome any extraction must give, into cases.txt. The
// output is checked in; run again after a change here:
//   tev_make_hostile tests/data/hostile
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "pack/lz_encoder.h"
#include "support/test_archive.h"

namespace {

using tev::testing::Crc32Of;
using tev::testing::EntryBlock;
using tev::testing::TestArchive;

std::string g_dir;
std::ofstream g_cases;

void Save(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream(g_dir + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// One line of cases.txt: the archive, the exit code, and every file the
// destination must hold afterwards (nothing else, nothing outside it).
void Case(const std::string& name, const std::vector<uint8_t>& bytes, int code, const std::string& files) {
  Save(name, bytes);
  g_cases << name << ' ' << code << ' ' << (files.empty() ? "-" : files) << '\n';
}

EntryBlock Stored(const std::string& name, const std::string& data) {
  EntryBlock e;
  e.name = name;
  e.data = data;
  return e;
}

// A name field holding a harmless narrow name and a compact Unicode name
// made only of one-byte codes (code 0), for `wide` in ASCII.
EntryBlock WideOnly(const std::string& narrow, const std::string& wide, const std::string& data) {
  std::string field = narrow + '\0' + '\0';  // high byte 0
  for (size_t i = 0; i < wide.size(); i += 4) {
    field += '\0';  // four codes 0
    field += wide.substr(i, 4);
  }
  EntryBlock e = Stored(field, data);
  e.flags |= 0x0200;  // Unicode name
  return e;
}

void Traversal() {
  const char* names[] = {"..\\t1.txt", "../t2.txt", "a\\..\\..\\t3.txt", "C:\\t4.txt", "\\\\server\\share\\t5.txt",
                         "\\t6.txt", "...\\t7.txt", ".. \\t8.txt", "\\\\?\\C:\\t9.txt", ".\\.\\t10.txt",
                         "d/../../t12.txt", "/tmp/t13.txt", "C:t14.txt", "x\\.."};
  TestArchive a;
  a.Marker().MainHead();
  for (const char* name : names) a.Entry(Stored(name, name));
  a.Entry(WideOnly("t11.txt", "..\\..\\..\\t11.txt", "wide"));
  EntryBlock utf8 = Stored("..\\..\\t15-\xC3\xA9.txt", "utf8");
  utf8.flags |= 0x0200;  // Unicode name, stored as UTF-8
  a.Entry(utf8);
  a.End();
  Case("traversal.tev", a.bytes, 0,
       "t1.txt t2.txt t3.txt t4.txt t5.txt t6.txt t7.txt t8.txt t9.txt t10.txt t12.txt tmp/t13.txt t14.txt "
       "x t11.txt t15-\xC3\xA9.txt");

  // Names that come to nothing are not created: a creation error.
  TestArchive b;
  b.Marker().MainHead().Entry(Stored("..", "up")).Entry(Stored("", "none")).Entry(Stored("kept.txt", "kept")).End();
  Case("empty_names.tev", b.bytes, 9, "kept.txt");
}

void DevicesAndStreams() {
  TestArchive a;
  a.Marker().MainHead();
  for (const char* name : {"CON", "aux.txt", "NUL.tar.gz", "COM1", "lpt9.log", "dir\\CON\\x.txt", "CONIN$",
                           "prn.txt", "s1.txt:hidden", "s2.txt::$DATA", "dir:x\\s3.txt"})
    a.Entry(Stored(name, name));
  a.End();
  Case("devices_streams.tev", a.bytes, 0,
       "_CON _aux.txt _NUL.tar.gz _COM1 _lpt9.log dir/_CON/x.txt _CONIN$ _prn.txt s1.txt_hidden s2.txt__$DATA "
       "dir_x/s3.txt");
}

// Sizes no file can have: refused as a damaged header before anything is
// written, the files before them kept.
void HugeSizes() {
  for (uint32_t high : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    TestArchive a;
    a.Marker().MainHead().Entry(Stored("before.txt", "before"));
    EntryBlock e = Stored("huge.txt", "tiny");
    e.flags |= 0x0100;  // high sizes
    e.highPackedSize = high;
    e.highUnpackedSize = high;
    a.Entry(e).Entry(Stored("after.txt", "after")).End();
    char name[32];
    std::snprintf(name, sizeof name, "packed_%08x.tev", high);
    Case(name, a.bytes, 3, "before.txt");
  }
}

// A few bytes that claim terabytes: what the data gives is written, fails
// its checksum and is removed.
void ClaimsTerabytes() {
  TestArchive a;
  EntryBlock e = Stored("big.bin", std::string(64, 'z'));
  e.flags |= 0x0100;
  e.unpackedFromData = false;
  e.highUnpackedSize = 0x200;  // 2 TiB
  e.fileChecksum = 0x12345678;
  a.Marker().MainHead().Entry(e).Entry(Stored("small.txt", "small")).End();
  Case("claims_terabytes.tev", a.bytes, 3, "small.txt");

  EntryBlock n = Stored("near.bin", "abc");
  n.flags |= 0x0100;
  n.unpackedFromData = false;
  n.highUnpackedSize = 0x7FFFFFFF;
  n.unpackedSize = 0xFFFFFFFF;
  n.fileChecksum = Crc32Of("abc") ^ 1;
  TestArchive b;
  b.Marker().MainHead().Entry(n).End();
  Case("unpacked_near_2p63.tev", b.bytes, 3, "");
}

// Packed data that would expand to 32 MiB under a declared size of 4 KiB:
// the output stops at 4096 bytes, which is what the checksum covers, so
// only a file cut there passes.
void LzBomb() {
  const std::string flood(32 << 20, '\0');
  const std::vector<uint8_t> packed =
      tev::LzCompress(reinterpret_cast<const uint8_t*>(flood.data()), flood.size(), tev::kLzLevelDefault);
  EntryBlock e;
  e.name = "bomb.bin";
  e.method = 0x33;
  e.data.assign(packed.begin(), packed.end());
  e.unpackedFromData = false;
  e.unpackedSize = 4096;
  e.fileChecksum = Crc32Of(flood.substr(0, 4096));
  TestArchive a;
  a.Marker().MainHead().Entry(e).Entry(Stored("after.txt", "after")).End();
  Case("lz_bomb.tev", a.bytes, 0, "bomb.bin after.txt");
}

// A file split over volumes that never ends: each volume says the next one
// goes on, the last one named is missing. And a set whose second volume
// does not go on with the split file but starts another.
void Volumes() {
  const std::string parts[] = {"first part,", "second part,", "third part"};
  std::string whole;
  for (const std::string& p : parts) whole += p;
  for (int i = 0; i < 3; i++) {
    EntryBlock e = Stored("split.txt", parts[i]);
    e.flags |= 0x0002 | (i > 0 ? 0x0001 : 0);  // continued in next / from previous
    e.unpackedFromData = false;
    e.unpackedSize = static_cast<uint32_t>(whole.size());
    e.fileChecksum = Crc32Of(parts[i]);
    TestArchive v;
    v.Marker().MainHead(0x0010);  // new volume naming
    if (i == 0) v.Entry(Stored("whole.txt", "whole"));
    v.Entry(e).End(0x0001);  // next volume
    Save("endless.part" + std::to_string(i + 1) + ".tev", v.bytes);
  }
  // The missing volume is a warning; the split file, incomplete, fails its checksum.
  g_cases << "endless.part1.tev 3 whole.txt\n";

  EntryBlock first = Stored("split.txt", parts[0]);
  first.flags |= 0x0002;
  TestArchive v1;
  v1.Marker().MainHead(0x0010).Entry(first).End(0x0001);
  Save("overlap.part1.tev", v1.bytes);
  TestArchive v2;  // starts a file of its own where the split one should go on
  v2.Marker().MainHead(0x0010).Entry(Stored("other.txt", "other")).End();
  Save("overlap.part2.tev", v2.bytes);
  g_cases << "overlap.part1.tev 3 -\n";
}

// A small archive cut at every block boundary and inside each block.
void Truncations() {
  TestArchive a;
  std::vector<size_t> cuts;
  a.Marker();
  cuts.push_back(a.bytes.size());
  a.MainHead();
  cuts.push_back(a.bytes.size());
  a.Entry(Stored("one.txt", "the first file"));
  size_t oneEnd = a.bytes.size();
  a.Entry(Stored("two.txt", "the second file"));
  size_t twoEnd = a.bytes.size();
  a.End();
  struct Cut {
    size_t at;
    int code;
    const char* files;
  };
  const Cut table[] = {
      {cuts[0], 1, ""},                       // marker alone: not an archive
      {cuts[0] + 5, 1, ""},                   // inside the archive block
      {cuts[1], 1, ""},                       // no blocks after the archive block: nothing extracted
      {cuts[1] + 10, 1, ""},                  // inside the first file's header
      {oneEnd - 14 + 3, 3, ""},               // inside the first file's data
      {oneEnd, 0, "one.txt"},                 // between the files
      {oneEnd + 20, 1, "one.txt"},            // inside the second header
      {twoEnd - 5, 3, "one.txt"},             // inside the second file's data
      {twoEnd, 0, "one.txt two.txt"},         // without the end block
      {a.bytes.size() - 3, 1, "one.txt two.txt"},  // inside the end block
  };
  for (size_t i = 0; i < sizeof table / sizeof *table; i++) {
    std::vector<uint8_t> cut(a.bytes.begin(), a.bytes.begin() + table[i].at);
    Case("cut_at_" + std::to_string(table[i].at) + ".tev", cut, table[i].code, table[i].files);
  }
}

// Every length field of a header at its limits.
void LengthLimits() {
  auto withEntry = [](const EntryBlock& e) {
    TestArchive a;
    a.Marker().MainHead().Entry(Stored("before.txt", "before")).Entry(e).End();
    return a.bytes;
  };
  EntryBlock e = Stored("x.txt", "x");
  e.headSizeDelta = 0xFFFF - 7 - 32 - 5;  // head size 0xFFFF, past the end of the file
  Case("head_size_ffff.tev", withEntry(e), 1, "before.txt");
  e = Stored("x.txt", "x");
  e.headSizeDelta = -(32 + 5);  // head size 7: no room for the file fields
  Case("head_size_7.tev", withEntry(e), 3, "before.txt");
  e = Stored("x.txt", "x");
  e.nameSizeDelta = 0xFFFF - 5;  // name size 0xFFFF in a short header
  Case("name_size_ffff.tev", withEntry(e), 3, "before.txt");
  e = Stored("x.txt", "x");
  e.packedSizeFromData = false;
  e.packedSize = 0xFFFFFFFF;  // packed data past the end: the file needs one byte of it
  Case("packed_size_ffffffff.tev", withEntry(e), 1, "before.txt x.txt");
  e = Stored(std::string(4095, 'n'), "long");  // the longest name field taken, too long for a path
  Case("name_4095.tev", withEntry(e), 9, "before.txt");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tev_make_hostile OUTPUT-FOLDER\n");
    return 2;
  }
  g_dir = argv[1];
  g_cases.open(g_dir + "/cases.txt");
  g_cases << "# archive, exit code of the extraction, the files the destination holds after it\n";
  Traversal();
  DevicesAndStreams();
  HugeSizes();
  ClaimsTerabytes();
  LzBomb();
  Volumes();
  Truncations();
  LengthLimits();
  return g_cases ? 0 : 1;
}
