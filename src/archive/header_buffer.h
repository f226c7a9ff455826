// The bytes of one block header as they are taken from the archive
// (deciphered on the way when headers are encrypted), with a parse position.
// Reads beyond the bytes taken give 0 and are remembered, so a header that
// claims more than it holds is detected instead of read past its end.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "base/dyn_array.h"

namespace tev {

class Aes128Decryptor;
class FileHandle;

class HeaderBuffer {
 public:
  // `storage` is emptied and holds the bytes; its capacity is kept between
  // headers, so reading a header allocates nothing once it has grown.
  HeaderBuffer(FileHandle& file, Aes128Decryptor* decryptor, DynArray<uint8_t>& storage)
      : file_(file), decryptor_(decryptor), bytes_(storage) {
    bytes_.Resize(0);
  }

  // Takes n more header bytes from the file.
  void Take(size_t n);

  uint32_t Get1();
  uint32_t Get2();
  uint32_t Get4();
  void GetBytes(void* dst, size_t n);

  // CRC-32 register over bytes 2 up to readPos (partial) or dataSize.
  uint32_t Checksum(bool partial) const;

  size_t DataSize() const { return dataSize_; }
  size_t ReadPos() const { return readPos_; }
  size_t Remaining() const { return dataSize_ - readPos_; }
  // Bytes read from the file but not part of the header (cipher padding).
  size_t Padding() const { return bytes_.Count() - dataSize_; }
  // The file ended before all bytes asked for were there.
  bool Truncated() const { return truncated_; }
  // A field reached past the bytes taken.
  bool Overrun() const { return overrun_; }

 private:
  FileHandle& file_;
  Aes128Decryptor* decryptor_;
  DynArray<uint8_t>& bytes_;
  size_t dataSize_ = 0;
  size_t readPos_ = 0;
  bool truncated_ = false;
  bool overrun_ = false;
};

}  // namespace tev
