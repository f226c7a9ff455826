// Command-line pieces shared by the tool's commands.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tev::tool {

// Options shared by every command; each command accepts the ones it uses.
struct CommonOptions {
  std::string password;  // -p, else TEV_PASSWORD
  bool passwordGiven = false;
  bool assumeYes = false;  // -y
};

// The error of a command line: printed with the command's name, exit code 2.
int UsageError(const char* command, const std::string& message);

// "1000", "64k", "10M", "2G" (powers of 1024); false when not a size.
bool ParseSize(const std::string& text, uint64_t* size);

// Takes -p PASSWORD / -pPASSWORD and -y from argv[i]; true when it was one of them.
bool TakeCommonOption(const std::vector<std::string>& args, size_t* i, CommonOptions* options);
// The password from -p, TEV_PASSWORD or (on a terminal) a prompt; `confirm`
// asks twice. False with a message on stderr when none can be had.
bool ObtainPassword(CommonOptions* options, const std::string& purpose, bool confirm);

}  // namespace tev::tool
