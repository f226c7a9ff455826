/*
 * Binds the script window operations to one process-wide FakeScriptWindow that records titles,
 * destinations, questions and ends. Yes/No questions are answered from its queue, which answers
 * Yes once empty.
 */
#include "support/fake_script_window.h"

#include "app/script_window.h"

namespace tev::testing {

FakeScriptWindow& ScriptWindow() {
  static FakeScriptWindow window;
  return window;
}

}  // namespace tev::testing

namespace tev {

using testing::ScriptWindow;

void SetScriptWindowTitle(void*, const char* title) { ScriptWindow().titles.push_back(title); }

void ShowScriptDestination(void*, const char* destination, const char* defaultPath) {
  auto& w = ScriptWindow();
  w.destination = destination;
  w.destinationList.push_back(defaultPath);
  // The default path is always listed first; the destination is added only when it differs, so
  // equal paths give one item.
  if (w.destination != defaultPath) w.destinationList.push_back(destination);
}

void SetDestinationText(void*, const char* text) { ScriptWindow().destination = text; }

bool AskScriptQuestion(void*, const char* question, const char* title) {
  auto& w = ScriptWindow();
  w.questions.emplace_back(question, title);
  if (w.answers.empty()) return true;
  bool yes = w.answers.front();
  w.answers.pop_front();
  return yes;
}

void EndScriptWindow(void*) { ++ScriptWindow().ends; }

}  // namespace tev
