// The tool's commands; each takes the arguments after its name and returns
// the exit code.
#pragma once
#include <string>
#include <vector>

namespace tev::tool {

int CreateArchive(const std::vector<std::string>& args);  // tev a
int CreateSfx(const std::vector<std::string>& args);      // tev sfx
int ListArchive(const std::vector<std::string>& args);    // tev l
int TestArchive(const std::vector<std::string>& args);    // tev t
int ExtractArchive(const std::vector<std::string>& args); // tev x
int PrintComment(const std::vector<std::string>& args);   // tev c
int PrintTranslationTemplate(const std::vector<std::string>& args);  // tev lang

}  // namespace tev::tool
