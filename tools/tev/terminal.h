// What the tool's commands share about the terminal: whether one is there,
// the progress bar, the password question and the answers of -y.
#pragma once
#include <cstdint>
#include <string>

namespace tev::tool {

struct TerminalSettings {
  bool assumeYes = false;  // -y: every question is answered yes
  bool interactive = false;  // stdin and stderr are terminals
  bool showProgress = false;  // stderr is a terminal
};

TerminalSettings& Terminal();
void InitTerminal(bool assumeYes);

// Redraws the bar on stderr (only on a terminal); done == total ends the line.
void DrawProgress(uint64_t done, uint64_t total);
void EndProgress();

// Reads a line from the terminal without echo; false without a terminal or at end of input.
bool ReadSecretLine(const std::string& prompt, std::string* line);
// A yes/no question on the terminal; -y answers yes, no terminal answers no.
bool AskYesNo(const std::string& question);

}  // namespace tev::tool
