/*
 * Writes an archive, optionally split into volumes of a set size and optionally encrypted. Create
 * checks the options and opens the first volume with its prefix, marker, archive header and
 * comment. Each AddFile or AddFolder then writes an entry header, the packed data and the entry's
 * security and stream service blocks, and Finish writes the end header and closes the last volume.
 * File headers go out before their data and are rewritten in place once the data is written, or
 * when a volume fills and the data goes on in the next one. Fail keeps the first failure, after
 * which Add and Finish calls return false; unless Finish succeeded, the destructor deletes every
 * volume made.
 */
#include "pack/archive_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "base/path.h"
#include "base/strings.h"
#include "base/sys/text.h"
#include "crypt/crc32.h"
#include "crypt/sha1.h"
#include "extract/security_streams.h"
#include "pack/aes_encryptor.h"
#include "pack/lz_encoder.h"
#include "pack/unicode_name_encoder.h"

namespace tev {
namespace {

constexpr size_t kReadChunk = 1 << 16;
constexpr size_t kMaxNameUnits = 1023;               // the reader's path limit
constexpr size_t kEndHeadSize = kBlockHeadSize + 2;  // with the volume number
constexpr size_t kVolumeNameCapacity = 1024;

// With 16-byte blocks, 33 rounds up to 48, while 32 and 0 stay as they are.
uint64_t RoundUpToCipherBlock(uint64_t size) {
  return (size + kCipherBlockSize - 1) / kCipherBlockSize * kCipherBlockSize;
}

// Reads errno when called, so it belongs right after the failing call, before anything else can
// change errno.
std::string Cause() { return std::strerror(errno); }

// Random, or from the seed and what the salt is for when a seed is given.
std::array<uint8_t, kSaltSize> NewSalt(const std::string& seed, char purpose) {
  std::array<uint8_t, kSaltSize> salt;
  // An empty seed gives a random salt; a non-empty seed gives the same salt on every run.
  if (seed.empty()) {
    std::random_device random;
    for (uint8_t& byte : salt) byte = static_cast<uint8_t>(random());
    return salt;
  }
  // The purpose character ('h' or 'd' in Create) keeps the header and data salts apart for one
  // seed.
  std::string input = seed + purpose;
  Sha1 context;
  Sha1Init(context);
  Sha1Update(context, reinterpret_cast<uint8_t*>(&input[0]), static_cast<uint32_t>(input.size()), true);
  uint32_t digest[kSha1DigestWords];
  Sha1Final(context, digest, true);
  // Salt bytes are taken from the digest words low byte first, so salt[5] is bits 8 to 15 of
  // digest[1].
  for (size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<uint8_t>(digest[i / 4] >> (8 * (i % 4)));
  return salt;
}

// The stored form of a name: `\` between folders, no leading separator.
std::u16string ArchivedName(const std::u16string& name) {
  std::u16string out;
  for (char16_t unit : name) out += unit == u'/' ? u'\\' : unit;
  // Every leading separator is dropped, so "/a/b" becomes "a\b". A name made only of separators
  // becomes empty, which PrepareEntryBlock rejects.
  const size_t first = out.find_first_not_of(u'\\');
  return first == std::u16string::npos ? std::u16string() : out.substr(first);
}

// The name in the OEM code page, and whether it converts back unchanged.
std::string OemName(const std::u16string& name, bool* exact) {
  // Allows four bytes per unit plus the terminator for each narrow form.
  const size_t capacity = name.size() * 4 + 1;
  std::vector<char> ansi(capacity), oem(capacity), back(capacity);
  std::vector<char16_t> wideBack(name.size() + 1);
  *exact = false;
  // A name with no narrow form becomes one '?' per unit, with *exact left false.
  if (!sys::WideToNarrow(name.c_str(), ansi.data(), capacity)) return std::string(name.size(), '?');
  // The name counts as exact only when the OEM text converts back through the ANSI page to the
  // very same wide name, and every conversion on the way succeeds.
  sys::AnsiToOem(ansi.data(), oem.data(), capacity);
  *exact = sys::OemToAnsi(oem.data(), back.data(), capacity) &&
           sys::NarrowToWide(back.data(), wideBack.data(), wideBack.size()) &&
           name == wideBack.data();
  return oem.data();
}

// The packed data of one encrypted file: one CBC stream, padded with zeros
// to whole blocks at its end.
class DataEncryption {
 public:
  DataEncryption(const std::string& password, const uint8_t* salt, bool newHash) {
    cipher_.InitFromPassword(password.c_str(), salt, newHash);
  }

  // Whole blocks leave in `packed`, and the rest waits in pending_, so the cipher's chain runs on
  // unbroken across calls. For example, 40 bytes with last false give 32 enciphered bytes and keep
  // 8. A later call with last true and no new bytes pads those 8 to 16 with zeros and returns them
  // enciphered.
  void Apply(std::vector<uint8_t>& packed, bool last) {
    pending_.insert(pending_.end(), packed.begin(), packed.end());
    if (last) pending_.resize(RoundUpToCipherBlock(pending_.size()), 0);
    const size_t whole = pending_.size() / kCipherBlockSize * kCipherBlockSize;
    cipher_.EncryptCbcInPlace(pending_.data(), whole);
    packed.assign(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(whole));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(whole));
  }

 private:
  AesEncryptor cipher_;
  std::vector<uint8_t> pending_;  // less than one block, waiting for more
};

}  // namespace

// The block of the file part being written and the checksum of its bytes.
struct ArchiveWriter::PartState {
  std::string what;
  EntryBlock block;
  // The offset in the open volume of this part's stored header, where RewriteHeader puts the
  // completed one.
  int64_t headerPosition = 0;
  // Counts the packed bytes written in the open volume only; it restarts at zero in each
  // continuation.
  uint64_t packedInPart = 0;
  uint32_t partCrc = 0xFFFFFFFF;  // over the packed bytes in this volume
  // Null when the entry is not encrypted; otherwise there is one stream per file, whatever volumes
  // it crosses.
  std::unique_ptr<DataEncryption> encryption;
};

// Picks how a comment is stored. Text starting with FF FE is kept after that mark as UTF-16, and
// any UTF-8 mark is dropped. After that, text that is all ASCII, or that does not decode to its
// end as UTF-8, is kept as bytes, while other UTF-8 text is converted to UTF-16LE.
void SetCommentText(ArchiveWriterOptions& options, const std::string& text) {
  options.comment.clear();
  options.commentIsUtf16 = false;
  if (text.size() >= 2 && uint8_t(text[0]) == 0xFF && uint8_t(text[1]) == 0xFE) {
    options.comment.assign(text.begin() + 2, text.end());
    options.commentIsUtf16 = true;
    return;
  }
  const std::string body = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text;
  std::u16string wide;
  bool ascii = true;
  const char* p = body.c_str();
  // The loop ends when DecodeUtf8Char returns false, and p then shows how far decoding got.
  for (uint32_t value = 0; DecodeUtf8Char(&p, &value);) {
    ascii = ascii && value < 0x80;
    // Above 0xFFFF a value becomes a surrogate pair: U+1F600 gives 0xF600 after the subtraction,
    // and so 0xD83D and then 0xDE00.
    if (value >= 0x10000) {
      wide += static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10));
      wide += static_cast<char16_t>(0xDC00 + (value & 0x3FF));
    } else {
      wide += static_cast<char16_t>(value);
    }
  }
  const bool wholeUtf8 = p == body.c_str() + body.size();
  if (ascii || !wholeUtf8) {
    options.comment.assign(body.begin(), body.end());
    return;
  }
  // Each unit is stored low byte first.
  options.comment.resize(wide.size() * 2);
  for (size_t i = 0; i < wide.size(); ++i) {
    options.comment[2 * i] = static_cast<uint8_t>(wide[i]);
    options.comment[2 * i + 1] = static_cast<uint8_t>(wide[i] >> 8);
  }
  options.commentIsUtf16 = true;
}

// Returns the name unchanged when its file name part already ends in ".part" and at least one
// digit before any extension, as in "a.part3.tev". Otherwise it inserts ".part1" before the
// extension, so "d/a.tev" gives "d/a.part1.tev", or appends ".part1.tev" when there is no
// extension.
std::string ArchiveWriter::NumberedVolumeName(const std::string& archiveName) {
  // Without a '/', npos + 1 wraps to 0, so the whole name is the file name part.
  const size_t namePart = archiveName.find_last_of('/') + 1;
  const size_t dot = archiveName.find_last_of('.');
  // A dot in a folder name is no extension, so "x.d/a" has none.
  const bool hasExtension = dot != std::string::npos && dot >= namePart;
  const std::string stem = hasExtension ? archiveName.substr(0, dot) : archiveName;
  const size_t part = stem.rfind(".part");
  // Because digits must stay below stem.size(), at least one digit is needed, so "a.part.tev"
  // still gets ".part1" added.
  const size_t digits = part == std::string::npos ? 0 : part + 5;
  if (part != std::string::npos && part >= namePart && digits < stem.size() &&
      stem.find_first_not_of("0123456789", digits) == std::string::npos) {
    return archiveName;
  }
  return stem + ".part1" + (hasExtension ? archiveName.substr(dot) : ".tev");
}

ArchiveWriter::ArchiveWriter(ArchiveWriterOptions options, std::unique_ptr<EntryPacker> packer)
    : options_(std::move(options)), packer_(std::move(packer)) {}

// Without a successful Finish, every volume written so far is deleted.
ArchiveWriter::~ArchiveWriter() {
  if (!finished_) Abandon();
}

void ArchiveWriter::Abandon() {
  if (volume_ != nullptr) std::fclose(volume_);
  volume_ = nullptr;
  // Removes every recorded volume, the finished ones included.
  for (const std::string& name : volumeNames_) std::remove(name.c_str());
  volumeNames_.clear();
}

bool ArchiveWriter::Fail(ExitCode code, const std::string& message) {
  // Only the first failure's code and message are kept. Fail always returns false, so callers
  // return its result directly.
  if (failureCode_ == ExitCode::kSuccess) {
    failureCode_ = code;
    error_ = message;
  }
  return false;
}

bool ArchiveWriter::Create() {
  // All the option checks come before any file is created.
  if (options_.encryptHeaders && options_.password.empty()) {
    return Fail(ExitCode::kFatalError, "encrypted headers need a password");
  }
  // Readers keep at most 127 bytes of a password: a longer one could never
  // be typed back in.
  if (options_.password.size() >= static_cast<size_t>(kPasswordSize)) {
    return Fail(ExitCode::kFatalError, "the password is longer than 127 bytes");
  }
  if (options_.cipherVersion != kUnpackVersion29 && options_.cipherVersion != kUnpackVersion36) {
    return Fail(ExitCode::kFatalError, "the cipher version must be 29 or 36");
  }
  // NextVolume advances the number in the name, so with new naming the first name must already
  // carry one.
  if (options_.volumeSize > 0 && options_.newVolumeNaming &&
      NumberedVolumeName(options_.archiveName) != options_.archiveName) {
    return Fail(ExitCode::kFatalError,
                options_.archiveName + ": the first volume's name needs a number (name.part1.tev)");
  }
  // One salt for all headers and one for all data: the key derivation is
  // costly, and readers cache the key of a password and salt.
  headerSalt_ = NewSalt(options_.saltSeed, 'h');
  dataSalt_ = NewSalt(options_.saltSeed, 'd');
  // volumeNames_ lists every file created, for NextVolume to advance from and for Abandon to
  // delete.
  volumeNames_.push_back(options_.archiveName);
  return OpenVolume();
}

bool ArchiveWriter::OpenVolume() {
  const std::string& name = volumeNames_.back();
  volume_ = std::fopen(name.c_str(), "wb+");
  if (volume_ == nullptr) return Fail(ExitCode::kCreateError, name + ": cannot create: " + Cause());
  volumePosition_ = 0;
  const bool first = volumeNames_.size() == 1;
  // The prefix goes only at the start of the first volume.
  if (first && !WriteBytes(options_.prefix.data(), options_.prefix.size())) return false;
  uint8_t marker[kMarkerSize];
  WriteMarker(marker);
  uint16_t flags = 0;
  if (options_.solid) flags |= kArchiveSolid;
  if (options_.volumeSize > 0 && options_.newVolumeNaming) flags |= kArchiveNewVolumeNaming;
  if (options_.encryptHeaders) flags |= kArchiveEncryptedHeaders;
  if (!options_.password.empty()) flags |= kArchiveHasEncryptionVersion;
  const std::vector<uint8_t> header = BuildArchiveHeader(flags, options_.cipherVersion);
  if (!WriteBytes(marker, sizeof marker) || !WriteBytes(header.data(), header.size())) return false;
  // Marks where entries start in this volume; MakeRoom compares against it to tell whether a
  // volume holds nothing yet.
  volumeDataStart_ = volumePosition_;
  // No room left right after the archive header means not even the end header would fit within the
  // volume size.
  if (RoomLeft() == 0) return Fail(ExitCode::kFatalError, name + ": the volume size is too small");
  // Only the first volume carries the comment, and only when there is one.
  return !first || options_.comment.empty() || WriteComment();
}

bool ArchiveWriter::CloseVolume(bool anotherFollows) {
  uint16_t flags = anotherFollows ? kEndNextVolume : 0;
  // The volume number is the index of this volume in volumeNames_, 0 for the first.
  if (options_.volumeSize > 0) flags |= kEndHasVolumeNumber;
  const uint16_t volumeNumber = static_cast<uint16_t>(volumeNames_.size() - 1);
  // RoomLeft always kept space for this end header, so it still fits within the volume size.
  const std::vector<uint8_t> stored = StoredHeader(BuildEndHeader(flags, volumeNumber));
  if (!WriteBytes(stored.data(), stored.size())) return false;
  // The result of fclose is checked because buffered bytes can fail to reach the file at closing.
  const int closed = std::fclose(volume_);
  volume_ = nullptr;
  if (closed != 0) return Fail(ExitCode::kWriteError, volumeNames_.back() + ": cannot write: " + Cause());
  return true;
}

// The next name comes from the same rule the reader follows to find it.
bool ArchiveWriter::NextVolume() {
  const std::string& current = volumeNames_.back();
  // The buffer is zeroed and has 8 bytes beyond the longest accepted name, so AdvanceVolumeName
  // can lengthen the name. The name is copied in only once its size is known to fit.
  char name[kVolumeNameCapacity + 8] = {};
  // A next name equal to the current one would overwrite this volume, so it fails too.
  if (current.size() >= kVolumeNameCapacity ||
      (std::memcpy(name, current.c_str(), current.size()),
       !AdvanceVolumeName(name, sizeof name, !options_.newVolumeNaming)) ||
      current == name) {
    return Fail(ExitCode::kCreateError, current + ": no name for the next volume");
  }
  // The current volume is closed only after a next name was found.
  if (!CloseVolume(true)) return false;
  volumeNames_.push_back(name);
  return OpenVolume();
}

bool ArchiveWriter::WriteBytes(const uint8_t* data, size_t size) {
  if (size > 0 && std::fwrite(data, 1, size, volume_) != size) {
    return Fail(ExitCode::kWriteError, volumeNames_.back() + ": cannot write: " + Cause());
  }
  // volumePosition_ counts the bytes in the open volume; RoomLeft and the header positions rely on
  // it.
  volumePosition_ += size;
  return true;
}

uint64_t ArchiveWriter::StoredHeaderSize(size_t headSize) const {
  // With encrypted headers, a 30-byte header with 16-byte blocks costs kSaltSize + 32 bytes.
  return options_.encryptHeaders ? kSaltSize + RoundUpToCipherBlock(headSize) : headSize;
}

// After the archive block every header is stored as it is, or with encrypted
// headers as the salt followed by the header enciphered in whole blocks.
std::vector<uint8_t> ArchiveWriter::StoredHeader(std::vector<uint8_t> header) {
  if (!options_.encryptHeaders) return header;
  // Each header gets its own cipher, so its chain starts from the vector derived from the password
  // and headerSalt_. The salt stored in front lets a reader derive the same key.
  header.resize(RoundUpToCipherBlock(header.size()), 0);
  AesEncryptor cipher;
  cipher.InitFromPassword(options_.password.c_str(), headerSalt_.data(),
                          options_.cipherVersion >= kNewHashVersion);
  cipher.EncryptCbcInPlace(header.data(), header.size());
  std::vector<uint8_t> stored(headerSalt_.begin(), headerSalt_.end());
  stored.insert(stored.end(), header.begin(), header.end());
  return stored;
}

bool ArchiveWriter::WriteHeader(const EntryBlock& block, int64_t* position) {
  std::vector<uint8_t> header = BuildEntryHeader(block);
  // BuildEntryHeader returns an empty result when the header cannot be built.
  if (header.empty()) return Fail(ExitCode::kFatalError, "an entry's header is too large");
  *position = static_cast<int64_t>(volumePosition_);
  const std::vector<uint8_t> stored = StoredHeader(std::move(header));
  return WriteBytes(stored.data(), stored.size());
}

// Headers are written before their data and completed afterwards; the
// completed header has the same size.
bool ArchiveWriter::RewriteHeader(const EntryBlock& block, int64_t position) {
  // Seeks back to the stored header, overwrites it and returns to the end, where the next write
  // continues.
  const std::vector<uint8_t> stored = StoredHeader(BuildEntryHeader(block));
  if (fseeko(volume_, position, SEEK_SET) != 0 ||
      std::fwrite(stored.data(), 1, stored.size(), volume_) != stored.size() ||
      fseeko(volume_, 0, SEEK_END) != 0) {
    return Fail(ExitCode::kWriteError, volumeNames_.back() + ": cannot write: " + Cause());
  }
  return true;
}

uint64_t ArchiveWriter::RoomLeft() const {
  // A volume size of 0 means one unlimited volume.
  if (options_.volumeSize == 0) return UINT64_MAX;
  // The end header's stored size is always held back. With a volume size of 1000, 900 bytes
  // written and a 20-byte end header, 80 bytes are left.
  const uint64_t used = volumePosition_ + StoredHeaderSize(kEndHeadSize);
  return used >= options_.volumeSize ? 0 : options_.volumeSize - used;
}

// Starts the next volume when the open one cannot take `needed` more bytes.
bool ArchiveWriter::MakeRoom(uint64_t needed, const std::string& what) {
  if (RoomLeft() >= needed) return true;
  // A volume with nothing past its headers cannot be helped by a new one, whose room would be the
  // same.
  if (volumePosition_ == volumeDataStart_) {
    return Fail(ExitCode::kFatalError,
                volumeNames_.back() + ": the volume size is too small for " + what);
  }
  // After NextVolume the new volume is empty, so the recursive call either fits or fails at the
  // check above, one level deep at most.
  return NextVolume() && MakeRoom(needed, what);
}

// The comment is never encrypted: a self-extractor shows it before it asks
// for a password. It has to fit in the first volume.
bool ArchiveWriter::WriteComment() {
  EntryBlock block;
  block.blockType = kServiceBlock;
  block.hostSystem = kHostSystemWin32;
  block.fileTime = DosFileTime(options_.archiveTime);
  block.unpackVersion = kUnpackVersion29;
  block.method = kMethodStored;
  block.attributes = options_.commentIsUtf16 ? kCommentUtf16 : 0;
  block.name.assign(kCommentServiceName, kCommentServiceName + std::strlen(kCommentServiceName));
  const std::vector<uint8_t>& text = options_.comment;
  // Sizes at or above kUnknownUnpackedSize are refused.
  if (text.size() >= kUnknownUnpackedSize) return Fail(ExitCode::kFatalError, "the comment is too large");
  block.unpackedSize = text.size();
  // The checksum covers the text as unpacked, whether it ends up stored or packed.
  block.fileChecksum = ~UpdateCrc32(0xFFFFFFFF, text.data(), static_cast<uint32_t>(text.size()));
  std::vector<uint8_t> packed;
  if (options_.commentLevel > 0) packed = LzCompress(text.data(), text.size(), options_.commentLevel);
  // The packed form is used only when compression was asked for and the result is shorter. The
  // method then becomes kMethodStored plus the level, so level 3 gives kMethodStored + 3.
  const bool pack = !packed.empty() && packed.size() < text.size();
  if (pack) {
    block.method = static_cast<uint8_t>(kMethodStored + options_.commentLevel);
    block.flags |= kFileDictionary4096K;
  }
  return WriteServiceBlock(block, pack ? packed : text, false, "the comment");
}

// A service block whose header says all but its packed size; encrypted
// data is one CBC stream padded to whole blocks.
bool ArchiveWriter::WriteServiceBlock(EntryBlock& block, const std::vector<uint8_t>& data, bool encrypt,
                                      const std::string& what) {
  // The block is changed in place: the encryption flags, salt and cipher version are set here, and
  // the packed size below.
  std::vector<uint8_t> stored = data;
  if (encrypt) {
    block.flags |= kFileEncrypted | kFileHasSalt;
    block.salt = dataSalt_;
    block.unpackVersion = options_.cipherVersion;
    // The data is padded to whole blocks, so the packed size is the data size rounded up.
    DataEncryption(options_.password, dataSalt_.data(), options_.cipherVersion >= kNewHashVersion)
        .Apply(stored, true);
  }
  // Set before the header is measured, so MakeRoom sees the header's real size.
  block.packedSize = stored.size();
  int64_t position = 0;
  // A service block is never split. Its header and data must fit together in one volume, otherwise
  // a new volume is started for them.
  return MakeRoom(StoredHeaderSize(BuildEntryHeader(block).size()) + stored.size(), what) &&
         WriteHeader(block, &position) && WriteBytes(stored.data(), stored.size());
}

// The descriptor and the streams follow their entry, each in its own block,
// enciphered like file data.
bool ArchiveWriter::WriteSecurityAndStreams(const ArchiveEntry& entry) {
  const std::string what = WideToUtf8(entry.name);
  auto makeBlock = [&entry](const char* service, const std::vector<uint8_t>& data) {
    EntryBlock block;
    block.blockType = kServiceBlock;
    block.hostSystem = kHostSystemWin32;
    block.fileTime = DosFileTime(entry.times.modified);
    block.unpackVersion = kUnpackVersion29;
    block.method = kMethodStored;
    block.name.assign(service, service + std::strlen(service));
    block.unpackedSize = data.size();
    block.fileChecksum = ~UpdateCrc32(0xFFFFFFFF, data.data(), static_cast<uint32_t>(data.size()));
    return block;
  };
  const bool encrypt = !options_.password.empty();
  if (!entry.securityDescriptor.empty()) {
    uint32_t parts = 0;
    // A descriptor must check as well formed and stay within the largest size the reader takes.
    if (!CheckSecurityDescriptor(entry.securityDescriptor.data(), entry.securityDescriptor.size(), &parts) ||
        entry.securityDescriptor.size() > kMaxSecurityDescriptorSize)
      return Fail(ExitCode::kFatalError, what + ": not a self-relative security descriptor");
    EntryBlock block = makeBlock(kSecurityServiceName, entry.securityDescriptor);
    if (!WriteServiceBlock(block, entry.securityDescriptor, encrypt, what + " (security descriptor)")) return false;
  }
  for (const EntryStream& stream : entry.streams) {
    const std::string streamWhat = what + WideToUtf8(stream.name);
    std::vector<uint8_t> storedName;
    // The stream name is stored as UTF-16LE bytes, low byte first.
    for (char16_t unit : stream.name) {
      storedName.push_back(static_cast<uint8_t>(unit));
      storedName.push_back(static_cast<uint8_t>(unit >> 8));
    }
    char16_t path[kMaxNameUnits + 1];
    // MakeStreamPath is called with a one-character host only to test the name as the reader will;
    // the path it builds is not kept.
    if (!MakeStreamPath(u"x", storedName.data(), storedName.size(), path, kMaxNameUnits + 1))
      return Fail(ExitCode::kFatalError, streamWhat + ": not a stream name (:name or :name:$DATA)");
    if (stream.data.size() >= kUnknownUnpackedSize)
      return Fail(ExitCode::kFatalError, streamWhat + ": the stream is too large");
    EntryBlock block = makeBlock(kStreamServiceName, stream.data);
    block.serviceData = std::move(storedName);
    if (!WriteServiceBlock(block, stream.data, encrypt, streamWhat)) return false;
  }
  return true;
}

bool ArchiveWriter::PrepareEntryBlock(const ArchiveEntry& entry, EntryBlock* block) {
  const std::u16string name = ArchivedName(entry.name);
  if (name.empty()) return Fail(ExitCode::kFatalError, "an entry has an empty name");
  if (name.size() > kMaxNameUnits) {
    return Fail(ExitCode::kFatalError, WideToUtf8(name) + ": the name is too long");
  }
  bool oemIsExact = false;
  const std::string oem = OemName(name, &oemIsExact);
  // kFileUnicodeName is set only when BuildNameField chose a Unicode field.
  NameField field = BuildNameField(name, oem, oemIsExact);
  block->blockType = kFileBlock;
  block->flags = field.unicode ? kFileUnicodeName : 0;
  block->name = std::move(field.bytes);
  block->hostSystem = entry.hostSystem;
  block->fileTime = DosFileTime(entry.times.modified);
  block->extendedTime = EncodeExtendedTime(entry.times);
  if (!block->extendedTime.empty()) block->flags |= kFileExtendedTime;
  block->unpackVersion = kUnpackVersion29;
  // Bit 0x08 would make the entry a volume label.
  block->attributes = entry.attributes & ~kAttributeVolumeLabel;
  if (entry.isFolder) {
    // A folder gets every dictionary bit, the stored method and the folder attribute, with no size
    // and no encryption.
    block->flags |= kFileDictionaryMask;
    block->method = kMethodStored;
    block->attributes |= kAttributeFolder;
    return true;
  }
  block->attributes &= ~kAttributeFolder;
  block->method = packer_->Method();
  block->flags |= packer_->DictionaryFlags();
  // In a solid archive, each file after the first one written is marked solid.
  if (options_.solid && anyFileWritten_) block->flags |= kFileSolid;
  block->unpackedSize = entry.size;
  // The packed size is not known yet, so the high-size flag is chosen from an upper bound. This
  // keeps the header the same size when it is rewritten with the real sizes.
  uint64_t maxPacked = packer_->MaxPackedSize(entry.size);
  if (!options_.password.empty()) {
    block->flags |= kFileEncrypted | kFileHasSalt;
    block->salt = dataSalt_;
    block->unpackVersion = options_.cipherVersion;
    // Encryption pads to whole blocks, so the bound is rounded up too.
    maxPacked = RoundUpToCipherBlock(maxPacked);
  }
  if (entry.size >= kUnknownUnpackedSize || maxPacked > 0xFFFFFFFF) block->flags |= kFileHighSizes;
  return true;
}

bool ArchiveWriter::AddFolder(const ArchiveEntry& entry) {
  if (failureCode_ != ExitCode::kSuccess) return false;
  // Works on a copy with isFolder set, so the entry is written as a folder even when the caller
  // left the flag clear.
  ArchiveEntry folder = entry;
  folder.isFolder = true;
  EntryBlock block;
  int64_t position = 0;
  return PrepareEntryBlock(folder, &block) &&
         MakeRoom(StoredHeaderSize(BuildEntryHeader(block).size()), WideToUtf8(entry.name)) &&
         WriteHeader(block, &position) && WriteSecurityAndStreams(entry);
}

// Serves the buffer to PackFileData in the chunk sizes it asks for. `size` replaces entry.size, so
// the two agree.
bool ArchiveWriter::AddFile(const ArchiveEntry& entry, const uint8_t* data, size_t size) {
  ArchiveEntry sized = entry;
  sized.size = size;
  size_t offset = 0;
  return AddFile(sized, [&](uint8_t* buffer, size_t want) -> int64_t {
    // Once the buffer is used up, the source returns 0, which PackFileData treats as a file that
    // shrank; it asks for no more than size bytes in all.
    const size_t n = std::min(want, size - offset);
    if (n > 0) std::memcpy(buffer, data + offset, n);
    offset += n;
    return static_cast<int64_t>(n);
  });
}

// Reads `size` bytes from source in chunks of at most 64 KiB, passes each chunk to the packer, and
// hands the packed output with the count read to sink. The returned end carries the method the
// packer finished with, the checksum of the unpacked data and the last packed bytes, or else a
// failure and its cause.
PackedFileEnd PackFileData(EntryPacker& packer, bool solid, uint64_t size, const DataSource& source,
                           const PackedSink& sink) {
  PackedFileEnd end;
  packer.Begin(solid);
  uint32_t dataCrc = 0xFFFFFFFF;
  std::vector<uint8_t> buffer(kReadChunk), packed;
  for (uint64_t left = size; left > 0;) {
    const int64_t got = source(buffer.data(), static_cast<size_t>(std::min<uint64_t>(left, kReadChunk)));
    // A return of 0 before `size` bytes were read means the file shrank; a value below 0 is a read
    // error, whose cause comes from errno.
    if (got <= 0) {
      end.failure = ExitCode::kFatalError;
      end.cause = got < 0 ? ": cannot read: " + Cause() : ": the file became shorter while it was archived";
      return end;
    }
    dataCrc = UpdateCrc32(dataCrc, buffer.data(), static_cast<uint32_t>(got));
    left -= static_cast<uint64_t>(got);
    packed.clear();
    packer.Pack(buffer.data(), static_cast<size_t>(got), packed);
    // A false sink leaves end.failure at success: the writer has already recorded its failure, and
    // EndFile checks for that first.
    if (!sink(packed, static_cast<uint64_t>(got))) return end;
  }
  packed.clear();
  packer.Finish(packed);
  if (packer.Failed()) {
    end.failure = ExitCode::kFatalError;
    end.cause = ": the PPMd coder cannot code this data; pack it with LZ";
    return end;
  }
  end.method = packer.FinishedMethod();
  end.dataCrc = ~dataCrc;
  end.last = std::move(packed);
  return end;
}

bool ArchiveWriter::AddFile(const ArchiveEntry& entry, const DataSource& source) {
  if (entry.isFolder) return AddFolder(entry);
  PartState part;
  if (!BeginFile(entry, part)) return false;
  const PackedSink sink = [&](std::vector<uint8_t>& packed, uint64_t bytesRead) {
    return TakePacked(part, packed, bytesRead);
  };
  // The solid flag that PrepareEntryBlock set decides whether the packer goes on from earlier
  // files.
  return EndFile(entry, part, PackFileData(*packer_, (part.block.flags & kFileSolid) != 0, entry.size, source, sink));
}

bool ArchiveWriter::AddFile(const ArchiveEntry& entry, PackedFileFeed& feed) {
  // Pieces packed apart cannot continue a solid stream, so solid archives refuse them.
  if (options_.solid) return Fail(ExitCode::kFatalError, "files packed apart cannot go into a solid archive");
  PartState part;
  if (!BeginFile(entry, part)) return false;
  std::vector<uint8_t> packed;
  uint64_t bytesRead = 0;
  while (feed.NextPiece(packed, &bytesRead)) {
    if (!TakePacked(part, packed, bytesRead)) return false;
  }
  return EndFile(entry, part, feed.End());
}

bool ArchiveWriter::BeginFile(const ArchiveEntry& entry, PartState& part) {
  if (failureCode_ != ExitCode::kSuccess) return false;
  part.what = WideToUtf8(entry.name);
  if (!PrepareEntryBlock(entry, &part.block)) return false;
  const uint64_t headerSize = StoredHeaderSize(BuildEntryHeader(part.block).size());
  // Makes room for the header and, for a non-empty file, one byte of data, so the data can start
  // in the same volume as its header.
  if (!MakeRoom(headerSize + (entry.size > 0 ? 1 : 0), part.what) ||
      !WriteHeader(part.block, &part.headerPosition)) {
    return false;
  }
  // A new DataEncryption for each file, so each file's data is one CBC stream starting from the
  // derived vector.
  if (part.block.flags & kFileEncrypted) {
    part.encryption = std::make_unique<DataEncryption>(options_.password, dataSalt_.data(),
                                                       options_.cipherVersion >= kNewHashVersion);
  }
  return true;
}

bool ArchiveWriter::TakePacked(PartState& part, std::vector<uint8_t>& packed, uint64_t bytesRead) {
  // bytesTaken_ sums the bytes read over all files, and progress is reported with that total.
  bytesTaken_ += bytesRead;
  if (!WritePacked(part, packed, false)) return false;
  if (progress_ && bytesRead > 0) progress_(bytesTaken_);
  return true;
}

bool ArchiveWriter::EndFile(const ArchiveEntry& entry, PartState& part, PackedFileEnd end) {
  // This check comes first, since a failing sink leaves `end` looking successful.
  if (failureCode_ != ExitCode::kSuccess) return false;
  if (end.failure != ExitCode::kSuccess) return Fail(end.failure, part.what + end.cause);
  // The packer may finish with a different method from the one in the first header, so the method
  // is taken from `end`.
  part.block.method = end.method;
  // last is true so that encryption pads and flushes whatever is pending.
  if (!WritePacked(part, end.last, true)) return false;
  anyFileWritten_ = true;
  // The final header holds the packed bytes of this last part only, but the checksum of the whole
  // unpacked data, unlike the parts SplitPart ends.
  part.block.packedSize = part.packedInPart;
  part.block.fileChecksum = end.dataCrc;
  return RewriteHeader(part.block, part.headerPosition) && WriteSecurityAndStreams(entry);
}

// Enciphers (when encrypting) and writes packed bytes, ending the part and
// going on in the next volume whenever the open one is full.
bool ArchiveWriter::WritePacked(PartState& part, std::vector<uint8_t>& packed, bool last) {
  // After Apply, `packed` holds only whole enciphered blocks; any remainder waits for the next
  // call.
  if (part.encryption) part.encryption->Apply(packed, last);
  const uint8_t* data = packed.data();
  size_t size = packed.size();
  while (size > 0) {
    // A full volume ends this part, and the loop then goes on writing into the continuation.
    if (RoomLeft() == 0 && !SplitPart(part)) return false;
    // Writes no more than the room left, which is UINT64_MAX without volumes.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(size, RoomLeft()));
    if (!WriteBytes(data, n)) return false;
    // partCrc covers the bytes as written, enciphered when encrypting.
    part.partCrc = UpdateCrc32(part.partCrc, data, static_cast<uint32_t>(n));
    part.packedInPart += n;
    data += n;
    size -= n;
  }
  return true;
}

// Ends the part in this volume, whose checksum then covers its packed bytes,
// and starts the continuation in the next one.
bool ArchiveWriter::SplitPart(PartState& part) {
  EntryBlock& block = part.block;
  block.flags |= kFileContinuedInNext;
  block.packedSize = part.packedInPart;
  block.fileChecksum = ~part.partCrc;
  if (!RewriteHeader(block, part.headerPosition) || !NextVolume()) return false;
  // The continuation header reuses the same block with the from-previous flag, and with its sizes
  // and checksum reset.
  block.flags = static_cast<uint16_t>((block.flags & ~kFileContinuedInNext) | kFileContinuedFromPrevious);
  block.packedSize = 0;
  block.fileChecksum = 0;
  part.packedInPart = 0;
  part.partCrc = 0xFFFFFFFF;
  // Room must remain for at least one data byte after the continuation header, or the write loop
  // could not advance.
  if (RoomLeft() <= StoredHeaderSize(BuildEntryHeader(block).size())) {
    return Fail(ExitCode::kFatalError,
                volumeNames_.back() + ": the volume size is too small for " + part.what);
  }
  // headerPosition now points into the new volume, where later rewrites go.
  return WriteHeader(block, &part.headerPosition);
}

bool ArchiveWriter::Finish() {
  // Writes an end header without the next-volume flag and closes the last volume. finished_ then
  // keeps the destructor from deleting the volumes.
  if (failureCode_ != ExitCode::kSuccess || !CloseVolume(false)) return false;
  finished_ = true;
  return true;
}

}  // namespace tev
