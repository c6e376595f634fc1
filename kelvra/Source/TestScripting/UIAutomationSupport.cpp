/*
 * Carries out script requests for UI automation. Each public method fills a record with its inputs
 * and starting results, RunOnUIThread calls that record on the UI thread while the caller waits,
 * and the method then reads the results back. If there is no executor, or it stops first, the
 * record never runs and the starting results stand: false, 0 or empty text, or an
 * IllegalParameterTypeException where a `found` flag is required. The constructor binds the script
 * names to the methods, and SleepWithMessagePump lets a script wait without stopping UI events.
 */
#include "Source/TestScripting/UIAutomationSupport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <memory>

#include "Source/TestScripting/ScriptEnv.h"
#include "Source/TestScripting/ScriptItemMakers.h"
#include "Source/TestScripting/ThreadUtils.h"
#include "Source/TestScripting/UIPaths.h"
#include "base/Clock.h"
#include "base/UiQueue.h"
#include "yulcore/StringConversions.h"
#include "yului/automateui/Action.h"
#include "yului/automateui/ActionPlayer.h"
#include "yului/automateui/FuzzyPropertyManager.h"
#include "yului/automateui/MenuAction.h"
#include "zul/app/App.h"
#include "zul/app/OS_AppBase.h"

namespace kelvra::objmodel {

namespace au = yului::automateui;
using Strings = UIAutomationSupport::Strings;

namespace {

au::FuzzyPropertyManager& GetFuzzyPropertyManager() {
  // Made on first use and held by plain pointer; the exit handler deletes it through the same
  // function, which by then only returns the stored pointer.
  static au::FuzzyPropertyManager* manager = [] {
    auto* made = new au::FuzzyPropertyManager(".");
    std::atexit([] { delete &GetFuzzyPropertyManager(); });
    return made;
  }();
  return *manager;
}

// A script's float as a screen coordinate: cut toward zero, NaN is 0, and
// what lies beyond 32 bits is held at its ends.
int PointCoordinate(float value) { return PathFieldToInt(static_cast<double>(value)); }

// ---- the action records: inputs, results at their initial values, and the
// work, run once on the UI thread

struct RecordUIAutomationScript_Impl {
  yulcore::UTF16String path;
  bool result = false;
  void operator()() {
    au::ActionRecorder::GetInstance()->StartRecording(path);
    // Says that the call was made; nothing StartRecording may report is looked at here.
    result = true;
  }
};

struct StopRecordingUIAutomationScript_Impl {
  bool result = false;
  void operator()() {
    au::ActionRecorder::GetInstance()->EndRecording(false);
    result = true;
  }
};

struct IsRecordingUIAutomationScript_Impl {
  bool result = false;
  void operator()() { result = au::ActionRecorder::IsRecording(); }
};

struct PlayUIAutomationScript_Impl {
  yulcore::UTF16String path;
  bool result = false;
  void operator()() {
    au::ActionPlayer* player = au::ActionPlayer::GetInstance();
    // The file is loaded before playing starts. The true below means that both calls returned, not
    // that the file held actions or that they have been played.
    player->LoadActionsFromFile(path);
    player->StartPlaying();
    result = true;
  }
};

struct StopPlayingUIAutomationScript_Impl {
  bool result = false;
  void operator()() {
    au::ActionPlayer::GetInstance()->EndPlaying();
    result = true;
  }
};

struct IsPlayingUIAutomationScript_Impl {
  bool result = false;
  void operator()() { result = au::ActionPlayer::IsPlaying(); }
};

struct DoesObjectExist_Impl {
  Strings path;
  bool result = false;
  void operator()() { result = static_cast<bool>(ResolveNodePath(path)); }
};

struct GetGlobalPosForObject_Impl {
  Strings path;
  bool wantX = true;
  float result = 0.0f;
  void operator()() {
    // A path with no node leaves 0, the same answer as for an object at global 0; doesObjectExist
    // tells the two apart.
    if (auto node = ResolveNodePath(path)) {
      const yului::ui::PointF p = node->UI_LocalToGlobalF(yului::ui::PointF{0.0f, 0.0f});
      result = wantX ? p.x : p.y;
    }
  }
};

struct GetGlobalRectForObject_Impl {
  Strings path;
  std::vector<float> rect;
  bool found = false;
  void operator()() {
    auto node = ResolveNodePath(path);
    if (!node) return;
    const yului::ui::RectF r = node->UI_LocalToGlobalF(node->UI_GetLocalRectF(false));
    // Scripts get the four numbers by position: x, y, width, height. A global rectangle 30 wide
    // and 20 high at (100, 50) gives {100, 50, 30, 20}.
    rect.clear();
    rect.push_back(r.x);
    rect.push_back(r.y);
    rect.push_back(r.width);
    rect.push_back(r.height);
    found = true;
  }
};

struct PerformKeyboardAction_Impl {
  std::int32_t keyCode = 0;
  std::int32_t actionCode = 0;
  bool result = false;
  void operator()() {
    // The script's key code is turned into the system's own before the action is chosen; the down,
    // up and stroke calls below take the translated one.
    const std::uint16_t code = au::KeyboardAction::GetOSKeyboardCodeFromSerializeableKeyboardCode(keyCode);
    switch (actionCode) {
      // 0 and 3 are accepted and do nothing, so a script gets true and no key event; a code
      // outside 0 to 4 gets false.
      case 0:
      case 3:
        result = true;
        break;
      case 1:
        result = au::KeyboardAction::PerformKeyDown(code);
        break;
      case 2:
        result = au::KeyboardAction::PerformKeyUp(code);
        break;
      case 4:
        result = au::KeyboardAction::PerformKeyStroke(code);
        break;
      default:
        result = false;
    }
  }
};

// Order matters in this record: the action code is checked, the pointer is moved, and only then is
// a button used. The starting values equal those given to ValidateIn in the constructor: a click
// (5) of button 1 at (1, 1), once.
struct PerformMouseAction_Impl {
  Strings path;
  std::int32_t actionCode = 5;
  std::int32_t button = 1;
  float x = 1.0f;
  float y = 1.0f;
  std::int32_t clickCount = 1;
  bool result = false;

  // A null node, from an empty path or one that resolves to nothing, sends the pointer to the
  // plain point instead.
  bool MoveMouseToNodeOrPoint(const yului::ui::UI_NodeP& node, int px, int py) {
    return node ? au::MouseAction::PerformMouseMoveToNode(node, px, py)
                : au::MouseAction::PerformMouseMove(px, py);
  }
  void operator()() {
    if (actionCode == 0 || actionCode == 4) {
      result = true;
      return;
    }
    // Turned away here with false, so an unknown code does not move the pointer and the switch
    // below needs no default.
    if (actionCode < 1 || actionCode > 5) return;
    const yului::ui::UI_NodeP node = path.empty() ? yului::ui::UI_NodeP() : ResolveNodePath(path);
    // Cut toward zero, so (12.9, -3.5) becomes (12, -3).
    const int px = PointCoordinate(x);
    const int py = PointCoordinate(y);
    // A failed move ends the action with false; otherwise the button would act wherever the
    // pointer happened to be.
    if (!MoveMouseToNodeOrPoint(node, px, py)) return;
    switch (actionCode) {
      case 1:
        result = au::MouseAction::PerformMouseButtonDown(button);
        break;
      case 2:
        result = au::MouseAction::PerformMouseButtonUp(button);
        break;
      case 3:
        result = true;
        break;
      case 5:
        result = au::MouseAction::PerformMouseButtonClick(button, static_cast<unsigned>(clickCount));
        break;
    }
  }
};

struct PerformTypeTextAction_Impl {
  yulcore::UTF16String text;
  bool result = false;
  void operator()() { result = au::KeyboardAction::TypeText(text); }
};

template <class T>
struct GetProperty_Impl {
  Strings path;
  yulcore::UTF16String name;
  // Its type selects what is asked of the property manager: bool, long, float or text. It starts
  // zeroed or empty, and callers read it only when `found` is true.
  T value{};
  bool found = false;
  void operator()() {
    const auto node = ResolveNodePath(path);
    found = GetFuzzyPropertyManager().GetFuzzyPropertyForNode(node, yulcore::utility::UTF16to8(name), value);
  }
};
using GetBooleanProperty_Impl = GetProperty_Impl<bool>;
using GetIntegerProperty_Impl = GetProperty_Impl<long>;
using GetFloatProperty_Impl = GetProperty_Impl<float>;
using GetStringProperty_Impl = GetProperty_Impl<yulcore::UTF16String>;

struct GetNodeAdapterName_Impl {
  Strings path;
  yulcore::UTF16String name;
  bool found = false;
  void operator()() {
    found = GetFuzzyPropertyManager().GetMainAdapterNameForNode(ResolveNodePath(path), name);
  }
};

// The seven menu queries: `Ask` puts the toolkit's answer in the value.
template <class T, bool (*Ask)(const yului::utility::OS_MenuP&, const au::MultiMenuItemId&, T&)>
struct MenuQuery_Impl {
  Strings path;
  Strings menuPath;
  T value;
  bool found = false;
  explicit MenuQuery_Impl(T initial) : value(initial) {}
  void operator()() {
    // Only the pick record needs the flag, for its key strokes; a query drops it.
    auto [menu, flag] = GetMenuForNodePath(path);
    (void)flag;
    // No menu leaves `found` false, which AskMenu turns into an exception.
    if (!menu) return;
    found = Ask(menu, MakeMultiMenuItemId(menuPath), value);
  }
};
using GetMenuItemString_Impl = MenuQuery_Impl<std::u16string, &au::MenuAction::GetString>;
using GetMenuItemIndex_Impl = MenuQuery_Impl<long, &au::MenuAction::GetIndex>;
using GetMenuItemCommandId_Impl = MenuQuery_Impl<unsigned long, &au::MenuAction::GetCommandId>;
using IsMenuItemAMenu_Impl = MenuQuery_Impl<bool, &au::MenuAction::IsAMenu>;
using IsMenuItemEnabled_Impl = MenuQuery_Impl<bool, &au::MenuAction::IsEnabled>;
using IsMenuItemChecked_Impl = MenuQuery_Impl<bool, &au::MenuAction::IsChecked>;

// Kept apart from MenuQuery_Impl because Exists returns its answer directly, with no separate
// value and success. A missing menu therefore counts as false here and not as an error.
struct DoesMenuItemExist_Impl {
  Strings path;
  Strings menuPath;
  bool result = false;
  void operator()() {
    auto [menu, flag] = GetMenuForNodePath(path);
    (void)flag;
    if (!menu) return;
    result = au::MenuAction::Exists(menu, MakeMultiMenuItemId(menuPath));
  }
};

// Picks by keyboard: the strokes that lead to the item are worked out from the menu, copied with
// fresh times and handed to the action player. `result` turns true once the player has them, which
// does not mean the menu has reacted.
struct PickMenuItem_Impl {
  Strings path;
  Strings menuPath;
  bool selectOnly = false;
  bool result = false;
  void operator()() {
    auto [menu, flag] = GetMenuForNodePath(path);
    if (!menu) return;
    std::vector<au::KeyboardActionP> strokes;
    if (!au::MenuAction::GetKeyStrokesToPickMenuItem(menu, MakeMultiMenuItemId(menuPath), strokes, flag))
      return;
    // Of strokes s1, s2, s3 a select plays s1 and s2; without the final stroke the item is reached
    // but not picked. The emptiness test matters, as pop_back on an empty vector is undefined.
    if (selectOnly && !strokes.empty()) strokes.pop_back();
    std::deque<au::ActionP> actions;
    double t = 0.0;
    for (const au::KeyboardActionP& stroke : strokes) {
      // Evenly spaced times, starting one step in: three strokes get 0.03, 0.06 and 0.09.
      t += 0.03;
      // A copy, so setting the time leaves the stroke from MenuAction as it was.
      au::KeyboardActionP copy(new au::KeyboardAction(*stroke));
      copy->SetTimestamp(t);
      actions.push_back(copy);
    }
    au::ActionPlayer* player = au::ActionPlayer::GetInstance();
    player->InsertActions(actions);
    // A player already at work is not started again; the inserted strokes are left to that run.
    if (!au::ActionPlayer::IsPlaying()) player->StartPlaying();
    result = true;
  }
};
using PerformPickMenuItemAction_Impl = PickMenuItem_Impl;
using PerformSelectMenuItemAction_Impl = PickMenuItem_Impl;

struct OSSleep_Impl {
  std::uint32_t milliseconds = 0;
  bool result = false;
  void operator()() {
    // The wait happens on the UI thread, but in an inner event loop, so the UI goes on working
    // while the script stands still.
    SleepWithMessagePump(milliseconds);
    result = true;
  }
};

struct ProcessJaxtelOnMainEngine_Impl {
  yulcore::UTF16String command;
  yulcore::UTF16String result;
  void operator()() {
    // Fetched when the record runs, on the UI thread, so the command goes to the engine that is
    // current then.
    testengine::ScriptEnginePtr engine = testengine::ScriptEnv::GetInstance()->GetEngine();
    result = engine->ProcessJaxtel(command);
  }
};

// Runs the record on the UI thread and waits for it.
template <class Record>
Record& RunOnUIThread(Record& record) {
  // Capturing by reference holds because the call returns only after the record has run or can no
  // longer run; an asynchronous post here would leave it dangling.
  ThreadUtils::CallFunctionOnUIThread_Syncronous(boost::function<void()>([&record] { record(); }));
  return record;
}

void FailUnlessFound(bool found) {
  // Called after RunOnUIThread returns, so the exception rises in the method the script called and
  // not inside the posted task.
  if (!found) throw IllegalParameterTypeException();
}

bool ApplicationEnding() {
  // The cast gives null both for a missing application and for one of another kind; both count as
  // not ending.
  auto* app = dynamic_cast<zul::app::OS_AppBase*>(zul::app::App::GetApp());
  return app != nullptr && app->IsEventLoopEnded();
}

}  // namespace

void SleepWithMessagePump(unsigned long milliseconds) {
  if (milliseconds == 0) {
    // A zero wait still lets pending work through: first the UI queue, then the Qt events, without
    // an inner loop.
    base::UiQueue::Get().Drain();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return;
  }
  if (ApplicationEnding()) return;
  QEventLoop loop;
  // Shared, because work posted to the UI queue may come up after this function has returned and
  // `loop` is gone. The flag is then true and the dead pointer is not touched.
  auto done = std::make_shared<bool>(false);
  QEventLoop* target = &loop;
  // The wait is measured on the process clock; its end comes through the
  // UI queue, so it reaches this loop like any other work.
  base::Timeout timeout(static_cast<std::int64_t>(milliseconds) * 1000, [done, target] {
    // The time given to the timeout is the milliseconds times 1000: a wait of 250 is passed as
    // 250000.
    base::UiQueue::Get().Post([done, target] {
      if (!*done) target->quit();
    });
  });
  // A request to end the application (it ends the application's loop, not
  // this one) ends the wait too, and stays for the application's loop.
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, &loop, [&loop] {
    if (ApplicationEnding()) loop.quit();
  });
  // Looks every 10 ms, so a request to end is noticed about that much late while the UI is not
  // busy.
  watch.start(10);
  loop.exec();
  *done = true;
}

using testengine::MakeMethodItem;
using testengine::ValidateIn;

// Binds each script name to its method, with one ValidateIn for each script argument, in order.
// The strings are what scripts call, so they must stay fixed even when a method is renamed;
// processCommandOnMainEngine already differs from its method.
UIAutomationSupport::UIAutomationSupport() : helper_(new testengine::ScriptObject()) {
  RegisterChildObject("helper", helper_);
  using S = yulcore::UTF16String;
  using P = Strings;
  RegisterItem(MakeMethodItem("recordUIAutomationScript", &UIAutomationSupport::RecordUIAutomationScript,
                              this, ValidateIn<S>()));
  RegisterItem(MakeMethodItem("stopRecordingUIAutomationScript",
                              &UIAutomationSupport::StopRecordingUIAutomationScript, this));
  RegisterItem(MakeMethodItem("isRecordingUIAutomationScript",
                              &UIAutomationSupport::IsRecordingUIAutomationScript, this));
  RegisterItem(MakeMethodItem("playUIAutomationScript", &UIAutomationSupport::PlayUIAutomationScript, this,
                              ValidateIn<S>()));
  RegisterItem(MakeMethodItem("stopPlayingUIAutomationScript",
                              &UIAutomationSupport::StopPlayingUIAutomationScript, this));
  RegisterItem(
      MakeMethodItem("isPlayingUIAutomationScript", &UIAutomationSupport::IsPlayingUIAutomationScript, this));
  RegisterItem(
      MakeMethodItem("doesObjectExist", &UIAutomationSupport::DoesObjectExist, this, ValidateIn<P>()));
  RegisterItem(MakeMethodItem("getGlobalXPosForObject", &UIAutomationSupport::GetGlobalXPosForObject, this,
                              ValidateIn<P>()));
  RegisterItem(MakeMethodItem("getGlobalYPosForObject", &UIAutomationSupport::GetGlobalYPosForObject, this,
                              ValidateIn<P>()));
  RegisterItem(MakeMethodItem("getGlobalRectForObject", &UIAutomationSupport::GetGlobalRectForObject, this,
                              ValidateIn<P>()));
  RegisterItem(MakeMethodItem("performKeyboardAction", &UIAutomationSupport::PerformKeyboardAction, this,
                              ValidateIn<long>(), ValidateIn<long>()));
  RegisterItem(MakeMethodItem("performMouseAction", &UIAutomationSupport::PerformMouseAction, this,
                              ValidateIn<P>(), ValidateIn<long>(5), ValidateIn<long>(1),
                              ValidateIn<float>(1.0f), ValidateIn<float>(1.0f), ValidateIn<long>(1)));
  RegisterItem(MakeMethodItem("performTypeTextAction", &UIAutomationSupport::PerformTypeTextAction, this,
                              ValidateIn<S>()));
  RegisterItem(MakeMethodItem("getBooleanProperty", &UIAutomationSupport::GetBooleanProperty, this,
                              ValidateIn<P>(), ValidateIn<S>()));
  RegisterItem(MakeMethodItem("getIntegerProperty", &UIAutomationSupport::GetIntegerProperty, this,
                              ValidateIn<P>(), ValidateIn<S>()));
  RegisterItem(MakeMethodItem("getFloatProperty", &UIAutomationSupport::GetFloatProperty, this,
                              ValidateIn<P>(), ValidateIn<S>()));
  RegisterItem(MakeMethodItem("getStringProperty", &UIAutomationSupport::GetStringProperty, this,
                              ValidateIn<P>(), ValidateIn<S>()));
  RegisterItem(
      MakeMethodItem("getNodeAdapterName", &UIAutomationSupport::GetNodeAdapterName, this, ValidateIn<P>()));
  RegisterItem(MakeMethodItem("performPickMenuItemAction", &UIAutomationSupport::PerformPickMenuItemAction,
                              this, ValidateIn<P>(), ValidateIn<P>()));
  RegisterItem(MakeMethodItem("performSelectMenuItemAction",
                              &UIAutomationSupport::PerformSelectMenuItemAction, this, ValidateIn<P>(),
                              ValidateIn<P>()));
  RegisterItem(MakeMethodItem("getMenuItemString", &UIAutomationSupport::GetMenuItemString, this,
                              ValidateIn<P>(), ValidateIn<P>()));
  RegisterItem(MakeMethodItem("getMenuItemIndex", &UIAutomationSupport::GetMenuItemIndex, this,
                              ValidateIn<P>(), ValidateIn<P>()));
  RegisterItem(MakeMethodItem("getMenuItemCommandId", &UIAutomationSupport::GetMenuItemCommandId, this,
                              ValidateIn<P>(), ValidateIn<P>()));
  RegisterItem(MakeMethodItem("doesMenuItemExist", &UIAutomationSupport::DoesMenuItemExist, this,
                              ValidateIn<P>(), ValidateIn<P>()));
  RegisterItem(MakeMethodItem("isMenuItemAMenu", &UIAutomationSupport::IsMenuItemAMenu, this, ValidateIn<P>(),
                              ValidateIn<P>()));
  RegisterItem(MakeMethodItem("isMenuItemEnabled", &UIAutomationSupport::IsMenuItemEnabled, this,
                              ValidateIn<P>(), ValidateIn<P>()));
  RegisterItem(MakeMethodItem("isMenuItemChecked", &UIAutomationSupport::IsMenuItemChecked, this,
                              ValidateIn<P>(), ValidateIn<P>()));
  // The helper's two items are bound to this object, not to the helper, so they are of use only
  // while this object lives.
  helper_->RegisterItem(MakeMethodItem(
      "processCommandOnMainEngine", &UIAutomationSupport::ProcessJaxtelOnMainEngine, this, ValidateIn<S>()));
  helper_->RegisterItem(
      MakeMethodItem("osSleep", &UIAutomationSupport::OSSleep, this, ValidateIn<unsigned long>()));
}

UIAutomationSupport::~UIAutomationSupport() { helper_.reset(); }

bool UIAutomationSupport::RecordUIAutomationScript(const yulcore::UTF16String& path) {
  // The brace list fills the inputs in declaration order and leaves `result` at its starting
  // value. Other methods below rely on that too, so reordering a record's members changes what
  // they pass.
  RecordUIAutomationScript_Impl r{path};
  return RunOnUIThread(r).result;
}

bool UIAutomationSupport::StopRecordingUIAutomationScript() {
  StopRecordingUIAutomationScript_Impl r;
  return RunOnUIThread(r).result;
}

bool UIAutomationSupport::IsRecordingUIAutomationScript() {
  IsRecordingUIAutomationScript_Impl r;
  return RunOnUIThread(r).result;
}

bool UIAutomationSupport::PlayUIAutomationScript(const yulcore::UTF16String& path) {
  PlayUIAutomationScript_Impl r{path};
  return RunOnUIThread(r).result;
}

bool UIAutomationSupport::StopPlayingUIAutomationScript() {
  StopPlayingUIAutomationScript_Impl r;
  return RunOnUIThread(r).result;
}

bool UIAutomationSupport::IsPlayingUIAutomationScript() {
  IsPlayingUIAutomationScript_Impl r;
  return RunOnUIThread(r).result;
}

bool UIAutomationSupport::DoesObjectExist(const Strings& nodePath) {
  DoesObjectExist_Impl r{nodePath};
  return RunOnUIThread(r).result;
}

float UIAutomationSupport::GetGlobalXPosForObject(const Strings& nodePath) {
  GetGlobalPosForObject_Impl r{nodePath, true};
  return RunOnUIThread(r).result;
}

float UIAutomationSupport::GetGlobalYPosForObject(const Strings& nodePath) {
  GetGlobalPosForObject_Impl r{nodePath, false};
  return RunOnUIThread(r).result;
}

std::vector<float> UIAutomationSupport::GetGlobalRectForObject(const Strings& nodePath) {
  GetGlobalRectForObject_Impl r{nodePath, {}, false};
  // Once this passes, `r.rect` holds its four numbers: `found` is set only after they are in.
  FailUnlessFound(RunOnUIThread(r).found);
  return r.rect;
}

bool UIAutomationSupport::PerformKeyboardAction(long keyCode, long actionCode) {
  PerformKeyboardAction_Impl r{static_cast<std::int32_t>(keyCode), static_cast<std::int32_t>(actionCode)};
  return RunOnUIThread(r).result;
}

bool UIAutomationSupport::PerformMouseAction(const Strings& nodePath, long actionCode, long button, float x,
                                             float y, long clickCount) {
  PerformMouseAction_Impl r{
      nodePath, static_cast<std::int32_t>(actionCode), static_cast<std::int32_t>(button), x,
      y,        static_cast<std::int32_t>(clickCount)};
  return RunOnUIThread(r).result;
}

bool UIAutomationSupport::PerformTypeTextAction(const yulcore::UTF16String& text) {
  PerformTypeTextAction_Impl r{text};
  return RunOnUIThread(r).result;
}

bool UIAutomationSupport::GetBooleanProperty(const Strings& nodePath, const yulcore::UTF16String& name) {
  GetBooleanProperty_Impl r{nodePath, name};
  // A returned false is thus a real property value; a missing property or a record that never ran
  // throws.
  FailUnlessFound(RunOnUIThread(r).found);
  return r.value;
}

long UIAutomationSupport::GetIntegerProperty(const Strings& nodePath, const yulcore::UTF16String& name) {
  GetIntegerProperty_Impl r{nodePath, name};
  FailUnlessFound(RunOnUIThread(r).found);
  return r.value;
}

float UIAutomationSupport::GetFloatProperty(const Strings& nodePath, const yulcore::UTF16String& name) {
  GetFloatProperty_Impl r{nodePath, name};
  FailUnlessFound(RunOnUIThread(r).found);
  return r.value;
}

yulcore::UTF16String UIAutomationSupport::GetStringProperty(const Strings& nodePath,
                                                            const yulcore::UTF16String& name) {
  GetStringProperty_Impl r{nodePath, name};
  FailUnlessFound(RunOnUIThread(r).found);
  return r.value;
}

yulcore::UTF16String UIAutomationSupport::GetNodeAdapterName(const Strings& nodePath) {
  GetNodeAdapterName_Impl r{nodePath, {}, false};
  FailUnlessFound(RunOnUIThread(r).found);
  return r.name;
}

bool UIAutomationSupport::PerformPickMenuItemAction(const Strings& nodePath, const Strings& menuPath) {
  PerformPickMenuItemAction_Impl r{nodePath, menuPath, false};
  return RunOnUIThread(r).result;
}

bool UIAutomationSupport::PerformSelectMenuItemAction(const Strings& nodePath, const Strings& menuPath) {
  // The true leaves out the last key stroke, the only way this differs from a pick.
  PerformSelectMenuItemAction_Impl r{nodePath, menuPath, true};
  return RunOnUIThread(r).result;
}

namespace {
template <class Record, class T>
T AskMenu(const Strings& nodePath, const Strings& menuPath, T initial) {
  // Runs any MenuQuery_Impl record. `initial` reaches the script only if the toolkit reports
  // success without setting a value; a failed query throws instead.
  Record r(initial);
  r.path = nodePath;
  r.menuPath = menuPath;
  FailUnlessFound(RunOnUIThread(r).found);
  return r.value;
}
}  // namespace

yulcore::UTF16String UIAutomationSupport::GetMenuItemString(const Strings& nodePath,
                                                            const Strings& menuPath) {
  return AskMenu<GetMenuItemString_Impl>(nodePath, menuPath, std::u16string());
}

long UIAutomationSupport::GetMenuItemIndex(const Strings& nodePath, const Strings& menuPath) {
  // -1 is a starting value, not an error code to test for: a failed query throws.
  return AskMenu<GetMenuItemIndex_Impl>(nodePath, menuPath, -1L);
}

unsigned long UIAutomationSupport::GetMenuItemCommandId(const Strings& nodePath, const Strings& menuPath) {
  return AskMenu<GetMenuItemCommandId_Impl>(nodePath, menuPath, 0xFFFFFFFFUL);
}

bool UIAutomationSupport::DoesMenuItemExist(const Strings& nodePath, const Strings& menuPath) {
  // Gives false rather than an exception for a missing menu, so scripts can ask this before the
  // other menu queries.
  DoesMenuItemExist_Impl r{nodePath, menuPath};
  return RunOnUIThread(r).result;
}

bool UIAutomationSupport::IsMenuItemAMenu(const Strings& nodePath, const Strings& menuPath) {
  return AskMenu<IsMenuItemAMenu_Impl>(nodePath, menuPath, false);
}

bool UIAutomationSupport::IsMenuItemEnabled(const Strings& nodePath, const Strings& menuPath) {
  return AskMenu<IsMenuItemEnabled_Impl>(nodePath, menuPath, false);
}

bool UIAutomationSupport::IsMenuItemChecked(const Strings& nodePath, const Strings& menuPath) {
  return AskMenu<IsMenuItemChecked_Impl>(nodePath, menuPath, false);
}

yulcore::UTF16String UIAutomationSupport::ProcessJaxtelOnMainEngine(const yulcore::UTF16String& command) {
  // An empty result may be the command's own or mean that the record never ran.
  ProcessJaxtelOnMainEngine_Impl r{command, {}};
  return RunOnUIThread(r).result;
}

bool UIAutomationSupport::OSSleep(unsigned long milliseconds) {
  // Held in 32 bits, so the longest wait is 4294967295 ms; a larger number keeps only its low 32
  // bits, and 4294967296 acts as 0, one round of events.
  OSSleep_Impl r{static_cast<std::uint32_t>(milliseconds)};
  RunOnUIThread(r);
  return r.result;
}

}  // namespace kelvra::objmodel
