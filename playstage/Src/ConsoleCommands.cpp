/*
 * Provides two console commands that each store one bool preference through the backend. Both are
 * instances of the same function object and differ only in their texts and preference key.
 */
#include "ConsoleCommands.h"

#include <ostream>
#include <string>

#include "KWBFoundation/InterfaceRef.h"
#include "Stackroot/Backend.h"
#include "Stackroot/PreferenceStore.h"
#include "yulcore/Console.h"

namespace QV {

namespace {

// A console command that switches one bool preference of the video player.
struct SwitchCommand {
  std::u16string name;
  std::u16string help;
  std::u16string key;
  const char* onText;
  const char* offText;

  bool operator()(const yulcore::UTF16String& arguments, std::ostream& out) const {
    // The store is looked up on every run, so registering the commands needs no backend; a run
    // that finds no store throws.
    KWB::InterfaceRef<JQ::IBackend> backend = JQ::GetBackend();
    void* object = nullptr;
    if (!backend || backend->QueryInterface(JQ::kIID_IPreferenceStore, &object) != 0 || object == nullptr)
      throw KWB::NullInterfaceException();
    auto store = KWB::InterfaceRef<JQ::IPreferenceStore>::Adopt(static_cast<JQ::IPreferenceStore*>(object));
    // Only the exact text "on" switches on; "off", "ON" and an empty argument all store false and
    // print the off text.
    const bool on = arguments == u"on";
    store->SetValue(key, JQ::SerializeableValue<bool>(on).Serialize(), true);
    store->Commit(false);
    out << (on ? onText : offText) << '\n';
    return true;
  }
};

}  // namespace

void RegisterPlayerConsoleCommands() {
  const SwitchCommand segments{
      u"QV.VideoSegmentDisplay",
      u"QV.VideoSegmentDisplay - [on/off] == Enable/Disable overlay of VideoSegments on video frame",
      kDoVideoSegmentDisplayKey, "VideoSegmentDisplay is on.", "VideoSegmentDisplay is off."};
  // The sense is inverted here: "on" stores true under the suppress key, so it is "off" that lets
  // segments be created.
  const SwitchCommand stopRT{
      u"QV.StopRT",
      u"QV.StopRT - [on/off] == Suppress/Unsuppress generation of VideoSegments and passing to player plugin",
      kDoSuppressRTSegmentGenerationKey, "StopRT is on.  No video segments will be created.",
      "StopRT is off.  Video segments are created."};
  yulcore::console::RegisterCommand("QV.VideoSegmentDisplay", segments);
  yulcore::console::RegisterCommand("QV.StopRT", stopRT);
}

}  // namespace QV
