// The two process-wide records of the self-extractor's run: what the command
// line and the script decided, and where the start dialog's run stands.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace tev {

constexpr size_t kTextBufferSize = 1024;  // 1023 characters and the terminator

enum class StopState : int { kRunning = 0, kStopRequested = 1, kClosed = 2 };

struct ScriptSettings {
  int silentMode;
  bool silentFromCommandLine;
  char commandTail[kTextBufferSize];
  char* commentText;
  size_t commentSize;
  char* textHtml;
  char* licenseText;
  char defaultPath[kTextBufferSize];
  bool savePath;
  bool tempMode;
  bool tempDeclined;
  bool overwriteAll;
  bool skipAll;
};

constexpr const char kTempPrefix[] = "TevSFX";

struct RunState {
  void* dialogWindow;  // the start dialog while it exists
  void* messageOwner;  // owner of error message boxes
  StopState stopState;
  int errorCount;
  bool finished;
  bool extracting;
  bool fatalStop;
  bool logStarted;
};

// Zero-initialised process-wide storage; no constructors run.
extern ScriptSettings g_settings;
extern RunState g_runState;

inline bool IsRunning() { return g_runState.stopState == StopState::kRunning; }

}  // namespace tev
