// Self-extractors: the stub program, optionally a messages area with its
// translated texts, then an archive whose comment is the script; the archive's later volumes are plain archives named after the
// executable.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pack/archive_writer.h"

namespace tev {

// The stub's search finds a marker starting at offset 7 to this one.
constexpr size_t kMaxSfxStubSize = 524272;

// Reads the stub and checks that an archive attached to it will be found:
// the stub must fit in the searched area and hold no marker of its own (nor
// a messages area's, which the stub would take for its translation).
bool LoadSfxStub(const std::string& path, std::vector<uint8_t>* stub, std::string* error);
// The same check, for a stub whose resources were rewritten.
bool CheckSfxStub(const std::vector<uint8_t>& stub, const std::string& path, std::string* error);

// Places a messages area (see pack/translation.h) after the stub that
// SetUpSfx put in front; false when the stub's searches would then miss the
// area or the archive.
bool AddMessagesArea(ArchiveWriterOptions& options, const std::vector<uint8_t>& area, std::string* error);

// Sets up `options` (whose archiveName is the executable) for a
// self-extractor: the stub in front, the script as the comment, and the
// volume naming that the stub follows from the executable's name
// (setup.exe, setup.t00, ...; or setup.part1.exe, setup.part2.tev, ...).
// Sets the header checksum of the finished self-extractor (its first
// volume) over the whole file, archive included. The stub's own checksum
// lies at `checksumOffset` (PeChecksumOffset).
bool StampSfxChecksum(const std::string& path, size_t checksumOffset, std::string* error);

void SetUpSfx(ArchiveWriterOptions& options, std::vector<uint8_t> stub, const std::string& script);

}  // namespace tev
