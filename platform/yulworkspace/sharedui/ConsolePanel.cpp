/*
 * Keeps one console for the process in a function-local static pointer; after Close, the next Open
 * starts a new one with no text.
 */
#include "yulworkspace/sharedui/ConsolePanel.h"

namespace yulworkspace::sharedui {

namespace {
std::unique_ptr<ConsolePanel>& Instance() {
  static std::unique_ptr<ConsolePanel> instance;
  return instance;
}
}  // namespace

ConsolePanel* ConsolePanel::GetInstance() { return Instance().get(); }

ConsolePanel* ConsolePanel::Open() {
  // The constructor is private, so std::make_unique could not call it.
  if (!Instance()) Instance().reset(new ConsolePanel());
  return Instance().get();
}

void ConsolePanel::Close() { Instance().reset(); }

}  // namespace yulworkspace::sharedui
