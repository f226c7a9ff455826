// The tool's commands; each takes the arguments after its name and returns
// the exit code.
#pragma once
#include <string>
#include <vector>

namespace tev::tool {

int CreateArchive(const std::vector<std::string>& args);  // tev a
int CreateSfx(const std::vector<std::string>& args);      // tev sfx

}  // namespace tev::tool
