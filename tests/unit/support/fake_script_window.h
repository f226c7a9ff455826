// The unit tests' binding of what script commands do to a dialog: records
// the requests and answers the Yes/No question from a queue.
#pragma once
#include <deque>
#include <string>
#include <vector>

namespace tev::testing {

struct FakeScriptWindow {
  std::vector<std::string> titles;
  std::string destination;
  std::vector<std::string> destinationList;
  std::vector<std::pair<std::string, std::string>> questions;  // question, title
  std::deque<bool> answers;  // default: Yes
  int ends = 0;

  void Reset() { *this = FakeScriptWindow(); }
};

FakeScriptWindow& ScriptWindow();

}  // namespace tev::testing
