#pragma once
#include <vector>

#include "Source/TestScripting/ScriptObject.h"
#include "yulcore/Utf16.h"

namespace kelvra::objmodel {

// The global "UIAutomationSupport": records and plays UI automation
// scripts, finds UI objects and reads them, sends key, mouse and text input,
// queries and picks menu items; its child "helper" waits while the UI runs
// and runs text on the main engine. Each method does its work on the UI
// thread and waits for it there (at once when called on the UI thread).
class UIAutomationSupport : public testengine::ScriptObject {
 public:
  using Strings = std::vector<yulcore::UTF16String>;
  UIAutomationSupport();
  ~UIAutomationSupport() override;

  bool RecordUIAutomationScript(const yulcore::UTF16String& path);
  bool StopRecordingUIAutomationScript();
  bool IsRecordingUIAutomationScript();
  bool PlayUIAutomationScript(const yulcore::UTF16String& path);
  bool StopPlayingUIAutomationScript();
  bool IsPlayingUIAutomationScript();
  bool DoesObjectExist(const Strings& nodePath);
  float GetGlobalXPosForObject(const Strings& nodePath);
  float GetGlobalYPosForObject(const Strings& nodePath);
  std::vector<float> GetGlobalRectForObject(const Strings& nodePath);
  bool PerformKeyboardAction(long keyCode, long actionCode);
  bool PerformMouseAction(const Strings& nodePath, long actionCode, long button, float x, float y,
                          long clickCount);
  bool PerformTypeTextAction(const yulcore::UTF16String& text);
  bool GetBooleanProperty(const Strings& nodePath, const yulcore::UTF16String& name);
  long GetIntegerProperty(const Strings& nodePath, const yulcore::UTF16String& name);
  float GetFloatProperty(const Strings& nodePath, const yulcore::UTF16String& name);
  yulcore::UTF16String GetStringProperty(const Strings& nodePath, const yulcore::UTF16String& name);
  yulcore::UTF16String GetNodeAdapterName(const Strings& nodePath);
  bool PerformPickMenuItemAction(const Strings& nodePath, const Strings& menuPath);
  bool PerformSelectMenuItemAction(const Strings& nodePath, const Strings& menuPath);
  yulcore::UTF16String GetMenuItemString(const Strings& nodePath, const Strings& menuPath);
  long GetMenuItemIndex(const Strings& nodePath, const Strings& menuPath);
  unsigned long GetMenuItemCommandId(const Strings& nodePath, const Strings& menuPath);
  bool DoesMenuItemExist(const Strings& nodePath, const Strings& menuPath);
  bool IsMenuItemAMenu(const Strings& nodePath, const Strings& menuPath);
  bool IsMenuItemEnabled(const Strings& nodePath, const Strings& menuPath);
  bool IsMenuItemChecked(const Strings& nodePath, const Strings& menuPath);
  yulcore::UTF16String ProcessJaxtelOnMainEngine(const yulcore::UTF16String& command);
  bool OSSleep(unsigned long milliseconds);

 private:
  testengine::ScriptObject::Ptr helper_;
};

// Keeps the UI thread's events going for `milliseconds` of the process
// clock, or until the application is asked to end (that request still ends
// the application's own loop afterwards). 0: one round of events.
void SleepWithMessagePump(unsigned long milliseconds);

}  // namespace kelvra::objmodel
