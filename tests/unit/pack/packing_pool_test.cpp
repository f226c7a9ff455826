/*
 * Tests that PackingPool, fed byte vectors through source openers, hands packed files to an
 * ArchiveWriter in the order they were queued, so the archive matches byte for byte the one a
 * writer makes by packing the same files itself. The second test checks that an opener's error
 * comes back from the File taken in that turn, and that a read returning -1 makes AddFile fail
 * with a message starting with the entry name and a fatal exit code. The order of calls is: Queue
 * every file, then Take one File per turn, call Opened, and pass that File to AddFile.
 */
#include "pack/packing_pool.h"

#include <gtest/gtest.h>

#include <cstring>

#include "archive_layout.h"
#include "pack/lz_packer.h"

namespace tev {
namespace {

using testing::Bytes;
using testing::RandomBytes;
using testing::ReadFileBytes;
using testing::TempFolder;

// The time stamp is fixed so that two archives written in separate passes get identical headers.
ArchiveEntry Entry(const std::string& name, size_t size) {
  ArchiveEntry entry;
  entry.name.assign(name.begin(), name.end());
  entry.size = size;
  entry.times.modified = TimeRecord{2021, 6, 15, 10, 20, 30, 0, 0, 0};
  return entry;
}

// Passed to PackingPool uncalled, as a factory; the writers call it directly to get their own
// packer.
std::unique_ptr<EntryPacker> DefaultPacker() { return std::make_unique<LzPacker>(kLzLevelDefault, false); }

// The vector is captured by reference, so it must outlive every read the pool makes; each test
// keeps its data alive until the end.
PackingPool::SourceOpener OpenBytes(const Bytes& data) {
  return [&data](std::string*) -> DataSource {
    // Each call of the opener starts a new read position at 0. The shared_ptr lets every copy of
    // the returned source share that one position.
    auto offset = std::make_shared<size_t>(0);
    return [&data, offset](uint8_t* buffer, size_t want) -> int64_t {
      // The subtraction cannot go below zero, because offset only grows by n, which is at most
      // what remains; at the end n is 0, which signals end of data.
      const size_t n = std::min(want, data.size() - *offset);
      std::memcpy(buffer, data.data() + *offset, n);
      *offset += n;
      return static_cast<int64_t>(n);
    };
  };
}

// Text that packs well, in lines that differ.
Bytes Text(size_t size, uint32_t seed) {
  std::string text;
  // A linear congruential step on a uint32 that wraps. Taking the numbers mod 997 and mod 31 keeps
  // the lines varied but repetitive enough to pack well.
  for (uint32_t line = seed; text.size() < size; line = line * 1103515245 + 12345) {
    text += "int value_" + std::to_string(line % 997) + " = compute(" + std::to_string(line % 31) + ");\n";
  }
  // The loop can overshoot by up to one line, so the result is cut to exactly size bytes.
  return Bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size));
}

// The pool's threads run ahead of the writer and finish files out of order,
// a small limit holds them back on packed bytes, and some files go in
// stored: the archive is still the one a single packer writes.
TEST(PackingPool, WritesTheArchiveOnePackerWrites) {
  TempFolder temp;
  // Packable text, random bytes, an empty file and a 90-byte file, so the pool handles both packed
  // and stored results.
  std::vector<Bytes> files = {Text(150000, 1), RandomBytes(70000, 2), {}, Text(90, 3),
                              Text(400000, 4), RandomBytes(5000, 5), Text(40000, 6)};
  // Eight more files of 2000 to 37000 bytes.
  for (uint32_t i = 0; i < 8; ++i) files.push_back(Text(2000 + 5000 * i, 10 + i));
  ArchiveWriterOptions options;
  options.archiveName = temp / "one.tev";
  {
    ArchiveWriter writer(options, DefaultPacker());
    ASSERT_TRUE(writer.Create());
    for (size_t i = 0; i < files.size(); ++i) {
      ASSERT_TRUE(writer.AddFile(Entry("f" + std::to_string(i), files[i].size()), files[i].data(), files[i].size()));
    }
    ASSERT_TRUE(writer.Finish()) << writer.Error();
  }
  for (int threads : {1, 3}) {
    options.archiveName = temp / ("pool" + std::to_string(threads) + ".tev");
    ArchiveWriter writer(options, DefaultPacker());
    ASSERT_TRUE(writer.Create());
    // The third argument is the limit on packed bytes that the comment above says holds the
    // threads back.
    PackingPool pool(threads, DefaultPacker, 100000);
    // Every file is queued before any is taken, so the threads can run ahead of the writer.
    for (const Bytes& data : files) pool.Queue(data.size(), OpenBytes(data));
    uint64_t progress = 0;
    // Only the last reported value is kept; it must equal the sum of all file sizes.
    writer.SetProgress([&progress](uint64_t done) { progress = done; });
    for (size_t i = 0; i < files.size(); ++i) {
      // Take returns files in queue order, so the i-th File belongs to files[i].
      PackingPool::File& file = pool.Take();
      std::string error;
      ASSERT_TRUE(file.Opened(&error));
      ASSERT_TRUE(writer.AddFile(Entry("f" + std::to_string(i), files[i].size()), file)) << writer.Error();
    }
    ASSERT_TRUE(writer.Finish()) << writer.Error();
    uint64_t total = 0;
    for (const Bytes& data : files) total += data.size();
    EXPECT_EQ(progress, total);
    EXPECT_TRUE(ReadFileBytes(temp / "one.tev") == ReadFileBytes(options.archiveName)) << threads << " threads";
  }
}

// A file that cannot be opened is reported in its turn; a read error fails
// the archive with the file's name; files still queued are dropped.
TEST(PackingPool, OpenAndReadFailuresReachTheWriterInTurn) {
  TempFolder temp;
  const Bytes good = Text(50000, 1);
  ArchiveWriterOptions options;
  options.archiveName = temp / "a.tev";
  ArchiveWriter writer(options, DefaultPacker());
  ASSERT_TRUE(writer.Create());
  PackingPool pool(2, DefaultPacker);
  pool.Queue(good.size(), OpenBytes(good));
  // An opener that fails: it sets the error text and returns an empty DataSource.
  pool.Queue(10, [](std::string* error) -> DataSource {
    *error = "Permission denied";
    return {};
  });
  // This opener succeeds, but its source fails on the first read by returning -1.
  pool.Queue(100, [](std::string*) -> DataSource { return [](uint8_t*, size_t) -> int64_t { return -1; }; });
  // These five are never taken; the test ends with them still queued.
  for (int i = 0; i < 5; ++i) pool.Queue(good.size(), OpenBytes(good));

  std::string error;
  PackingPool::File& first = pool.Take();
  ASSERT_TRUE(first.Opened(&error));
  ASSERT_TRUE(writer.AddFile(Entry("good", good.size()), first));
  PackingPool::File& unopened = pool.Take();
  EXPECT_FALSE(unopened.Opened(&error));
  EXPECT_EQ(error, "Permission denied");
  PackingPool::File& unreadable = pool.Take();
  ASSERT_TRUE(unreadable.Opened(&error));
  EXPECT_FALSE(writer.AddFile(Entry("bad", 100), unreadable));
  // rfind with position 0 is a prefix test: the message must begin with the entry name.
  EXPECT_EQ(writer.Error().rfind("bad: cannot read", 0), 0u) << writer.Error();
  EXPECT_EQ(writer.FailureCode(), ExitCode::kFatalError);
}

}  // namespace
}  // namespace tev
