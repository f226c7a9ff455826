// What the tool's commands share about the terminal: whether one is there,
// the progress bar, the questions and the answers of -y.
#pragma once
#include <cstdint>
#include <string>

namespace tev::tool {

struct TerminalSettings {
  bool assumeYes = false;    // -y: every yes/no question is answered yes
  bool interactive = false;  // stdin and stderr are terminals
  bool showProgress = false;  // stderr is a terminal
  bool showNotices = false;   // per-file lines on stdout: only when it is a terminal
};

TerminalSettings& Terminal();
void InitTerminal(bool assumeYes);

// Redraws the bar on stderr (only on a terminal, and only once the work has
// taken a moment); done == total ends the line.
void DrawProgress(uint64_t done, uint64_t total);
void EndProgress();
// The entry being worked on, shown after the bar.
void SetProgressItem(const std::string& name);

// Reads a line from the terminal without echo; false without a terminal or at end of input.
bool ReadSecretLine(const std::string& prompt, std::string* line);
// Reads an answer typed on the terminal; false without a terminal or at end of input.
bool ReadAnswer(const std::string& prompt, std::string* line);
// A yes/no question on the terminal; -y answers yes, no terminal answers no.
bool AskYesNo(const std::string& question);

// A name as shown here: folders split by slashes (this system's names take
// backslashes as slashes too), and no control characters, which in names
// from an archive could steer the terminal.
std::string Printable(const char* text);

// The password typed at the first prompt of the run is remembered for the
// rest of it; this wipes it.
void ForgetPassword();

}  // namespace tev::tool
