#include "options.h"

#include <cstdio>
#include <cstdlib>

#include "terminal.h"

namespace tev::tool {

int UsageError(const char* command, const std::string& message) {
  std::fprintf(stderr, "tev %s: %s (see tev %s --help)\n", command, message.c_str(), command);
  return 2;
}

bool ParseSize(const std::string& text, uint64_t* size) {
  size_t used = 0;
  uint64_t value = 0;
  while (used < text.size() && text[used] >= '0' && text[used] <= '9') {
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
  if (arg == "-p" && *i + 1 < args.size()) {
    options->password = args[++*i];
    options->passwordGiven = true;
    return true;
  }
  if (arg.size() > 2 && arg.compare(0, 2, "-p") == 0) {
    options->password = arg.substr(2);
    options->passwordGiven = true;
    return true;
  }
  return false;
}

bool ObtainPassword(CommonOptions* options, const std::string& purpose, bool confirm) {
  if (!options->passwordGiven) {
    if (const char* fromEnvironment = std::getenv("TEV_PASSWORD")) {
      options->password = fromEnvironment;
      options->passwordGiven = true;
    }
  }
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
  if (options->password.empty() || options->password.size() > 127) {
    std::fprintf(stderr, "tev: the password must have 1 to 127 bytes\n");
    return false;
  }
  return true;
}

}  // namespace tev::tool
