// Prints, for a text and a binary corpus built from files every Debian
// machine with g++ has: the compression ratio of each of our levels beside
// the common general-purpose compressors' strong settings, our compression
// rate, and the decoding rates of all of them on the same data. The binary
// corpus is packed with and without filters, and the native E8E9 transform
// is timed on its own; then PPMd at a few orders on the text beside xz -9e
// and bzip2 -9, and the best level's coders on text and binary together.
// With the argument "decode" it prints only the decoding rates of the
// default level beside zlib's and libdeflate's, timed in turn; with
// "threads", the default level's rate on one and on two threads when the
// corpora are packed as separate files, as a non-solid archive is; with
// "fast", the fast levels' ratios and packing rates alone; with "best", the
// shortest-path levels' on the binary corpus beside xz -6. With "profile"
// and "text" or "binary" (and a count of runs, default 200), only our
// default level's decoding runs, for a profiler: callgrind's instruction
// count of it is exact where timings on a shared machine are not.
#include <bzlib.h>
#include <libdeflate.h>
#include <lzma.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "extract/packed_data_io.h"
#include "pack/lz_encoder.h"
#include "pack/lz_packer.h"
#include "pack/mixed_encoder.h"
#include "pack/packing_pool.h"
#include "unpack/filter_vm.h"
#include "unpack/lz_decoder.h"
#include "unpack/standard_filters.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t kCorpusLimit = 8u << 20;

double ThreadSeconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Decoding is timed as the best of this many runs: a single run on a shared
// or virtual machine varies by a third.
constexpr int kUnpackRuns = 10;

// Best of a few runs, in processor time of this thread.
double BestSeconds(int runs, const std::function<void()>& work) {
  double best = 1e300;
  for (int i = 0; i < runs; i++) {
    double start = ThreadSeconds();
    work();
    best = std::min(best, ThreadSeconds() - start);
  }
  return best;
}

void Append(Bytes& corpus, const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    std::fprintf(stderr, "lz_bench: cannot read %s\n", path.c_str());
    std::exit(1);
  }
  Bytes b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  corpus.insert(corpus.end(), b.begin(), b.begin() + std::min(b.size(), kCorpusLimit - corpus.size()));
}

// The C++ library headers that g++ brings, in path order.
Bytes TextCorpus() {
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator("/usr/include/c++/12"))
    if (entry.is_regular_file()) paths.push_back(entry.path().string());
  std::sort(paths.begin(), paths.end());
  Bytes corpus;
  for (const std::string& p : paths) {
    if (corpus.size() >= kCorpusLimit) break;
    Append(corpus, p);
  }
  return corpus;
}

Bytes BinaryCorpus() {
  static const char* kFiles[] = {
      "/usr/bin/bash", "/usr/bin/ls", "/usr/bin/tar", "/usr/bin/perl",
      "/usr/lib/x86_64-linux-gnu/libc.so.6", "/usr/lib/x86_64-linux-gnu/libstdc++.so.6",
      "/usr/bin/x86_64-linux-gnu-as"};
  Bytes corpus;
  for (const char* p : kFiles)
    if (corpus.size() < kCorpusLimit) Append(corpus, p);
  return corpus;
}

struct Reference {
  const char* name;
  std::function<Bytes(const Bytes&)> compress;
  std::function<void(const Bytes& packed, Bytes& out)> decompress;
};

// Where xz -6 stands in References(), for the sections that need it alone.
constexpr size_t kXz6 = 3;

std::vector<Reference> References() {
  return {
      {"zlib -9",
       [](const Bytes& in) {
         uLongf size = compressBound(in.size());
         Bytes out(size);
         compress2(out.data(), &size, in.data(), in.size(), 9);
         out.resize(size);
         return out;
       },
       [](const Bytes& packed, Bytes& out) {
         uLongf size = out.size();
         uncompress(out.data(), &size, packed.data(), packed.size());
       }},
      {"libdeflate -12",
       [](const Bytes& in) {
         libdeflate_compressor* c = libdeflate_alloc_compressor(12);
         Bytes out(libdeflate_zlib_compress_bound(c, in.size()));
         out.resize(libdeflate_zlib_compress(c, in.data(), in.size(), out.data(), out.size()));
         libdeflate_free_compressor(c);
         return out;
       },
       [](const Bytes& packed, Bytes& out) {
         libdeflate_decompressor* d = libdeflate_alloc_decompressor();
         libdeflate_zlib_decompress(d, packed.data(), packed.size(), out.data(), out.size(), nullptr);
         libdeflate_free_decompressor(d);
       }},
      {"zstd -19",
       [](const Bytes& in) {
         Bytes out(ZSTD_compressBound(in.size()));
         out.resize(ZSTD_compress(out.data(), out.size(), in.data(), in.size(), 19));
         return out;
       },
       [](const Bytes& packed, Bytes& out) {
         ZSTD_decompress(out.data(), out.size(), packed.data(), packed.size());
       }},
      {"xz -6",
       [](const Bytes& in) {
         Bytes out(lzma_stream_buffer_bound(in.size()));
         size_t size = 0;
         if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC32, nullptr, in.data(), in.size(), out.data(),
                                     &size, out.size()) != LZMA_OK)
           size = 0;
         out.resize(size);
         return out;
       },
       [](const Bytes& packed, Bytes& out) {
         uint64_t limit = UINT64_MAX;
         size_t inPos = 0, outPos = 0;
         if (lzma_stream_buffer_decode(&limit, 0, nullptr, packed.data(), &inPos, packed.size(),
                                       out.data(), &outPos, out.size()) != LZMA_OK)
           out.clear();
       }},
  };
}

// Our decoder reads its packed data through the archive layer, as in an
// extraction; the file sits in the page cache. Its name is this process's
// own: other runs of the benchmark may be under way.
class OurDecoding {
 public:
  OurDecoding(const Bytes& packed, size_t unpackedSize)
      : path_((std::filesystem::temp_directory_path() / ("lz_bench_packed_" + std::to_string(getpid()))).string()),
        packedSize_(packed.size()),
        out_(unpackedSize),
        decoder_(&io_) {
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(packed.data()), std::streamsize(packed.size()));
    archive_.Open(path_.c_str(), nullptr);
    decoder_.Init();
  }
  ~OurDecoding() {
    archive_.Close();
    std::filesystem::remove(path_);
  }
  void Run() {
    archive_.Seek(0, tev::sys::kFromStart);
    io_.SetFiles(&archive_, nullptr);
    io_.SetUnpackToMemory(out_.data(), int32_t(out_.size()));
    io_.packedRead = 0;
    io_.packedLeft = int64_t(packedSize_);
    decoder_.destSize = out_.size();
    decoder_.Unpack(29, false);
  }
  const Bytes& Output() const { return out_; }

 private:
  std::string path_;
  size_t packedSize_;
  Bytes out_;
  tev::ArchiveReader archive_;
  tev::PackedDataIO io_;
  tev::LzDecoder decoder_;
};

double MegabytesPerSecond(size_t bytes, double seconds) { return double(bytes) / 1e6 / seconds; }

// Other programs on a shared or virtual machine slow some stretches of a
// run down; timing two decoders in turn exposes both to the same ones.
void CompareInTurn(const Bytes& corpus, const Reference& zlib, const Bytes& zlibPacked, OurDecoding& ours) {
  Bytes out(corpus.size());
  double zlibBest = 1e300, ourBest = 1e300;
  for (int i = 0; i < kUnpackRuns; i++) {
    zlibBest = std::min(zlibBest, BestSeconds(1, [&] { zlib.decompress(zlibPacked, out); }));
    ourBest = std::min(ourBest, BestSeconds(1, [&] { ours.Run(); }));
  }
  std::printf("  (default level unpacks at %.2fx zlib's rate, the two timed in turn)\n", zlibBest / ourBest);
}

// Our levels, packed with or without filters; returns the sizes by level and
// the default level's decoding rate.
struct LevelResults {
  size_t size[tev::kLzLevelBest + 1] = {};
  double defaultUnpack = 0;
};

LevelResults RunOurLevels(const Bytes& corpus, bool filters, const Reference& zlib, const Bytes& zlibPacked) {
  LevelResults results;
  for (int level = tev::kLzLevelFastest; level <= tev::kLzLevelBest; level++) {
    Bytes packed;
    double seconds =
        BestSeconds(1, [&] { packed = tev::LzCompress(corpus.data(), corpus.size(), level, filters); });
    char label[32];
    std::snprintf(label, sizeof label, "tev -m%d%s", level, filters ? " filters" : "");
    OurDecoding ours(packed, corpus.size());
    double unpack = MegabytesPerSecond(corpus.size(), BestSeconds(kUnpackRuns, [&] { ours.Run(); }));
    if (ours.Output() != corpus) std::printf("  our decoder: round trip FAILED\n");
    std::printf("  %-16s %10zu %7.2f%% %12.1f %12.1f\n", label, packed.size(),
                100.0 * double(packed.size()) / double(corpus.size()),
                MegabytesPerSecond(corpus.size(), seconds), unpack);
    results.size[level] = packed.size();
    if (level == tev::kLzLevelDefault) {
      results.defaultUnpack = unpack;
      if (!filters) CompareInTurn(corpus, zlib, zlibPacked, ours);
    }
  }
  return results;
}

// Some levels alone: their ratios and packing rates, each packed stream
// checked by a round trip.
void RunLevels(const char* name, const Bytes& corpus, bool filters, int first, int last) {
  for (int level = first; level <= last; level++) {
    Bytes packed;
    double seconds =
        BestSeconds(1, [&] { packed = tev::LzCompress(corpus.data(), corpus.size(), level, filters); });
    OurDecoding ours(packed, corpus.size());
    ours.Run();
    std::printf("  %-8s -m%d%-9s %10zu %7.2f%% %10.1f%s\n", name, level, filters ? " filters" : "", packed.size(),
                100.0 * double(packed.size()) / double(corpus.size()), MegabytesPerSecond(corpus.size(), seconds),
                ours.Output() == corpus ? "" : "   round trip FAILED");
  }
}

// The reader's E8E9 transform over blocks of the corpus as large as it takes.
void TimeNativeE8E9(const Bytes& corpus) {
  tev::FilterVm vm;
  vm.EnsureMemory();
  const uint32_t block = tev::kInPlaceFilterLimit - 1;
  size_t done = 0;
  double seconds = 0;
  for (size_t pos = 0; pos + block <= corpus.size(); pos += block) {
    std::memcpy(vm.Memory(), corpus.data() + pos, block);
    uint32_t regs[9] = {0, 0, 0, tev::kVmGlobalAddr, block, 0, uint32_t(pos), tev::kVmMemSize, 0};
    // Runs after the first see their own output: as many markers, as much work.
    seconds += BestSeconds(kUnpackRuns, [&] { tev::RunStandardFilter(tev::kFilterE8E9, vm.Memory(), regs); });
    done += block;
  }
  std::printf("  native E8E9 transform: %.2f GB/s\n",
              double(done) / 1e9 / seconds);
}

void Run(const char* name, const Bytes& corpus, bool withFilters) {
  std::printf("\n%s corpus: %zu bytes\n", name, corpus.size());
  std::printf("  %-16s %10s %8s %12s %12s\n", "", "packed", "ratio", "pack MB/s", "unpack MB/s");
  const std::vector<Reference> references = References();
  const Reference& zlib = references.front();  // zlib -9, the baseline
  Bytes zlibPacked;
  size_t xzSize = 0;
  for (const Reference& r : references) {
    Bytes packed = r.compress(corpus);
    Bytes out(corpus.size());
    double unpack = BestSeconds(kUnpackRuns, [&] { r.decompress(packed, out); });
    if (out != corpus) std::printf("  %s: round trip FAILED\n", r.name);
    std::printf("  %-16s %10zu %7.2f%% %12s %12.1f\n", r.name, packed.size(),
                100.0 * double(packed.size()) / double(corpus.size()), "",
                MegabytesPerSecond(corpus.size(), unpack));
    if (&r == &zlib) zlibPacked = packed;
    if (r.name[0] == 'x') xzSize = packed.size();
  }
  LevelResults plain = RunOurLevels(corpus, false, zlib, zlibPacked);
  std::printf("  default level vs zlib -9: %+.1f%%   best level vs xz -6: %+.1f%%\n",
              100.0 * (double(plain.size[tev::kLzLevelDefault]) / double(zlibPacked.size()) - 1),
              100.0 * (double(plain.size[tev::kLzLevelBest]) / double(xzSize) - 1));
  if (!withFilters) return;
  LevelResults filtered = RunOurLevels(corpus, true, zlib, zlibPacked);
  std::printf("  with filters: best level vs xz -6: %+.1f%%   default level decodes at %.2fx the unfiltered rate\n",
              100.0 * (double(filtered.size[tev::kLzLevelBest]) / double(xzSize) - 1),
              filtered.defaultUnpack / plain.defaultUnpack);
  TimeNativeE8E9(corpus);
}

// The strongest settings of the two compressors PPMd is usually set against.
std::vector<Reference> StrongReferences() {
  return {
      {"xz -9e",
       [](const Bytes& in) {
         Bytes out(lzma_stream_buffer_bound(in.size()));
         size_t size = 0;
         if (lzma_easy_buffer_encode(9 | LZMA_PRESET_EXTREME, LZMA_CHECK_CRC32, nullptr, in.data(), in.size(),
                                     out.data(), &size, out.size()) != LZMA_OK)
           size = 0;
         out.resize(size);
         return out;
       },
       References()[kXz6].decompress},
      {"bzip2 -9",
       [](const Bytes& in) {
         unsigned size = unsigned(in.size() + in.size() / 100 + 600);
         Bytes out(size);
         if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &size,
                                      const_cast<char*>(reinterpret_cast<const char*>(in.data())),
                                      unsigned(in.size()), 9, 0, 0) != BZ_OK)
           size = 0;
         out.resize(size);
         return out;
       },
       [](const Bytes& packed, Bytes& out) {
         unsigned size = unsigned(out.size());
         if (BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &size,
                                        const_cast<char*>(reinterpret_cast<const char*>(packed.data())),
                                        unsigned(packed.size()), 0, 0) != BZ_OK)
           out.clear();
       }},
  };
}

Bytes PackWith(const Bytes& corpus, tev::PpmUse use, const tev::PpmSettings& settings, bool filters = false) {
  tev::MixedEncoder encoder;
  encoder.Init(tev::kLzLevelBest, use, settings, filters);
  Bytes packed;
  encoder.StartFile(false);
  encoder.Write(corpus.data(), corpus.size(), packed);
  encoder.FinishFile(packed);
  return packed;
}

void RunPpm(const char* name, const Bytes& corpus) {
  std::printf("\nPPMd, %s corpus: %zu bytes\n", name, corpus.size());
  std::printf("  %-22s %10s %8s %12s %12s\n", "", "packed", "ratio", "pack MB/s", "unpack MB/s");
  size_t xzSize = 0;
  for (const Reference& r : StrongReferences()) {
    Bytes packed;
    double pack = BestSeconds(1, [&] { packed = r.compress(corpus); });
    Bytes out(corpus.size());
    double unpack = BestSeconds(kUnpackRuns / 2, [&] { r.decompress(packed, out); });
    if (out != corpus) std::printf("  %s: round trip FAILED\n", r.name);
    std::printf("  %-22s %10zu %7.2f%% %12.1f %12.1f\n", r.name, packed.size(),
                100.0 * double(packed.size()) / double(corpus.size()), MegabytesPerSecond(corpus.size(), pack),
                MegabytesPerSecond(corpus.size(), unpack));
    if (!xzSize) xzSize = packed.size();
  }
  struct Setting {
    const char* label;
    tev::PpmUse use;
    tev::PpmSettings ppm;
  };
  const Setting settings[] = {
      {"tev -mc order 4", tev::PpmUse::kAlways, {4, 128}},
      {"tev -mc order 6", tev::PpmUse::kAlways, {6, 128}},
      {"tev -mc order 8", tev::PpmUse::kAlways, {8, 128}},
      {"tev -mc order 16", tev::PpmUse::kAlways, {16, 128}},
      {"tev -m5 (LZ or PPMd)", tev::PpmUse::kPerBlock, {8, 128}},
  };
  for (const Setting& s : settings) {
    Bytes packed;
    double pack = BestSeconds(1, [&] { packed = PackWith(corpus, s.use, s.ppm); });
    OurDecoding ours(packed, corpus.size());
    double unpack = BestSeconds(kUnpackRuns / 2, [&] { ours.Run(); });
    if (ours.Output() != corpus) std::printf("  our decoder: round trip FAILED\n");
    std::printf("  %-22s %10zu %7.2f%% %12.1f %12.1f   %+.1f%% vs xz -9e\n", s.label, packed.size(),
                100.0 * double(packed.size()) / double(corpus.size()), MegabytesPerSecond(corpus.size(), pack),
                MegabytesPerSecond(corpus.size(), unpack), 100.0 * (double(packed.size()) / double(xzSize) - 1));
  }
}

// The best level on a tree of text and executables: LZ alone (filtered),
// PPMd alone, and the choice per stretch, which filters what LZ codes.
void RunMixed(const Bytes& text, const Bytes& binary) {
  Bytes corpus;
  for (size_t part = 0; part < 4; part++) {
    const Bytes& from = part % 2 ? binary : text;
    const size_t quarter = from.size() / 4;
    corpus.insert(corpus.end(), from.begin() + ptrdiff_t(part / 2 * quarter),
                  from.begin() + ptrdiff_t((part / 2 + 1) * quarter));
  }
  std::printf("\nbest level, mixed corpus (text and binary quarters in turn): %zu bytes\n", corpus.size());
  std::printf("  %-26s %10s %8s %12s\n", "", "packed", "ratio", "pack MB/s");
  struct Setting {
    const char* label;
    tev::PpmUse use;
    bool filters;
  };
  const Setting settings[] = {{"-m5 LZ alone, filters", tev::PpmUse::kNever, true},
                              {"-m5 PPMd alone (order 8)", tev::PpmUse::kAlways, false},
                              {"-m5 per stretch, no filters", tev::PpmUse::kPerBlock, false},
                              {"-m5 per stretch, filters", tev::PpmUse::kPerBlock, true}};
  size_t sizes[4] = {};
  for (size_t i = 0; i < 4; i++) {
    const Setting& s = settings[i];
    Bytes packed;
    double pack = BestSeconds(1, [&] { packed = PackWith(corpus, s.use, {8, 128}, s.filters); });
    OurDecoding ours(packed, corpus.size());
    ours.Run();
    if (ours.Output() != corpus) std::printf("  our decoder: round trip FAILED\n");
    std::printf("  %-26s %10zu %7.2f%% %12.1f\n", s.label, packed.size(),
                100.0 * double(packed.size()) / double(corpus.size()), MegabytesPerSecond(corpus.size(), pack));
    sizes[i] = packed.size();
  }
  std::printf("  per stretch, filters: %+.1f%% vs LZ alone, %+.1f%% vs PPMd alone\n",
              100.0 * (double(sizes[3]) / double(sizes[0]) - 1), 100.0 * (double(sizes[3]) / double(sizes[1]) - 1));
}

// The default level's decoding beside zlib's and libdeflate's, each round
// timing the three in turn so that all see the same neighbours' load.
void RunDecodeOnly(const char* name, const Bytes& corpus, bool filters) {
  const std::vector<Reference> references = References();
  const Reference* timed[] = {&references[0], &references[1]};
  Bytes packed[2];
  for (int r = 0; r < 2; r++) packed[r] = timed[r]->compress(corpus);
  OurDecoding ours(tev::LzCompress(corpus.data(), corpus.size(), tev::kLzLevelDefault, filters), corpus.size());
  Bytes out(corpus.size());
  double best[3] = {1e300, 1e300, 1e300};
  constexpr int kRounds = 3 * kUnpackRuns;
  for (int i = 0; i < kRounds; i++) {
    for (int r = 0; r < 2; r++)
      best[r] = std::min(best[r], BestSeconds(1, [&] { timed[r]->decompress(packed[r], out); }));
    best[2] = std::min(best[2], BestSeconds(1, [&] { ours.Run(); }));
  }
  if (out != corpus) std::printf("  libdeflate: round trip FAILED\n");
  if (ours.Output() != corpus) std::printf("  our decoder: round trip FAILED\n");
  std::printf("%-8s %-8s %10.1f %12.1f %12.1f %12.2fx\n", name, filters ? "filters" : "", MegabytesPerSecond(corpus.size(), best[0]),
              MegabytesPerSecond(corpus.size(), best[1]), MegabytesPerSecond(corpus.size(), best[2]),
              best[1] / best[2]);
}

// The machine's load over the last minute: a second thread gains only what
// idle processor time there is.
std::string LoadAverage() {
  double load = 0;
  if (getloadavg(&load, 1) != 1) return "unknown";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", load);
  return text;
}

double ProcessSeconds() {
  timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The corpus cut into files of 1 MiB and packed through the packing pool as
// a non-solid archive's files are; the writer's side only collects the
// packed bytes. Wall time shows what a second core gives, processor time
// (all threads) what the work costs.
void RunThreads(const char* name, const Bytes& corpus) {
  constexpr size_t kFileSize = 1u << 20;
  for (int threads : {1, 2}) {
    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = ProcessSeconds();
    size_t packedSize = 0;
    {
      tev::PackingPool pool(threads, [] { return std::make_unique<tev::LzPacker>(tev::kLzLevelDefault, false); });
      size_t files = 0;
      for (size_t at = 0; at < corpus.size(); at += kFileSize, ++files) {
        const size_t size = std::min(kFileSize, corpus.size() - at);
        pool.Queue(size, [&corpus, at, size](std::string*) -> tev::DataSource {
          auto offset = std::make_shared<size_t>(0);
          return [&corpus, at, size, offset](uint8_t* buffer, size_t want) -> int64_t {
            const size_t n = std::min(want, size - *offset);
            std::memcpy(buffer, corpus.data() + at + *offset, n);
            *offset += n;
            return int64_t(n);
          };
        });
      }
      for (size_t i = 0; i < files; ++i) {
        tev::PackingPool::File& file = pool.Take();
        std::string error;
        file.Opened(&error);
        Bytes piece;
        uint64_t bytesRead = 0;
        while (file.NextPiece(piece, &bytesRead)) packedSize += piece.size();
        packedSize += file.End().last.size();
      }
    }
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallStart;
    const double cpu = ProcessSeconds() - cpuStart;
    std::printf("  %-8s %d thread%s %10zu %7.2f%% %10.1f MB/s wall %8.1f MB/s processor time\n", name, threads,
                threads == 1 ? " " : "s", packedSize, 100.0 * double(packedSize) / double(corpus.size()),
                MegabytesPerSecond(corpus.size(), wall.count()), MegabytesPerSecond(corpus.size(), cpu));
  }
}

}  // namespace

// With the argument "decode", only the decoding speeds run; with "ppm", only
// the PPMd section and the mixed corpus; with "threads", only the packing on
// one and two threads; with "fast", only the fast levels' packing; with
// "best", only the shortest-path levels' packing of the binary corpus; with
// "profile", only our decoding of one corpus.
int main(int argc, char** argv) {
  const Bytes text = TextCorpus();
  const char* only = argc > 1 ? argv[1] : "";
  if (std::strcmp(only, "profile") == 0) {
    const bool binaryCorpus = argc > 2 && std::strcmp(argv[2], "binary") == 0;
    const Bytes corpus = binaryCorpus ? BinaryCorpus() : text;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 200;
    OurDecoding ours(tev::LzCompress(corpus.data(), corpus.size(), tev::kLzLevelDefault, false), corpus.size());
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; i++) ours.Run();
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    if (ours.Output() != corpus) std::printf("  our decoder: round trip FAILED\n");
    std::printf("%s: %d runs, %.1f MB/s\n", binaryCorpus ? "binary" : "text", runs,
                MegabytesPerSecond(corpus.size() * size_t(runs), wall.count()));
    return 0;
  }
  if (std::strcmp(only, "decode") == 0) {
    std::printf("decoding, MB/s (best of %d rounds)\n", 3 * kUnpackRuns);
    std::printf("%-17s %10s %12s %12s %13s\n", "corpus", "zlib -9", "libdeflate", "tev -m3", "vs libdeflate");
    const Bytes binary = BinaryCorpus();
    RunDecodeOnly("text", text, false);
    RunDecodeOnly("binary", binary, false);
    RunDecodeOnly("binary", binary, true);
    return 0;
  }
  if (std::strcmp(only, "ppm") == 0) {
    RunPpm("text (/usr/include/c++/12)", text);
    RunMixed(text, BinaryCorpus());
    return 0;
  }
  if (std::strcmp(only, "fast") == 0) {
    std::printf("fast levels, one thread: packed size, ratio, pack MB/s (processor time)\n");
    const Bytes binary = BinaryCorpus();
    RunLevels("text", text, false, tev::kLzLevelFastest, tev::kLzLevelDefault);
    RunLevels("binary", binary, false, tev::kLzLevelFastest, tev::kLzLevelDefault);
    RunLevels("binary", binary, true, tev::kLzLevelFastest, tev::kLzLevelDefault);
    return 0;
  }
  if (std::strcmp(only, "best") == 0) {
    std::printf("best levels, one thread: packed size, ratio, pack MB/s (processor time)\n");
    const Bytes binary = BinaryCorpus();
    const Bytes xz = References()[kXz6].compress(binary);
    std::printf("  %-8s xz -6      %10zu %7.2f%%\n", "binary", xz.size(), 100.0 * double(xz.size()) / double(binary.size()));
    RunLevels("binary", binary, false, tev::kLzLevelBest - 1, tev::kLzLevelBest);
    RunLevels("binary", binary, true, tev::kLzLevelBest - 1, tev::kLzLevelBest);
    return 0;
  }
  if (std::strcmp(only, "threads") == 0) {
    std::printf("default level, corpora as files of 1 MiB, on one and two threads (load %s)\n", LoadAverage().c_str());
    RunThreads("text", text);
    RunThreads("binary", BinaryCorpus());
    return 0;
  }
  Run("text (/usr/include/c++/12)", text, false);
  const Bytes binary = BinaryCorpus();
  Run("binary (executables and libraries)", binary, true);
  RunPpm("text (/usr/include/c++/12)", text);
  RunMixed(text, binary);
  std::printf("\ndefault level, corpora as files of 1 MiB, on one and two threads (load %s)\n", LoadAverage().c_str());
  RunThreads("text", text);
  RunThreads("binary", binary);
  return 0;
}
