// The archive comment: a "CMT" service block right after the archive block,
// stored as narrow text or UTF-16LE, read as the stub reads its script.
// Input: byte 0 bit 0 sets the UTF-16 flag, bit 1 gives the block a wrong
// unpacked size; the rest is the stored comment.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "archive/archive_comment.h"
#include "archive/archive_reader.h"
#include "support/fake_report.h"
#include "support/temp_dir.h"
#include "support/test_archive.h"

// A fatal end of the run is thrown out of the extraction here instead of
// ending the process, so what the run held then is never freed: that is not a
// leak of the program, and leak reports would hide real findings.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool wide = data[0] & 1;
  tev::testing::EntryBlock block;
  block.type = 0x7A;  // service
  block.name = "CMT";
  block.data.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  block.attributes = wide ? 1 : 0;
  if (data[0] & 2) {
    block.unpackedFromData = false;
    block.unpackedSize = static_cast<uint32_t>(size * 3 + data[0]);
    block.fileChecksum = tev::testing::Crc32Of(block.data);
  }
  tev::testing::TestArchive archive;
  archive.Marker().MainHead().Entry(block).End();

  tev::testing::TempDir dir;
  const std::string path = dir / "c.tev";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(archive.bytes.data()), archive.bytes.size());
  tev::testing::Fake().Reset();
  tev::testing::Fake().throwOnFatalExit = true;
  tev::ArchiveReader reader;
  if (!reader.Open(path.c_str(), nullptr) || !reader.RecogniseArchive(false)) std::abort();
  tev::DynArray<uint8_t> comment;
  if (!tev::GetArchiveComment(reader, comment)) return 0;
  // Narrow text comes back as stored; UTF-16 never longer than 3 bytes a unit.
  if (!wide && (comment.Count() != size - 1 || std::memcmp(comment.Data(), data + 1, size - 1) != 0)) std::abort();
  if (wide && comment.Count() > (size - 1) / 2 * 3) std::abort();
  return 0;
}
