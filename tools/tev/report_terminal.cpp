// The tool's binding of the report operations, and its terminal: coloured
// error lines, a progress bar and questions when a person is there, quiet
// defaults when not.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>

#include "app/report.h"
#include "app/run_state.h"
#include "base/memory.h"
#include "terminal.h"

namespace tev {
namespace tool {

namespace {
constexpr int kBarWidth = 40;
bool g_barShown = false;
int g_lastPercent = -1;
}  // namespace

TerminalSettings& Terminal() {
  static TerminalSettings settings;
  return settings;
}

void InitTerminal(bool assumeYes) {
  TerminalSettings& terminal = Terminal();
  terminal.assumeYes = assumeYes;
  terminal.showProgress = isatty(STDERR_FILENO) != 0;
  terminal.interactive = terminal.showProgress && isatty(STDIN_FILENO) != 0;
}

void DrawProgress(uint64_t done, uint64_t total) {
  if (!Terminal().showProgress || total == 0) return;
  const int percent = static_cast<int>(done >= total ? 100 : done * 100 / total);
  if (percent == g_lastPercent) return;
  g_lastPercent = percent;
  const int filled = percent * kBarWidth / 100;
  std::fprintf(stderr, "\r[%.*s%*s] %3d%%", filled, "########################################",
               kBarWidth - filled, "", percent);
  std::fflush(stderr);
  g_barShown = true;
}

void EndProgress() {
  if (g_barShown) std::fputs("\r\033[K", stderr);
  g_barShown = false;
  g_lastPercent = -1;
}

bool ReadSecretLine(const std::string& prompt, std::string* line) {
  if (!Terminal().interactive) return false;
  EndProgress();
  std::fputs(prompt.c_str(), stderr);
  std::fflush(stderr);
  termios saved{};
  const bool canHide = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (canHide) {
    termios hidden = saved;
    hidden.c_lflag &= static_cast<tcflag_t>(~ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden);
  }
  const bool got = static_cast<bool>(std::getline(std::cin, *line));
  if (canHide) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  std::fputs("\n", stderr);
  return got;
}

bool AskYesNo(const std::string& question) {
  if (Terminal().assumeYes) return true;
  if (!Terminal().interactive) return false;
  EndProgress();
  std::fprintf(stderr, "%s [y/N] ", question.c_str());
  std::string answer;
  if (!std::getline(std::cin, answer)) return false;
  return answer == "y" || answer == "Y" || answer == "yes";
}

}  // namespace tool

void AppendLogLine(const char* text, bool isError) {
  tool::EndProgress();
  if (isError) {
    const bool tty = isatty(STDERR_FILENO) != 0;
    std::fprintf(stderr, tty ? "\033[1;31m%s\033[0m\n" : "%s\n", text);
  } else {
    std::printf("%s\n", text);
    std::fflush(stdout);
  }
}

void ShowProgress(uint64_t total, uint64_t done) { tool::DrawProgress(done, total); }

void PumpOneMessage() {}

void WaitAfterFatalError() {
  tool::EndProgress();
  std::fflush(stdout);
  std::fflush(stderr);
}

bool AskRetryWrite(const char*) { return false; }

bool AskPassword(int, const char* name, char* password, int passwordSize) {
  std::string line;
  password[0] = 0;
  if (!tool::ReadSecretLine(std::string("Password for ") + name + ": ", &line)) return false;
  std::snprintf(password, static_cast<size_t>(passwordSize), "%s", line.c_str());
  SecureWipe(&line[0], line.size());
  return true;
}

bool AskNextVolume(char*) { return false; }

void AskOverwrite(char* answer, char*, uint64_t, uint32_t) { *answer = 'N'; }

bool AskRename(char*) { return false; }

}  // namespace tev
