/*
 * Shared argument and password handling for the commands, plus the setup and teardown of the
 * reading commands. A reading command calls PrepareReading to check that the archive opens and to
 * move the password into ExtractOptions, then OpenForReading for each reader it uses. It ends with
 * FinishReading, which wipes the password copies, and ReadingExitCode, which turns the shared
 * ErrorState into its exit code. Passwords come from -p first, then TEV_PASSWORD, then a terminal
 * prompt in ObtainPassword.
 */
#include "options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "report/error_state.h"
#include "report/report.h"
#include "report/run_state.h"
#include "archive/archive_comment.h"
#include "base/memory.h"
#include "base/strings.h"
#include "extract/extractor.h"
#include "terminal.h"
#include "ui/messages.h"

namespace tev::tool {

int UsageError(const char* command, const std::string& message) {
  std::fprintf(stderr, "tev %s: %s (see tev %s --help)\n", command, message.c_str(), command);
  return 2;
}

bool ReadWholeFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "tev: %s: cannot open: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Takes leading digits, then at most one suffix letter; "64k" gives 64 << 10 = 65536, while
// "1.5M", "k" and "0" are refused because a size must be positive.
bool ParseSize(const std::string& text, uint64_t* size) {
  size_t used = 0;
  uint64_t value = 0;
  while (used < text.size() && text[used] >= '0' && text[used] <= '9') {
    // Before each step, a value of at most (UINT64_MAX - 9) / 10 guarantees that value * 10 + 9
    // still fits.
    if (value > (UINT64_MAX - 9) / 10) return false;
    value = value * 10 + static_cast<uint64_t>(text[used++] - '0');
  }
  if (used == 0) return false;
  const std::string suffix = text.substr(used);
  int shift = 0;
  if (suffix == "k" || suffix == "K") shift = 10;
  else if (suffix == "m" || suffix == "M") shift = 20;
  else if (suffix == "g" || suffix == "G") shift = 30;
  else if (!suffix.empty()) return false;
  // Checks that the shift loses no bits, e.g. a "G" value must be at most UINT64_MAX >> 30.
  if (value > (UINT64_MAX >> shift)) return false;
  *size = value << shift;
  return *size > 0;
}

bool TakeCommonOption(const std::vector<std::string>& args, size_t* i, CommonOptions* options) {
  const std::string& arg = args[*i];
  if (arg == "-y") {
    options->assumeYes = true;
    return true;
  }
  // A bare "-p" as the last argument is not taken, so the command reports it as an unknown option.
  if (arg == "-p" && *i + 1 < args.size()) {
    options->password = args[++*i];
    options->passwordGiven = true;
    return true;
  }
  // The joined form "-pSECRET"; size > 2 keeps a bare "-p" out.
  if (arg.size() > 2 && arg.compare(0, 2, "-p") == 0) {
    options->password = arg.substr(2);
    options->passwordGiven = true;
    return true;
  }
  return false;
}

void TakeEnvironmentPassword(CommonOptions* options) {
  if (options->passwordGiven) return;
  // An empty variable counts as unset, as is usual for such variables.
  const char* fromEnvironment = std::getenv("TEV_PASSWORD");
  if (fromEnvironment && *fromEnvironment) {
    options->password = fromEnvironment;
    options->passwordGiven = true;
  }
}

// The environment is tried first; a prompt is used only on a terminal, and with `confirm` a second
// line must match the first.
bool ObtainPassword(CommonOptions* options, const std::string& purpose, bool confirm) {
  TakeEnvironmentPassword(options);
  if (!options->passwordGiven) {
    if (!Terminal().interactive) {
      std::fprintf(stderr, "tev: %s needs a password: give -p PASSWORD or set TEV_PASSWORD\n",
                   purpose.c_str());
      return false;
    }
    std::string again;
    if (!ReadSecretLine("Password for " + purpose + ": ", &options->password) ||
        (confirm && !ReadSecretLine("Password again: ", &again))) {
      std::fprintf(stderr, "tev: no password given\n");
      return false;
    }
    if (confirm && again != options->password) {
      std::fprintf(stderr, "tev: the two passwords differ\n");
      return false;
    }
    options->passwordGiven = true;
  }
  // The 1 to 127 byte limit also applies to passwords from -p and the environment.
  if (options->password.empty() || options->password.size() > 127) {
    std::fprintf(stderr, "tev: the password must have 1 to 127 bytes\n");
    return false;
  }
  return true;
}

bool PrepareReading(const std::string& archive, CommonOptions* common, ExtractOptions* extract) {
  if (archive.size() >= kNameBufferSize) {
    std::fprintf(stderr, "tev: %s: the name is too long\n", archive.c_str());
    ErrorState::SetErrorCode(ExitCode::kOpenError);
    return false;
  }
  // The reader's own message has no cause; the system's reason is more use here.
  if (std::FILE* probe = std::fopen(archive.c_str(), "rb")) {
    std::fclose(probe);
  } else {
    std::fprintf(stderr, "tev: %s: cannot open: %s\n", archive.c_str(), std::strerror(errno));
    ErrorState::SetErrorCode(ExitCode::kOpenError);
    return false;
  }
  extract->archiveNames.AddString(archive.c_str());
  // The mask "*" selects every file in the archive.
  extract->fileMasks.AddString("*");
  TakeEnvironmentPassword(common);
  if (!common->passwordGiven) return true;
  // The limit keeps room for the terminator in `extract->password`, so at most kPasswordSize - 1
  // bytes are accepted.
  if (common->password.empty() || common->password.size() >= static_cast<size_t>(kPasswordSize)) {
    std::fprintf(stderr, "tev: the password must have 1 to %d bytes\n", kPasswordSize - 1);
    ErrorState::SetErrorCode(ExitCode::kFatalError);
    return false;
  }
  CopyTruncated(extract->password, common->password.c_str(), sizeof extract->password);
  return true;
}

void FinishReading(CommonOptions* common, ExtractOptions* extract) {
  // Wipes the string's buffer in place before it is freed; ForgetPassword then clears the password
  // remembered from a prompt.
  if (!common->password.empty()) SecureWipe(&common->password[0], common->password.size());
  SecureWipe(extract->password, sizeof extract->password);
  ForgetPassword();
}

int ReadingExitCode() {
  // No error code while the run is no longer running means the user stopped it, which becomes
  // kUserBreak.
  if (ErrorState::Code() == 0 && !IsRunning()) ErrorState::SetErrorCode(ExitCode::kUserBreak);
  return ErrorState::Code();
}

bool OpenForReading(ArchiveReader& archive, const std::string& name) {
  if (!archive.OpenReporting(name.c_str(), nullptr)) {
    ErrorState::SetErrorCode(ExitCode::kOpenError);
    return false;
  }
  // A wrong header password closes the archive after saying so.
  if (archive.RecogniseArchive(true)) return archive.IsOpen();
  std::fprintf(stderr, "tev: %s: %s\n", name.c_str(), LoadMessage(kMsgUnknownFormat));
  ErrorState::SetErrorCode(ExitCode::kWarning);
  return false;
}

void CheckComment(const std::string& name, ExtractOptions* extract) {
  ArchiveReader archive(extract);
  DynArray<uint8_t> comment;
  // The code from before the read tells whether a CRC error came from this comment or from
  // earlier.
  const int codeBefore = ErrorState::Code();
  // Returns early when the archive does not open, has no comment, or the comment reads without
  // failure.
  if (!OpenForReading(archive, name) || !archive.hasComment || GetArchiveComment(archive, comment)) return;
  // Unreadable for want of a decoder or a password is no damage; a failed checksum is.
  const int crcError = static_cast<int>(ExitCode::kCrcError);
  if (ErrorState::Code() == crcError && codeBefore != crcError)
    LogErrorLine("%s: the archive comment is corrupt", name.c_str());
}

}  // namespace tev::tool
