// Archives assembled byte by byte in the tests, for what an archiver never
// writes (damaged headers, odd block types, hostile names). One comment per
// field names the format term; nothing here comes from the product's writer.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "crypt/crc32.h"
#include "pack/aes_encryptor.h"

namespace tev::testing {

inline uint32_t Crc32Of(const void* data, size_t size) {
  return ~UpdateCrc32(0xFFFFFFFFu, data, static_cast<uint32_t>(size));
}
inline uint32_t Crc32Of(const std::string& s) { return Crc32Of(s.data(), s.size()); }

// One file or service block and the packed data that follows it.
struct EntryBlock {
  int type = 0x74;            // block type: file
  uint16_t flags = 0x8000;    // file flags (0x8000 is always set)
  std::string name;           // name field, as stored (OEM, UTF-8 or narrow + zero + encoded)
  std::string data;           // packed data that follows the header
  uint32_t unpackedSize = 0;  // unpacked size (low 32 bits)
  bool unpackedFromData = true;  // unpacked size and checksum from `data`
  uint32_t fileChecksum = 0;  // file checksum
  uint8_t hostSystem = 2;     // host system (MS-DOS style attributes)
  uint32_t fileTime = 0x5A6B3C21;  // file time, MS-DOS format
  uint8_t unpackVersion = 29;      // version needed to unpack
  uint8_t method = 0x30;           // method: stored
  uint32_t attributes = 0x20;      // file attributes / service flags
  uint32_t highPackedSize = 0;     // high packed size (with flag 0x0100)
  uint32_t highUnpackedSize = 0;   // high unpacked size (with flag 0x0100)
  std::string serviceData;         // service data (service blocks)
  std::string salt;                // salt, 8 bytes (with flag 0x0400)
  std::string extendedTime;        // extended time field (with flag 0x1000)
  std::string tail;                // further header bytes (a file comment)
  int nameSizeDelta = 0;           // added to the stored name size (to lie about it)
  int headSizeDelta = 0;           // added to the stored head size
  bool packedSizeFromData = true;  // packed size from `data`
  uint32_t packedSize = 0;
  bool badChecksum = false;        // store a wrong head checksum
};

// Data enciphered as an entry with flag 0x0004 stores it, padded to whole blocks.
inline std::string Encipher(std::string data, const std::string& password, const std::string& salt,
                            bool newHash) {
  data.resize((data.size() + 15) / 16 * 16, '\0');
  AesEncryptor encryptor;
  encryptor.InitFromPassword(password.c_str(), reinterpret_cast<const uint8_t*>(salt.data()), newHash);
  encryptor.EncryptCbcInPlace(reinterpret_cast<uint8_t*>(data.data()), data.size());
  return data;
}

class TestArchive {
 public:
  std::vector<uint8_t> bytes;
  // When set, every block written from now on has an enciphered header:
  // an 8-byte salt, then the header padded to whole AES blocks.
  std::string headerPassword;
  bool headerNewHash = true;

  void Put1(uint32_t v) { bytes.push_back(static_cast<uint8_t>(v)); }
  void Put2(uint32_t v) {
    Put1(v);
    Put1(v >> 8);
  }
  void Put4(uint32_t v) {
    Put2(v);
    Put2(v >> 16);
  }
  void PutText(const std::string& s) { bytes.insert(bytes.end(), s.begin(), s.end()); }

  TestArchive& Prefix(const std::string& stub) {
    PutText(stub);
    return *this;
  }

  TestArchive& Marker() {
    PutText(std::string("Tev!\x1A\x07\x00", 7));  // marker
    return *this;
  }

  // Common head + body; checksum over the head from offset 2 up to checkedSize.
  TestArchive& Block(int type, uint16_t flags, const std::string& body, bool badChecksum = false,
                     int headSizeDelta = 0, size_t checkedSize = 0) {
    size_t start = bytes.size();
    Put2(0);                     // head checksum (filled below)
    Put1(type);                  // block type
    Put2(flags);                 // flags
    Put2(static_cast<uint32_t>(7 + body.size() + headSizeDelta));  // head size
    PutText(body);
    size_t end = checkedSize ? start + checkedSize : bytes.size();
    uint32_t crc = Crc32Of(bytes.data() + start + 2, end - start - 2) & 0xFFFF;
    if (badChecksum) crc ^= 0x5555;
    bytes[start] = static_cast<uint8_t>(crc);
    bytes[start + 1] = static_cast<uint8_t>(crc >> 8);
    if (!headerPassword.empty()) {
      std::string header(bytes.begin() + start, bytes.end());
      std::string salt = "hdrsalt" + std::to_string(start % 10);
      bytes.resize(start);
      PutText(salt);
      PutText(Encipher(header, headerPassword, salt, headerNewHash));
    }
    return *this;
  }

  TestArchive& MainHead(uint16_t flags = 0, int encryptionVersion = -1, bool badChecksum = false) {
    std::string body;
    body += std::string(2, '\0');  // reserved 1
    body += std::string(4, '\0');  // reserved 2
    if (encryptionVersion >= 0) body += static_cast<char>(encryptionVersion);  // encryption version
    return Block(0x73, flags | (encryptionVersion >= 0 ? 0x0200 : 0), body, badChecksum);
  }

  TestArchive& Entry(const EntryBlock& e) {
    uint32_t packed = e.packedSizeFromData ? static_cast<uint32_t>(e.data.size()) : e.packedSize;
    uint32_t unpacked = e.unpackedFromData ? static_cast<uint32_t>(e.data.size()) : e.unpackedSize;
    uint32_t checksum = e.unpackedFromData ? Crc32Of(e.data) : e.fileChecksum;
    std::string body;
    auto put1 = [&](uint32_t v) { body += static_cast<char>(v & 0xFF); };
    auto put2 = [&](uint32_t v) { put1(v); put1(v >> 8); };
    auto put4 = [&](uint32_t v) { put2(v); put2(v >> 16); };
    put4(packed);             // packed size
    put4(unpacked);           // unpacked size
    put1(e.hostSystem);       // host system
    put4(checksum);           // file checksum
    put4(e.fileTime);         // file time
    put1(e.unpackVersion);    // unpack version
    put1(e.method);           // method
    put2(static_cast<uint32_t>(e.name.size() + e.nameSizeDelta));  // name size
    put4(e.attributes);       // attributes
    if (e.flags & 0x0100) {
      put4(e.highPackedSize);    // high packed size
      put4(e.highUnpackedSize);  // high unpacked size
    }
    body += e.name;           // name
    body += e.serviceData;    // service data
    body += e.salt;           // salt
    body += e.extendedTime;   // extended time
    size_t checked = 7 + body.size();
    body += e.tail;           // file comment (outside the checked bytes with flag 0x0008)
    Block(e.type, e.flags, body, e.badChecksum, e.headSizeDelta, (e.flags & 0x0008) ? checked : 0);
    PutText(e.data);          // packed data
    return *this;
  }

  TestArchive& StoredFile(const std::string& name, const std::string& content, uint16_t flags = 0x8000,
                          uint32_t attributes = 0x20) {
    EntryBlock e;
    e.name = name;
    e.data = content;
    e.flags = flags;
    e.attributes = attributes;
    return Entry(e);
  }

  TestArchive& Folder(const std::string& name) {
    EntryBlock e;
    e.name = name;
    e.flags = 0x8000 | 0x00E0;  // flags: dictionary bits all set, a folder
    e.attributes = 0x10;        // attributes: folder
    return Entry(e);
  }

  TestArchive& Service(const std::string& name, const std::string& data, uint32_t serviceFlags = 0,
                       bool badChecksum = false) {
    EntryBlock e;
    e.type = 0x7A;  // block type: service
    e.name = name;
    e.data = data;
    e.attributes = serviceFlags;
    e.badChecksum = badChecksum;
    return Entry(e);
  }

  TestArchive& End(uint16_t flags = 0) {
    std::string body;
    if (flags & 0x0002) body += std::string(4, '\0');  // archive data checksum
    if (flags & 0x0008) body += std::string(2, '\0');  // volume number
    return Block(0x7B, flags, body);
  }
};

}  // namespace tev::testing
