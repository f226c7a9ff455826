/*
 * Checks a self-extractor script line by line as the stub reads it, and collects findings that
 * each carry a line number and a message. ScriptChecker::Run walks the text with ReadScriptLine
 * and counts lines in line_. Lines inside an open Text or License block go to BlockLine; all other
 * lines go to CheckLine and then CheckCommand. For Setup, Presetup and Shortcut, names are looked
 * up in a set of archived names kept in LookupForm. OpenBlock, BlockLine and the end-of-script
 * checks share the block fields, and the findings are sorted by line before they are returned.
 */
#include "script_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "archive/script_reader.h"

namespace tev::tool {
namespace {

// Windows finds files without regard to case or the kind of slash.
std::string LookupForm(std::string name) {
  // Backslashes become slashes and ASCII capitals become lowercase, so names from the script and
  // from the archive compare equal; other bytes are kept.
  for (char& c : name) {
    if (c == '\\') c = '/';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (size_t doubled; (doubled = name.find("//")) != std::string::npos;) name.erase(doubled, 1);
  while (name.compare(0, 2, "./") == 0) name.erase(0, 2);
  return name;
}

// Names that only the user's machine can resolve are not looked for.
bool NamesOutsideArchive(const std::string& name) {
  // A '%' anywhere, an empty name, a leading slash or backslash, or a drive letter as in C: each
  // stand for a place outside the archive, so no lookup is made.
  return name.find('%') != std::string::npos || name.empty() || name[0] == '\\' || name[0] == '/' ||
         (name.size() > 1 && name[1] == ':');
}

// The file a Setup or Presetup command starts: up to the first unquoted
// space, quotes grouping, a leading quote dropped.
std::string ProgramOf(const std::string& command) {
  const size_t start = !command.empty() && command[0] == '"' ? 1 : 0;
  // The first quote or space decides the result: in "my app.exe" /s the quote at 0 pairs with the
  // one at 11 and gives my app.exe, and in setup.exe /q the space at 9 gives setup.exe. An
  // unclosed quote yields the rest of the command.
  for (size_t i = 0; i < command.size(); ++i) {
    if (command[i] == '"') {
      const size_t close = command.find('"', i + 1);
      return close == std::string::npos ? command.substr(start) : command.substr(start, close - start);
    }
    if (command[i] == ' ') return command.substr(start, i - start);
  }
  return command.substr(start);
}

// Levenshtein distance kept in one row: row[j] holds the cost of b's first j characters against
// a's first i, and diagonal carries the previous row's row[j-1]. For pth and path it is 1.
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// Returns the first command, in command number order, that lies within two edits of the name with
// case and slashes ignored; when none is that close it returns an empty string and the message has
// no hint.
std::string Suggestion(const std::string& name) {
  for (int command = 0; command < kCommandCount; ++command) {
    if (EditDistance(LookupForm(name), LookupForm(ScriptCommandName(command))) <= 2)
      return std::string(" (did you mean ") + ScriptCommandName(command) + "?)";
  }
  return "";
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

class ScriptChecker {
 public:
  // The script is kept by reference, so it must outlive the checker; archived names are put into
  // lookup form once, so each later check is one set lookup.
  ScriptChecker(const std::string& script, const std::vector<std::string>& archivedFiles) : script_(script) {
    for (const std::string& name : archivedFiles) archived_.insert(LookupForm(name));
  }

  std::vector<ScriptFinding> Run() {
    const char* text = script_.c_str();
    const char* position = text;
    std::vector<char> name(kScriptLineSize), argument(kScriptLineSize);
    while (position && *position) {
      ++line_;
      // The raw line up to the first CR or LF is measured here, because its first characters and
      // its length are checked apart from the name and argument that ReadScriptLine splits out.
      const size_t length = std::strcspn(position, "\r\n");
      const std::string raw(position, length);
      bool hasEquals = false;
      const char* next = ReadScriptLine(position, name.data(), argument.data(), &hasEquals);
      // A line longer than kScriptLineSize - 1 characters is reported and not checked any further.
      if (length >= kScriptLineSize) {
        Report("the line is longer than " + std::to_string(kScriptLineSize - 1) +
               " characters; the self-extractor ignores it");
      } else if (!BlockLine(raw, name.data())) {
        CheckLine(raw, name.data(), hasEquals);
      }
      position = next;
    }
    // Once the script ends with a block still open, these checks report a License with no text,
    // then either a '{' without its '}' or content never put in braces.
    if (blockOwner_ && !blockContent_ && blockKind_ == kLicense) Report(blockOwner_, "License has no text");
    if (blockOwner_ && blockOpened_)
      Report(blockOwner_, "the block opened with '{' is not closed with '}'; it runs to the end of the script");
    else if (blockOwner_ && blockContent_)
      Report(blockOwner_, "the block has no '{' ... '}' around it; it takes in the rest of the script");
    // c_str makes the loop stop at the first zero byte. If that byte starts a line, the loop never
    // counted that line, so it is line_ + 1; if it is mid-line, it belongs to line_, which was
    // already counted.
    const size_t zero = script_.find('\0');
    if (zero != std::string::npos) {
      const bool startsLine = zero == 0 || script_[zero - 1] == '\n' || script_[zero - 1] == '\r';
      Report(startsLine ? line_ + 1 : line_, "a zero byte ends the script here; the self-extractor reads nothing after it");
    }
    // Block findings name their opening line, which comes before the lines read after it; the
    // stable sort puts findings in line order while those of one line keep the order they were
    // made in.
    std::stable_sort(findings_.begin(), findings_.end(),
                     [](const ScriptFinding& a, const ScriptFinding& b) { return a.line < b.line; });
    return findings_;
  }

 private:
  void Report(const std::string& message) { Report(line_, message); }
  void Report(int line, const std::string& message) { findings_.push_back({line, message}); }

  bool InArchive(const std::string& name) const { return archived_.count(LookupForm(name)) > 0; }

  // Lines inside a Text or License block, as the stub's block reader takes
  // them; false when the line is not part of a block.
  bool BlockLine(const std::string& raw, const char* name) {
    if (!blockOwner_) return false;
    // A '}' in the first column closes the block, whatever follows it on the line.
    if (!raw.empty() && raw[0] == '}') {
      if (!blockContent_ && blockKind_ == kLicense) Report(blockOwner_, "License has no text");
      blockOwner_ = 0;
      return true;
    }
    // Only a '{' that comes before any content opens the braces; a later one is block text.
    if (!blockContent_ && !raw.empty() && raw[0] == '{') {
      blockOpened_ = true;
      return true;
    }
    blockContent_ = true;
    const int command = FindScriptCommand(name);
    if (command >= 0) {
      Report("'" + raw + "' inside the block of line " + std::to_string(blockOwner_) +
             " is also run as the command " + ScriptCommandName(command));
    }
    return true;
  }

  // Opens a block at the current line; a nonzero blockOwner_ is what marks a block as open, and
  // this works because line_ is already at least 1.
  void OpenBlock(int kind) {
    blockOwner_ = line_;
    blockKind_ = kind;
    blockOpened_ = false;
    blockContent_ = false;
  }

  void CheckLine(const std::string& raw, const char* name, bool hasEquals) {
    // The argument is everything after the first '=' of the raw line, untrimmed, and it is empty
    // when there is no '='.
    const std::string argument = hasEquals ? raw.substr(raw.find('=') + 1) : "";
    const int command = FindScriptCommand(name);
    if (command >= 0) return CheckCommand(command, hasEquals, argument);
    // The stub skips every line that is not a command; ';' marks the ones meant so.
    if (Trimmed(raw).empty() || raw[0] == ';') return;
    // Reached only when no block is open, so this '{' follows neither a bare Text nor a License.
    if (raw[0] == '{') return Report("'{' opens no block (only Text without '=' and License take one)");
    if (raw[0] == '}') return Report("'}' closes no block");
    // The name is looked up again without blanks around it; a match means only the spacing kept
    // the stub from seeing the command.
    const std::string trimmedName = Trimmed(name);
    const int spaced = FindScriptCommand(trimmedName.c_str());
    if (spaced >= 0) {
      return Report(std::string("spaces around the command name ") + ScriptCommandName(spaced) +
                    "; the self-extractor ignores this line");
    }
    // Without '=', a name with blanks inside it is taken as stray text, not as a misspelled
    // command.
    if (!hasEquals && trimmedName.find_first_of(" \t") != std::string::npos)
      return Report("not a command (NAME=VALUE); the self-extractor ignores this line");
    Report("unknown command '" + trimmedName + "'" + Suggestion(trimmedName) +
           "; the self-extractor ignores this line");
  }

  void CheckCommand(int command, bool hasEquals, const std::string& argument) {
    const std::string named = ScriptCommandName(command);
    switch (command) {
      case kText:
        if (!hasEquals) OpenBlock(kText);
        break;
      case kLicense:
        OpenBlock(kLicense);
        break;
      case kDelete:
      case kPath:
      case kSetup:
      case kPresetup:
      case kShortcut:
        // These five commands need a non-empty value, and an empty one ends their checks here.
        if (argument.empty()) return Report(named + " needs a value (" + named + "=...)");
        if (command == kSetup || command == kPresetup) CheckProgram(named, argument);
        if (command == kShortcut) CheckShortcut(argument);
        break;
      case kSilent:
        // Any value other than a single digit 0 to 2 is reported, while an empty value is not. The
        // first character is taken if it is a digit, else 2: Silent=12 is taken as 1 and Silent=x
        // as 2.
        if (argument.size() > 1 || (argument.size() == 1 && (argument[0] < '0' || argument[0] > '2'))) {
          const char first = argument[0];
          const std::string taken = first >= '0' && first <= '9' ? std::string(1, first) : "2";
          Report("Silent=" + argument + " is out of range (0, 1 or 2); the self-extractor takes it as " + taken);
        }
        break;
      case kOverwrite:
        // Overwrite=10 is taken as 1; Overwrite=3 and Overwrite=x are reported as ignored.
        if (argument.size() > 1 || (argument.size() == 1 && (argument[0] < '0' || argument[0] > '2'))) {
          const char first = argument[0];
          Report("Overwrite=" + argument + " is out of range (0 ask, 1 replace, 2 skip); the self-extractor " +
                 (first >= '0' && first <= '2' ? "takes it as " + std::string(1, first) : "ignores it"));
        }
        break;
      default:
        break;
    }
  }

  void CheckProgram(const std::string& named, const std::string& argument) {
    const std::string program = ProgramOf(argument);
    // A program is found either by its own name or with .exe added, so Setup=install finds
    // install.exe.
    if (NamesOutsideArchive(program) || InArchive(program) || InArchive(program + ".exe")) return;
    Report(named + " program '" + program + "' is not in the archive");
  }

  void CheckShortcut(const std::string& argument) {
    std::vector<char> kind(kScriptLineSize), target(kScriptLineSize);
    SplitArgument(SplitArgument(argument.c_str(), kind.data()), target.data());
    // strchr also matches the terminating zero, so an empty kind needs the second test to be
    // reported.
    if (!std::strchr("DdPpSsTt", kind[0]) || kind[0] == 0)
      Report(std::string("Shortcut kind '") + kind.data() + "' is not D, P, S or T; the desktop is used");
    std::string file = target.data();
    if (file.empty()) return Report("Shortcut names no target");
    if (file[0] == '"') {
      file = ProgramOf(file);
    } else if (!InArchive(file)) {
      // The target is the longest start of the text that names a file.
      for (size_t i = file.size(); i-- > 0;) {
        // Cutting at a space or slash: for app.exe -min, the cut at the space finds app.exe and
        // the check ends with no finding.
        if ((file[i] == ' ' || file[i] == '/') && InArchive(file.substr(0, i))) return;
      }
    }
    // A quoted target is checked by its quoted part alone.
    if (NamesOutsideArchive(file) || InArchive(file)) return;
    Report("Shortcut target '" + file + "' is not in the archive");
  }

  const std::string& script_;
  std::set<std::string> archived_;
  std::vector<ScriptFinding> findings_;
  int line_ = 0;
  int blockOwner_ = 0;  // the line of the open block's command, 0 outside blocks
  int blockKind_ = 0;
  // Set when a '{' came before any block content.
  bool blockOpened_ = false;
  // Set by the first block line that is not an opening '{'; a License block that closes or ends
  // without it is reported as having no text.
  bool blockContent_ = false;
};

}  // namespace

std::vector<ScriptFinding> CheckScript(const std::string& script, const std::vector<std::string>& archivedFiles) {
  return ScriptChecker(script, archivedFiles).Run();
}

bool ReportScriptFindings(const std::string& source, const std::vector<ScriptFinding>& findings, bool strict) {
  for (const ScriptFinding& finding : findings) {
    // Script text quoted in a message must not steer the terminal.
    std::string message = finding.message;
    for (char& c : message) {
      // Bytes below 0x20 and DEL become '?'; bytes from 0x80 up pass through unchanged.
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    std::fprintf(stderr, "%s:%d: %s: %s\n", source.c_str(), finding.line, strict ? "error" : "warning",
                 message.c_str());
  }
  // Findings make the script fail only in strict mode; otherwise they are warnings and the script
  // may still be used.
  return findings.empty() || !strict;
}

}  // namespace tev::tool
