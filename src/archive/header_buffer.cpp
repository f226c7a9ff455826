/*
 * Collects the bytes of one block header from a file and hands out little-endian fields from them.
 * When a decryptor is given, bytes are read in whole 16-byte blocks and deciphered in place. Take
 * appends bytes and extends dataSize_. Get1, Get2, Get4 and GetBytes advance readPos_, give zeros
 * past dataSize_ and set overrun_. Checksum hashes the bytes after the two-byte checksum field.
 */
#include "archive/header_buffer.h"

#include "archive/block_format.h"
#include "base/file_handle.h"
#include "base/memory.h"
#include "crypt/aes128.h"
#include "crypt/crc32.h"

namespace tev {

void HeaderBuffer::Take(size_t n) {
  if (!decryptor_) {
    size_t start = bytes_.Count();
    bytes_.Grow(n);
    int got = n ? file_.Read(bytes_.Data() + start, n) : 0;
    if (got < 0) got = 0;
    if (static_cast<size_t>(got) < n) truncated_ = true;
    dataSize_ += static_cast<size_t>(got);
    return;
  }
  // Bytes already deciphered past dataSize_ are used first. For example, Take(7) reads 16 bytes
  // and sets dataSize 7. A following Take(20) finds 9 left, reads ceil(11/16) * 16 = 16 more, and
  // ends with 32 bytes held and dataSize 27.
  size_t have = bytes_.Count() - dataSize_;
  if (n <= have) {
    dataSize_ += n;
    return;
  }
  size_t need = (n - have + kCipherBlockSize - 1) / kCipherBlockSize * kCipherBlockSize;
  size_t start = bytes_.Count();
  bytes_.Grow(need);
  // The new bytes are zeroed, so a short read deciphers zeros instead of old contents.
  MemSet(bytes_.Data() + start, 0, need);
  int got = file_.Read(bytes_.Data() + start, need);
  if (got < 0) got = 0;
  if (static_cast<size_t>(got) < need) truncated_ = true;
  decryptor_->DecryptCbcInPlace(bytes_.Data() + start, static_cast<int32_t>(need));
  // dataSize_ grows by the full n when any bytes arrived, even too few; truncated_ records the
  // shortfall.
  if (got > 0) dataSize_ += n;
}

uint32_t HeaderBuffer::Get1() {
  if (readPos_ >= dataSize_) {
    overrun_ = true;
    return 0;
  }
  return bytes_[readPos_++];
}

uint32_t HeaderBuffer::Get2() {
  uint32_t low = Get1();
  // The low byte comes first. When reading runs past the end, the missing bytes are zero, so a cut
  // field keeps only its low part.
  return low | (Get1() << 8);
}

uint32_t HeaderBuffer::Get4() {
  uint32_t low = Get2();
  return low | (Get2() << 16);
}

void HeaderBuffer::GetBytes(void* dst, size_t n) {
  uint8_t* out = static_cast<uint8_t*>(dst);
  size_t available = Remaining() < n ? Remaining() : n;
  MemCopy(out, bytes_.Data() + readPos_, available);
  readPos_ += available;
  if (available < n) {
    MemSet(out + available, 0, n - available);
    overrun_ = true;
  }
}

uint32_t HeaderBuffer::Checksum(bool partial) const {
  size_t end = partial ? readPos_ : dataSize_;
  // The first two bytes are the stored checksum and are skipped. With nothing after them, the
  // result is the starting register value 0xFFFFFFFF.
  if (end <= 2) return 0xFFFFFFFF;
  return UpdateCrc32(0xFFFFFFFF, bytes_.Data() + 2, static_cast<uint32_t>(end - 2));
}

}  // namespace tev
