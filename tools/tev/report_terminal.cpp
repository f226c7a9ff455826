// The tool's binding of the report operations, and its terminal: coloured
// error lines, a progress bar and questions when a person is there, quiet
// defaults when not.
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>

#include "report/report.h"
#include "report/run_state.h"
#include "base/dir_scanner.h"
#include "base/memory.h"
#include "base/strings.h"
#include "base/time_record.h"
#include "crypt/key_derivation.h"
#include "terminal.h"

namespace tev {
namespace tool {

namespace {
// Matches the 40 '#' characters of the literal in DrawProgress, which %.*s cuts to the filled
// part.
constexpr int kBarWidth = 40;
// Short work shows no bar at all: it would only flicker.
constexpr auto kProgressDelay = std::chrono::milliseconds(800);
// Together with g_lastPercent, this is reset by EndProgress, so the next bar starts fresh.
bool g_barShown = false;
int g_lastPercent = -1;
std::chrono::steady_clock::time_point g_startTime;
// An empty first byte means nothing is remembered, so AskPassword prompts.
char g_rememberedPassword[kPasswordSize];  // zero-initialised, wiped by ForgetPassword

}  // namespace

// Replaces control characters with '?' and backslashes with '/', e.g. "a\tb\\c" is shown as
// "a?b/c".
std::string Printable(const char* text) {
  std::string shown(text);
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    if (c == '\\') c = '/';
  }
  return shown;
}

namespace {

// A stop is requested only while a run is in progress; otherwise the state is left as it is.
void RequestStop() {
  if (IsRunning()) g_runState.stopState = StopState::kStopRequested;
}

// Describes the file on disk for the overwrite question, showing it with '/' separators as
// Printable does.
std::string DescribeExisting(const char* name) {
  std::string path(name);
  for (char& c : path)
    if (c == '\\') c = '/';
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return "no longer there";
  char when[32] = "";
  std::tm local{};
  localtime_r(&info.st_mtime, &local);
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local);
  if (S_ISDIR(info.st_mode)) return std::string("a folder, modified ") + when;
  return std::to_string(static_cast<long long>(info.st_size)) + " bytes, modified " + when;
}

std::string DescribeArchived(uint64_t size, uint32_t dosTime) {
  TimeRecord time{};
  TimeFromDos(time, dosTime);
  char when[32];
  std::snprintf(when, sizeof when, "%04u-%02u-%02u %02u:%02u", time.year, time.month, time.day, time.hour,
                time.minute);
  return std::to_string(size) + " bytes, modified " + when;
}
}  // namespace

TerminalSettings& Terminal() {
  static TerminalSettings settings;
  return settings;
}

// The bar needs stderr on a terminal, questions also need stdin, and notices need stdout; the
// clock for the progress delay starts here.
void InitTerminal(bool assumeYes) {
  TerminalSettings& terminal = Terminal();
  terminal.assumeYes = assumeYes;
  terminal.showProgress = isatty(STDERR_FILENO) != 0;
  terminal.interactive = terminal.showProgress && isatty(STDIN_FILENO) != 0;
  terminal.showNotices = isatty(STDOUT_FILENO) != 0;
  g_startTime = std::chrono::steady_clock::now();
}

void DrawProgress(uint64_t done, uint64_t total) {
  if (!Terminal().showProgress || total == 0) return;
  // Nothing is drawn until the delay has passed, unless a bar is already on screen.
  if (!g_barShown && std::chrono::steady_clock::now() - g_startTime < kProgressDelay) return;
  // Redraws only when the percentage changes, e.g. done 30 of total 200 gives 15%, which fills 6
  // of 40 cells.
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
  // Carriage return plus erase-to-end-of-line removes the bar so the next text starts on a clean
  // line.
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
  // When the terminal settings cannot be read, the line is read with echo on.
  const bool canHide = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (canHide) {
    termios hidden = saved;
    hidden.c_lflag &= static_cast<tcflag_t>(~ECHO);
    // TCSAFLUSH also discards any input typed before the prompt.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden);
  }
  line->reserve(kPasswordSize * 2);  // no reallocation leaves copies behind
  const bool got = static_cast<bool>(std::getline(std::cin, *line));
  if (canHide) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  // Ends the line, since the newline typed by the user was not echoed.
  std::fputs("\n", stderr);
  return got;
}

bool ReadAnswer(const std::string& prompt, std::string* line) {
  if (!Terminal().interactive) return false;
  EndProgress();
  std::fputs(prompt.c_str(), stderr);
  std::fflush(stderr);
  return static_cast<bool>(std::getline(std::cin, *line));
}

bool AskYesNo(const std::string& question) {
  // With -y the answer is yes without asking; with no terminal it is no.
  if (Terminal().assumeYes) return true;
  std::string answer;
  if (!ReadAnswer(question + " [y/N] ", &answer)) return false;
  return answer == "y" || answer == "Y" || answer == "yes";
}

void ForgetPassword() { SecureWipe(g_rememberedPassword, sizeof g_rememberedPassword); }

}  // namespace tool

void AppendLogLine(const char* text, bool isError) {
  tool::EndProgress();
  const std::string shown = tool::Printable(text);
  if (isError) {
    // Error lines always go to stderr, in bold red when it is a terminal; other lines appear only
    // when stdout is a terminal.
    const bool tty = isatty(STDERR_FILENO) != 0;
    std::fprintf(stderr, tty ? "\033[1;31m%s\033[0m\n" : "%s\n", shown.c_str());
  } else if (tool::Terminal().showNotices) {
    std::printf("%s\n", shown.c_str());
    std::fflush(stdout);
  }
}

// The report layer passes total first; DrawProgress takes done first.
void ShowProgress(uint64_t total, uint64_t done) { tool::DrawProgress(done, total); }

void PumpOneMessage() {}

void FlushLog() {}

void WaitAfterFatalError() {
  tool::EndProgress();
  tool::ForgetPassword();
  std::fflush(stdout);
  std::fflush(stderr);
}

// Not subject to -y: retrying a full disk for ever helps nobody.
bool AskRetryWrite(const char* fileName) {
  std::string answer;
  const std::string question =
      "Write error in the file " + tool::Printable(fileName) + ". Probably the disk is full. Retry? [y/N] ";
  return tool::ReadAnswer(question, &answer) && (answer == "y" || answer == "Y");
}

// Asked once per run: the answer serves every later encrypted file and header.
// An empty answer is no password (asked again next time); end of input cancels.
bool AskPassword(int purpose, const char* name, char* password, int passwordSize) {
  // The output starts empty, so a false return never leaves a stale password in it.
  password[0] = 0;
  if (tool::g_rememberedPassword[0] == 0) {
    const std::string what = tool::Printable(name);
    if (!tool::Terminal().interactive) {
      std::fprintf(stderr, "tev: %s %s encrypted: give the password with -p PASSWORD or TEV_PASSWORD\n",
                   what.c_str(), purpose == 2 ? "has its headers" : "is");
      tool::RequestStop();
      return false;
    }
    std::string line;
    if (!tool::ReadSecretLine("Password for " + what + ": ", &line)) {
      tool::RequestStop();
      return false;
    }
    CopyTruncated(tool::g_rememberedPassword, line.c_str(), sizeof tool::g_rememberedPassword);
    // Wipes the whole capacity, which ReadSecretLine reserved up front, so no copy of the typed
    // line is left.
    SecureWipe(&line[0], line.capacity());
  }
  CopyTruncated(password, tool::g_rememberedPassword, static_cast<size_t>(passwordSize));
  // An empty answer leaves the remembered password empty, so the next call prompts again.
  return password[0] != 0;
}

// Without a terminal there is nobody to fetch the volume: the switch fails.
bool AskNextVolume(char* volumeName) {
  std::fprintf(stderr, "tev: the next volume %s is missing\n", tool::Printable(volumeName).c_str());
  std::string answer;
  if (!tool::ReadAnswer("Path of the volume (Enter tries the same name again, Ctrl-D stops): ", &answer))
    return false;
  // An empty answer keeps the same name, and true makes the caller try it again.
  if (!answer.empty()) CopyTruncated(volumeName, answer.c_str(), kTextBufferSize);
  return true;
}

bool AskRename(char* fileName) {
  std::string answer;
  if (!tool::ReadAnswer("New name for " + tool::Printable(fileName) + " (empty keeps it): ", &answer) ||
      answer.empty())
    return false;
  CopyTruncated(fileName, answer.c_str(), kTextBufferSize);
  return true;
}

// The remembered "all" answers first; without a terminal an existing file is kept.
void AskOverwrite(char* answer, char* fileName, uint64_t newSize, uint32_t newDosTime) {
  const std::string shown = tool::Printable(fileName);
  // Repeats the question after an unrecognised reply or a declined rename.
  for (;;) {
    char letter = 0;
    if (g_settings.overwriteAll) {
      letter = 'Y';
    } else if (g_settings.skipAll || !tool::Terminal().interactive) {
      if (!g_settings.skipAll)
        std::fprintf(stderr, "tev: %s exists; kept (-o+ overwrites)\n", shown.c_str());
      *answer = 'N';
      return;
    } else {
      std::fprintf(stderr, "%s exists (%s).\nReplace it with the archived file (%s)?\n", shown.c_str(),
                   tool::DescribeExisting(fileName).c_str(), tool::DescribeArchived(newSize, newDosTime).c_str());
      std::string reply;
      // End of input counts as cancel.
      if (!tool::ReadAnswer("[y]es, [n]o, [a]ll, n[e]ver, [r]ename, [c]ancel: ", &reply)) reply = "c";
      // OR with 0x20 lowercases a single letter, so "Y" and "y" are the same; longer replies
      // become 0 and ask again.
      letter = reply.size() == 1 ? static_cast<char>(reply[0] | 0x20) : 0;
      if (letter == 'a') g_settings.overwriteAll = true;
      if (letter == 'e') g_settings.skipAll = true;
      if (letter == 'a' || letter == 'y') letter = 'Y';
      if (letter == 'e' || letter == 'n') letter = 'N';
    }
    if (letter == 'Y') {
      ClearAttributes(fileName, nullptr);  // a read-only file can be replaced
      *answer = 'Y';
      return;
    }
    if (letter == 'N') {
      *answer = 'N';
      return;
    }
    if (letter == 'r' && AskRename(fileName)) {
      *answer = 'R';
      return;
    }
    if (letter == 'c') {
      tool::RequestStop();
      *answer = 'C';
      return;
    }
  }
}

}  // namespace tev
