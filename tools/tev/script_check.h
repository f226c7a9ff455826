// Checks a self-extractor's script before it ships: it is read with the
// stub's own reader, line by line as the stub reads it, and every line the
// stub would ignore, misread or fail on is reported with its number.
#pragma once
#include <string>
#include <vector>

namespace tev::tool {

struct ScriptFinding {
  int line = 0;  // 1-based, counted as the stub counts lines
  std::string message;
};

// `archivedFiles` are the names of the files in the archive ('/' or '\'
// between folders), against which programs and shortcut targets are checked.
std::vector<ScriptFinding> CheckScript(const std::string& script, const std::vector<std::string>& archivedFiles);

// Prints the findings on stderr as "SOURCE:LINE: warning: ..." (or "error"
// when `strict`); true when the script may be used as it is.
bool ReportScriptFindings(const std::string& source, const std::vector<ScriptFinding>& findings, bool strict);

}  // namespace tev::tool
