/*
 * Opens the archive attached to the program at `programPath` for the start dialog's two needs:
 * copying its comment into a zero-terminated heap buffer kept in g_settings, and extracting every
 * entry through a single "*" mask. Both routines first build the CRC-32 table and reset the error
 * state before they touch the archive.
 */
#include "app/archive_run.h"

#include "report/error_state.h"
#include "report/report.h"
#include "report/run_state.h"
#include "archive/archive_comment.h"
#include "archive/archive_reader.h"
#include "base/memory.h"
#include "crypt/crc32.h"
#include "crypt/registered_secret.h"
#include "extract/extractor.h"

namespace tev {

void ReadScript(const char* programPath) {
  BuildCrc32Table();
  ErrorState::Reset();
  ArchiveReader archive;
  if (!archive.OpenArchiveReporting(programPath, nullptr)) return;
  DynArray<uint8_t> comment;
  if (!GetArchiveComment(archive, comment)) return;
  size_t size = comment.Count();
  // One byte more than the comment for the terminator, so even an empty comment gets a buffer that
  // holds just the zero.
  char* text = static_cast<char*>(MemAlloc(size + 1));
  if (!text) ReportMemoryError();
  MemCopy(text, comment.Data(), size);
  text[size] = 0;
  g_settings.commentText = text;
  g_settings.commentSize = size;
}

void StartExtraction(const char* programPath) {
  BuildCrc32Table();
  ErrorState::Reset();
  ExtractOptions options;
  options.fileMasks.AddString("*");
  options.archiveNames.AddString(programPath);
  Extractor extractor;
  // A fatal end runs no destructor: both copies of the password are wiped then too.
  RegisteredSecret optionsPassword(options.password, sizeof options.password);
  // Registered right after the options' copy, so both arrays are registered before ExtractAll can
  // end the process.
  RegisteredSecret extractorPassword(extractor.password, sizeof extractor.password);
  extractor.ExtractAll(options);
}

}  // namespace tev
