// The self-extractor's command line: the tail passed on to started programs
// and the silent switch (-s or /s).
#pragma once

namespace tev {

struct CommandLineResult {
  char tail[1024];  // from the first space or slash after the program name
  bool silent;      // a -s or /s switch outside quotes
};

void ParseCommandLine(const char* commandLine, CommandLineResult* result);

}  // namespace tev
