#pragma once
#include <functional>

#include "Source/TestScripting/ScriptObject.h"
#include "yulcore/Utf16.h"

namespace kelvra::objmodel {

// The rows of the Project panel as the memory test walks them.
class ClipListRows {
 public:
  virtual ~ClipListRows() = default;
  virtual long CountRows() = 0;
  virtual void SelectRowAt(long row, bool flag) = 0;
};

// The global "app": which application scripts talk to, and quit, record,
// stop, the initialised flag, console commands and the memory test.
class AppObject : public testengine::ScriptObject {
 public:
  AppObject();
  ~AppObject() override;

  yulcore::UTF16String GetName();
  yulcore::UTF16String GetVersion();
  yulcore::UTF16String GetConfig();
  yulcore::UTF16String GetBuildNumber();
  yulcore::UTF16String GetLocation();
  yulcore::UTF16String GetPlatform();
  bool Quit();
  bool StartRecord();
  bool StopRecord();
  bool IsAppInitialized();
  bool LoadClipsRAMTest(unsigned long count, float seconds);
  yulcore::UTF16String ExecuteConsoleCommand(const yulcore::UTF16String& command);

  // Rows the memory test walks instead of the Project panel's (tests); an
  // empty provider gives the panel's rows back.
  static void SetClipListRowsProvider(std::function<ClipListRows*()> provider);
  // The wait between rows (tests put a recorder in place of sleeping).
  static void SetDelayForTest(std::function<void(long milliseconds)> delay);
};

}  // namespace kelvra::objmodel
