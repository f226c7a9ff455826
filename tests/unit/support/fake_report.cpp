/*
 * Binds the report operations to one process-wide FakeReport for the unit tests. Each line the
 * core logs is appended to its log, and progress and fatal waits are counted. Every question pops
 * its answer from a queue or falls back to a default. Reset clears the fake together with
 * ErrorState, g_runState and g_settings, so a test that calls it first sees no state left by
 * earlier tests.
 */
#include "support/fake_report.h"

#include <cstring>

#include "report/report.h"
#include "report/run_state.h"

namespace tev::testing {

FakeReport& Fake() {
  // A function-local static, so every test and every bound operation share the same instance.
  static FakeReport fake;
  return fake;
}

std::vector<std::string> FakeReport::ErrorLines() const {
  std::vector<std::string> lines;
  for (const LoggedLine& line : log) {
    if (line.isError) lines.push_back(line.text);
  }
  return lines;
}

void FakeReport::Reset() {
  *this = FakeReport();
  ErrorState::Reset();
  // Zeroing the run state clears stop requests and error counts along with the rest.
  std::memset(&g_runState, 0, sizeof g_runState);
  std::memset(&g_settings, 0, sizeof g_settings);
}

}  // namespace tev::testing

namespace tev {

using testing::Fake;

void AppendLogLine(const char* text, bool isError) { Fake().log.push_back({text, isError}); }

void ShowProgress(uint64_t total, uint64_t done) {
  ++Fake().progressCalls;
  Fake().lastProgressTotal = total;
  Fake().lastProgressDone = done;
}

void PumpOneMessage() {}

void FlushLog() {}

void WaitAfterFatalError() {
  ++Fake().fatalWaits;
  // The fatal wait is counted before the throw, so a caught FatalExit still shows up in
  // fatalWaits.
  if (Fake().throwOnFatalExit) throw testing::FatalExit();
}

bool AskRetryWrite(const char*) {
  if (Fake().onRetryQuestion) Fake().onRetryQuestion();
  auto& q = Fake().retryWrites;
  if (q.empty()) return false;
  bool retry = q.front();
  q.pop_front();
  return retry;
}

bool AskPassword(int, const char*, char* password, int passwordSize) {
  auto& q = Fake().passwords;
  // The password is cleared first, so every return leaves it terminated.
  password[0] = 0;
  if (q.empty()) {
    // No scripted password acts like Cancel, so a stop is requested as well. A scripted empty
    // answer returns false without that stop.
    g_runState.stopState = StopState::kStopRequested;
    return false;
  }
  std::string answer = q.front();
  q.pop_front();
  // strncpy copies at most passwordSize - 1 bytes and does not terminate a longer answer, so the
  // next line always puts the zero in.
  std::strncpy(password, answer.c_str(), static_cast<size_t>(passwordSize) - 1);
  password[passwordSize - 1] = 0;
  return password[0] != 0;
}

bool AskNextVolume(char* volumeName) {
  auto& q = Fake().nextVolumes;
  if (q.empty()) return true;
  std::string answer = q.front();
  q.pop_front();
  if (answer.empty()) return false;
  // The fake writes at most 1023 characters plus a zero, so callers' buffers must hold 1024 bytes.
  std::strncpy(volumeName, answer.c_str(), 1023);
  volumeName[1023] = 0;
  return true;
}

void AskOverwrite(char* answer, char* fileName, uint64_t, uint32_t) {
  auto& q = Fake().overwriteAnswers;
  char a = 'N';
  if (!q.empty()) {
    a = q.front();
    q.pop_front();
  }
  // A scripted 'R' goes on to the rename queue; with no rename queued the answer becomes 'N'.
  if (a == 'R' && !AskRename(fileName)) a = 'N';
  // 'C' both answers and requests a stop, as a cancel does.
  if (a == 'C') g_runState.stopState = StopState::kStopRequested;
  *answer = a;
}

bool AskRename(char* fileName) {
  auto& q = Fake().renames;
  if (q.empty()) return false;
  std::strncpy(fileName, q.front().c_str(), 1023);
  fileName[1023] = 0;
  q.pop_front();
  return true;
}

}  // namespace tev
