// Command-line pieces shared by the tool's commands.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tev {
class ArchiveReader;
struct ExtractOptions;
}

namespace tev::tool {

// Options shared by every command; each command accepts the ones it uses.
struct CommonOptions {
  std::string password;  // -p, else TEV_PASSWORD
  bool passwordGiven = false;
  bool assumeYes = false;  // -y
};

// The error of a command line: printed with the command's name, exit code 2.
int UsageError(const char* command, const std::string& message);

// A whole file into `text`; false with a message on stderr.
bool ReadWholeFile(const std::string& path, std::string* text);

// "1000", "64k", "10M", "2G" (powers of 1024); false when not a size.
bool ParseSize(const std::string& text, uint64_t* size);

// Takes -p PASSWORD / -pPASSWORD and -y from argv[i]; true when it was one of them.
bool TakeCommonOption(const std::vector<std::string>& args, size_t* i, CommonOptions* options);
// TEV_PASSWORD when -p gave none.
void TakeEnvironmentPassword(CommonOptions* options);
// The password from -p, TEV_PASSWORD or (on a terminal) a prompt; `confirm`
// asks twice. False with a message on stderr when none can be had.
bool ObtainPassword(CommonOptions* options, const std::string& purpose, bool confirm);

// The reading commands: the archive and the password (-p, else TEV_PASSWORD,
// else asked when needed) into `extract`. False with a message when the
// archive cannot be opened (exit code 6) or the password is unusable (2).
bool PrepareReading(const std::string& archive, CommonOptions* common, ExtractOptions* extract);
// Wipes every copy of the password the command holds.
void FinishReading(CommonOptions* common, ExtractOptions* extract);
// The exit code of a reading command: a run stopped by the user without an
// earlier code ends with 255.
int ReadingExitCode();

// Opens and recognises the archive, reporting why not (exit code 6 or 1); a
// damaged archive block is reported and read on.
bool OpenForReading(ArchiveReader& archive, const std::string& name);
// Reads the comment to check it; a comment that fails its checksum is
// reported (exit code 3).
void CheckComment(const std::string& name, ExtractOptions* extract);

}  // namespace tev::tool
