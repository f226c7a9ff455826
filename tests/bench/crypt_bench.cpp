// Prints the cost of a key derivation and the AES-128-CBC decryption rate
// beside OpenSSL doing the same work, with the ratio to it, and the CRC-32
// rate of both paths.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crypt/aes128.h"
#include "crypt/crc32.h"
#include "crypt/key_derivation.h"
#include "crypt/sha1.h"

namespace {

// Processor time of this thread, so that other load on the machine skews
// the figures less than wall time would.
double ThreadMilliseconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  // Converts the clock reading to milliseconds; for example 2 s and 500000 ns give 2000 + 0.5 =
  // 2000.5.
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Keeps the fastest of the runs, since a slower run only adds outside interference; with zero runs
// the result stays 1e300.
template <typename Work>
double BestMilliseconds(int runs, Work work) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    double start = ThreadMilliseconds();
    work();
    best = std::min(best, ThreadMilliseconds() - start);
  }
  return best;
}

// OpenSSL's SHA-1 over the update pattern of one derivation: the text, the
// 3-byte counter, and a finalised copy every 16384 rounds.
void OpenSslDerivation(const std::vector<uint8_t>& text, uint8_t key[16], uint8_t vector[16]) {
  SHA_CTX context;
  SHA1_Init(&context);
  uint8_t digest[SHA_DIGEST_LENGTH];
  // 0x40000 = 262144 rounds, each feeding the whole text and then a 3-byte little-endian round
  // counter.
  for (uint32_t i = 0; i < 0x40000; ++i) {
    SHA1_Update(&context, text.data(), text.size());
    const uint8_t counter[3] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)};
    SHA1_Update(&context, counter, 3);
    // Every 0x4000 = 16384 rounds, 16 times in all (i = 0, 16384, … 245760), the last byte of a
    // finalised copy fills vector[0] to vector[15]; finalising the copy leaves the running context
    // free to continue.
    if (i % 0x4000 == 0) {
      SHA_CTX copy = context;
      SHA1_Final(digest, &copy);
      vector[i / 0x4000] = digest[19];
    }
  }
  SHA1_Final(digest, &context);
  // The key is the first 16 of the final digest's 20 bytes.
  std::memcpy(key, digest, 16);
}

void BenchDerivation() {
  const uint8_t salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::printf("%-44s %10s %10s %8s\n", "key derivation, salted", "tev ms", "OpenSSL ms", "ratio");
  for (size_t length : {8, 32}) {
    std::string password;
    // The password runs 'a', 'b', … and wraps after 'z', so 32 characters give a to z and then a
    // to f.
    for (size_t i = 0; i < length; ++i) password += char('a' + i % 26);
    std::vector<uint8_t> text;
    // Each character is followed by a zero byte, and the 8-byte salt goes last: 8 characters make
    // 16 + 8 = 24 bytes of text.
    for (char c : password) {
      text.push_back(uint8_t(c));
      text.push_back(0);
    }
    text.insert(text.end(), salt, salt + 8);
    uint8_t key[16], vector[16];
    // OpenSSL is timed once per password length, and that figure is shared by the four rows below.
    double openSsl = BestMilliseconds(5, [&] { OpenSslDerivation(text, key, vector); });
    for (bool instructions : {true, false}) {
      // A return that differs from the request is treated as that path being unavailable, and its
      // rows are skipped.
      if (tev::SetShaInstructionsEnabled(instructions) != instructions) {
        std::printf("%-44s\n", "SHA instructions absent");
        continue;
      }
      for (bool newHash : {true, false}) {
        tev::Aes128Decryptor cipher;
        double ours = BestMilliseconds(5, [&] {
          tev::WipeCryptoSecrets();  // no cache hits
          tev::DeriveCipherKey(cipher, password.c_str(), salt, newHash, false);
        });
        char label[80];
        std::snprintf(label, sizeof label, "%zu chars, %s, %s", length,
                      newHash ? "input-preserving" : "overwriting",
                      instructions ? "SHA instructions" : "portable");
        std::printf("%-44s %10.2f %10.2f %8.2f\n", label, ours, openSsl, ours / openSsl);
      }
    }
    // Turned back on so that the next length's rows start from the same state.
    tev::SetShaInstructionsEnabled(true);
  }
}

void BenchDecryption() {
  // 8 MiB over 8 passes is 67108864 bytes, 67.1 MB, per timed run.
  constexpr size_t kSize = 8 << 20;
  constexpr int kPasses = 8;
  std::vector<uint8_t> data(kSize);
  std::mt19937 rng(1);
  for (auto& b : data) b = uint8_t(rng());
  uint8_t key[16], vector[16];
  for (auto& b : key) b = uint8_t(rng());
  for (auto& b : vector) b = uint8_t(rng());
  const double megabytes = double(kSize) * kPasses / 1e6;

  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  EVP_DecryptInit_ex(context, EVP_aes_128_cbc(), nullptr, key, vector);
  // Padding is off because the buffer is a whole number of 16-byte blocks and is decrypted in
  // place, with no trailing block.
  EVP_CIPHER_CTX_set_padding(context, 0);
  double openSsl = BestMilliseconds(3, [&] {
    int written = 0;
    for (int pass = 0; pass < kPasses; ++pass) {
      // The context is not reinitialised between passes, so each pass continues from the state the
      // previous one left, over the output it wrote.
      EVP_DecryptUpdate(context, data.data(), &written, data.data(), int(kSize));
    }
  });
  EVP_CIPHER_CTX_free(context);
  // MB per millisecond times 1000 gives MB/s; 67.1 MB in 50 ms is 1342 MB/s.
  const double openSslRate = megabytes / openSsl * 1e3;

  std::printf("\n%-44s %10s %10s %8s\n", "AES-128-CBC decryption", "tev MB/s", "OpenSSL", "ratio");
  for (bool instructions : {true, false}) {
    if (tev::SetAesInstructionsEnabled(instructions) != instructions) {
      std::printf("%-44s\n", "AES instructions absent");
      continue;
    }
    tev::Aes128Decryptor cipher;
    cipher.InitAesKey(key, vector);
    double ours = BestMilliseconds(3, [&] {
      for (int pass = 0; pass < kPasses; ++pass) {
        cipher.DecryptCbcInPlace(data.data(), int32_t(kSize));
      }
    });
    const double rate = megabytes / ours * 1e3;
    std::printf("%-44s %10.0f %10.0f %8.2f\n", instructions ? "AES instructions" : "tables", rate,
                openSslRate, rate / openSslRate);
  }
  // Leaves the AES instructions on after the benchmark, whichever row ran last.
  tev::SetAesInstructionsEnabled(true);
}

// The tables against the carry-less path, in one call over a large buffer
// and in the 64 KiB pieces the extraction path hands over.
void BenchCrc() {
  // 64 MiB in 64 KiB pieces makes 1024 update calls on the piecewise run.
  constexpr size_t kSize = 64 << 20;
  constexpr size_t kPiece = 64 << 10;
  std::vector<uint8_t> data(kSize);
  std::mt19937 rng(2);
  for (auto& b : data) b = uint8_t(rng());
  const double megabytes = double(kSize) / 1e6;

  std::printf("\n%-44s %10s %10s\n", "CRC-32 over 64 MiB", "one call", "64 KiB");
  uint32_t tableCrc = 0;
  // The tables run first so that tableCrc holds their result when the carry-less path is checked
  // against it.
  for (bool instructions : {false, true}) {
    if (tev::SetCrc32InstructionsEnabled(instructions) != instructions) {
      std::printf("%-44s\n", "carry-less multiply absent");
      continue;
    }
    uint32_t whole = 0, pieces = 0;
    double wholeMs = BestMilliseconds(3, [&] {
      // Starts from all ones with no final inversion; both runs and both paths are compared on
      // this same raw value.
      whole = tev::UpdateCrc32(0xFFFFFFFFu, data.data(), uint32_t(kSize));
    });
    double piecesMs = BestMilliseconds(3, [&] {
      pieces = 0xFFFFFFFFu;
      for (size_t done = 0; done < kSize; done += kPiece) {
        pieces = tev::UpdateCrc32(pieces, &data[done], kPiece);
      }
    });
    std::printf("%-44s %10.0f %10.0f  MB/s%s\n", instructions ? "carry-less multiply" : "tables",
                megabytes / wholeMs * 1e3, megabytes / piecesMs * 1e3,
                whole == pieces && (!instructions || whole == tableCrc) ? "" : "  (results differ!)");
    tableCrc = whole;
  }
  tev::SetCrc32InstructionsEnabled(true);
}

}  // namespace

int main() {
  BenchDerivation();
  BenchDecryption();
  BenchCrc();
  // Clears the secrets left by the derivation runs before the process ends.
  tev::WipeCryptoSecrets();
  return 0;
}
