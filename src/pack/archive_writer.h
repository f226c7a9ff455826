// Writes archives: the marker, the archive block, an optional comment, file
// and folder blocks with their data, and the end block, over one file or a
// set of volumes, with optional encryption of the data and of the headers.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "report/error_state.h"
#include "archive/block_format.h"
#include "crypt/key_derivation.h"
#include "pack/block_builder.h"
#include "pack/entry_packer.h"

namespace tev {

constexpr uint8_t kHostSystemWin32 = 2;

struct ArchiveWriterOptions {
  std::string archiveName;       // the first volume; later names follow from it
  std::vector<uint8_t> prefix;   // written before the marker (a self-extractor's stub)
  bool solid = false;
  uint64_t volumeSize = 0;       // bytes per volume file; 0 for a single file
  bool newVolumeNaming = true;   // name.part1.tev, name.part2.tev; else name.tev, name.t00
  std::string password;          // narrow (UTF-8); empty: nothing is encrypted
  bool encryptHeaders = false;   // needs a password
  uint8_t cipherVersion = kUnpackVersion29;  // 29 or 36: selects the key derivation variant
  std::vector<uint8_t> comment;  // empty: no comment
  bool commentIsUtf16 = false;   // the comment bytes are UTF-16LE
  int commentLevel = 0;          // 1..5 packs the comment when that makes it smaller
  TimeRecord archiveTime{};      // the comment block's time
  std::string saltSeed;          // not empty: salts follow from it (repeatable output for tests)
};

// An alternate data stream of a file or folder.
struct EntryStream {
  std::u16string name;        // as stored: ":name" or ":name:$DATA"
  std::vector<uint8_t> data;
};

// One file or folder. Names use `/` or `\` between folders.
struct ArchiveEntry {
  std::u16string name;
  bool isFolder = false;
  uint32_t attributes = 0;  // MS-DOS style attribute bits
  uint8_t hostSystem = kHostSystemWin32;
  EntryTimes times;
  uint64_t size = 0;        // bytes the data source yields
  std::vector<uint8_t> securityDescriptor;  // self-relative; empty for none
  std::vector<EntryStream> streams;
};

// Fills up to `size` bytes; returns how many (0 at the end) or -1 on a read error.
using DataSource = std::function<int64_t(uint8_t* buffer, size_t size)>;

// How the packing of one file's data ended.
struct PackedFileEnd {
  ExitCode failure = ExitCode::kSuccess;
  std::string cause;        // on failure: what went wrong, to follow the file's name
  uint8_t method = 0;       // the method its packed data ended up in
  uint32_t dataCrc = 0;     // over the file's bytes
  // The last packed bytes, held back until the method is known: a file
  // that goes in stored comes out whole only here, and every volume's
  // header of it must say stored.
  std::vector<uint8_t> last;
};

// Takes each packed piece with the count of file bytes read for it; false stops the packing.
using PackedSink = std::function<bool(std::vector<uint8_t>& packed, uint64_t bytesRead)>;

// Reads `size` bytes from `source` and packs them as one file, handing the
// packed bytes to `sink` as they come, all but the last. A stop by the sink ends it early as
// a success whose data is incomplete: the sink's owner knows why.
PackedFileEnd PackFileData(EntryPacker& packer, bool solid, uint64_t size, const DataSource& source,
                           const PackedSink& sink);

// A file packed elsewhere, on another thread: its pieces in order, then how
// the packing ended.
class PackedFileFeed {
 public:
  virtual ~PackedFileFeed() = default;
  // Waits for the next piece; false when there are no more.
  virtual bool NextPiece(std::vector<uint8_t>& packed, uint64_t* bytesRead) = 0;
  // Once NextPiece has returned false; once only, as it hands over the last bytes.
  virtual PackedFileEnd End() = 0;
};

// Sets the comment from a text file's bytes: plain ASCII and text that is not
// UTF-8 are stored as they are; other UTF-8 text (and UTF-16LE text with its
// byte-order mark) as UTF-16LE, so every reader gets the characters right.
void SetCommentText(ArchiveWriterOptions& options, const std::string& text);

class ArchiveWriter {
 public:
  explicit ArchiveWriter(ArchiveWriterOptions options,
                         std::unique_ptr<EntryPacker> packer = std::make_unique<StorePacker>());
  // An archive not finished is removed with all its volumes.
  ~ArchiveWriter();
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  // The name with ".part1" before its extension unless it ends in ".partN"
  // before its extension already: the first volume's name under the new naming.
  static std::string NumberedVolumeName(const std::string& archiveName);

  // Every operation returns false on failure; Error() then names the file and
  // the cause, FailureCode() gives the exit code, and the archive can only
  // be abandoned.
  bool Create();
  bool AddFolder(const ArchiveEntry& entry);
  bool AddFile(const ArchiveEntry& entry, const DataSource& source);
  bool AddFile(const ArchiveEntry& entry, const uint8_t* data, size_t size);
  // A file packed by another packer of the same kind; not in a solid archive.
  bool AddFile(const ArchiveEntry& entry, PackedFileFeed& feed);
  bool Finish();

  const std::string& Error() const { return error_; }
  ExitCode FailureCode() const { return failureCode_; }
  const std::vector<std::string>& VolumeNames() const { return volumeNames_; }
  // Called with the count of data bytes taken so far.
  void SetProgress(std::function<void(uint64_t)> progress) { progress_ = std::move(progress); }

 private:
  struct PartState;

  bool Fail(ExitCode code, const std::string& message);
  bool OpenVolume();
  bool CloseVolume(bool anotherFollows);
  bool NextVolume();
  bool WriteBytes(const uint8_t* data, size_t size);
  std::vector<uint8_t> StoredHeader(std::vector<uint8_t> header);
  uint64_t StoredHeaderSize(size_t headSize) const;
  bool WriteHeader(const EntryBlock& block, int64_t* position);
  bool RewriteHeader(const EntryBlock& block, int64_t position);
  uint64_t RoomLeft() const;
  bool MakeRoom(uint64_t needed, const std::string& what);
  bool WriteComment();
  bool WriteServiceBlock(EntryBlock& block, const std::vector<uint8_t>& data, bool encrypt, const std::string& what);
  bool WriteSecurityAndStreams(const ArchiveEntry& entry);
  bool PrepareEntryBlock(const ArchiveEntry& entry, EntryBlock* block);
  bool BeginFile(const ArchiveEntry& entry, PartState& part);
  bool TakePacked(PartState& part, std::vector<uint8_t>& packed, uint64_t bytesRead);
  bool EndFile(const ArchiveEntry& entry, PartState& part, PackedFileEnd end);
  bool WritePacked(PartState& part, std::vector<uint8_t>& packed, bool last);
  bool SplitPart(PartState& part);
  void Abandon();

  ArchiveWriterOptions options_;
  std::unique_ptr<EntryPacker> packer_;
  std::function<void(uint64_t)> progress_;
  std::string error_;
  ExitCode failureCode_ = ExitCode::kSuccess;
  std::vector<std::string> volumeNames_;
  std::FILE* volume_ = nullptr;
  uint64_t volumePosition_ = 0;   // bytes in the open volume
  uint64_t volumeDataStart_ = 0;  // where the open volume's entries begin
  bool finished_ = false;
  bool anyFileWritten_ = false;   // the next file continues a solid stream
  uint64_t bytesTaken_ = 0;
  std::array<uint8_t, kSaltSize> headerSalt_{};
  std::array<uint8_t, kSaltSize> dataSalt_{};
};

}  // namespace tev
