// The unit tests' binding of the report operations: records what the core
// reported and answers questions from a script the test sets.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace tev::testing {

struct LoggedLine {
  std::string text;
  bool isError;
};

struct FakeReport {
  std::vector<LoggedLine> log;
  int progressCalls = 0;
  uint64_t lastProgressDone = 0;
  uint64_t lastProgressTotal = 0;
  int fatalWaits = 0;
  // Fuzz targets run many inputs in one process: a fatal end throws
  // FatalExit (after the files are closed) instead of ending it.
  bool throwOnFatalExit = false;

  // Scripted answers, taken in order; an empty queue gives the default.
  std::deque<std::string> passwords;   // default: no password (cancel)
  std::deque<char> overwriteAnswers;   // default: 'N'
  std::deque<std::string> renames;     // default: cancel
  std::deque<std::string> nextVolumes; // "" means Cancel; default: OK, name unchanged
  std::deque<bool> retryWrites;        // default: false
  // Runs as the Retry question is asked, before its answer (a disk freed).
  std::function<void()> onRetryQuestion;

  std::vector<std::string> ErrorLines() const;
  // Back to empty: no lines, no answers, and ErrorState/RunState zeroed.
  void Reset();
};

struct FatalExit {};

FakeReport& Fake();

}  // namespace tev::testing
