// The clip listeners hear of clips: a changed clip at the next idle pass on
// the UI thread (whichever thread posted it), comment markers and the
// selection at once; nothing of clips while the project unloads. The
// process clock is the manual one: the idle pass runs when the test says.
#include <gtest/gtest.h>

#include <thread>

#include "ShotListTestSupport.h"
#include "framework/property/TypeIds.h"
#include "model/ClipAtoms.h"
#include "model/ClipStatus.h"
#include "model/UndoRedoClipAddUserNote.h"
#include "model/UndoRedoMgr.h"
#include "model/UndoRedoSetProp.h"
#include "yului/testing/UiPump.h"

namespace kelvra::ui {
namespace {

using shotlisttest::ShotListApp;

// Notes every call as "<name> <slot> <clip's file name>" in a log shared by
// the listeners of a case, so their order shows.
struct Listener : ClipUIListener {
  Listener(std::string name, std::vector<std::string>& log) : name(std::move(name)), log(log) {}
  std::string name;
  std::vector<std::string>& log;
  std::function<void()> onChanged;
  CClipInfoPtr lastClip;

  void Note(const char* slot, const CClipInfoPtr& clip) {
    log.push_back(name + " " + slot + " " + (clip ? yulcore::ToUTF8(clip->GetFileName()) : "-"));
  }
  void CurrentClipChanged(App*, CClipInfoPtr clip, std::int32_t) override { Note("current", clip); }
  void SelectionChanged(App*, std::vector<CClipInfoPtr> clips) override {
    Note("selection", clips.empty() ? nullptr : clips.front());
  }
  void ClipChanged(App*, CClipInfoPtr clip) override {
    lastClip = clip;
    Note("changed", clip);
    if (onChanged) onChanged();
  }
  void CommentMarkersChanged(App*, CClipInfoPtr clip) override { Note("markers", clip); }
};

struct ClipNotices : ::testing::Test {
  yului::harness::UiPump pump;
  ShotListApp shots;
  App& app = *shots.app;
  std::vector<std::string> log;
  Listener first{"first", log}, second{"second", log};

  void SetUp() override {
    app.AddClipUIListener(&first);
    app.AddClipUIListener(&second);
  }
  void TearDown() override {
    app.RemoveClipUIListener(&first);
    app.RemoveClipUIListener(&second);
  }
  // The application's idle pass, once its period has passed.
  void IdlePass() {
    pump.Advance(40);
    app.RunIdlePass();
  }
  // The property-change record the Project panel's edits execute.
  static void SetRating(const CClipInfoPtr& clip, std::int32_t rating) {
    UndoRedoMgr::Get()->Execute(new UndoRedoSetProp(clip, clip->GetPropertySet(), qd::property::kTypeInt32, 0,
                                                    ClipAtoms::Get().rating, &rating,
                                                    static_cast<std::int32_t>(sizeof rating), true, false));
  }
};

TEST_F(ClipNotices, ChangedClipsArriveAtTheIdlePassInOrderAndMarkersAtOnce) {
  const CClipInfoPtr a = shots.AddClip(u"A.avi", Online);
  const CClipInfoPtr b = shots.AddClip(u"B.avi", Online);
  // A listener added twice still hears everything once.
  app.AddClipUIListener(&first);

  SetRating(a, 2);
  SetRating(b, 3);
  SetRating(a, 4);
  EXPECT_TRUE(log.empty()) << "nothing before the idle pass";
  IdlePass();
  EXPECT_EQ(log,
            (std::vector<std::string>{"second changed A.avi", "first changed A.avi", "second changed B.avi",
                                      "first changed B.avi", "second changed A.avi", "first changed A.avi"}));
  log.clear();
  IdlePass();
  EXPECT_TRUE(log.empty()) << "each post is delivered once";

  // A comment marker set as the transport controls' marker button sets it:
  // heard at once, newest listener first, and again on undo.
  UndoRedoMgr* undo = UndoRedoMgr::Get();
  undo->BeginUndoGroup(u"Add Marker");
  undo->Execute(new UndoRedoClipAddUserNote(&app, a, 0, u"boom in shot"));
  undo->EndUndoGroup();
  EXPECT_EQ(log, (std::vector<std::string>{"second markers A.avi", "first markers A.avi"}));
  undo->Undo();
  EXPECT_EQ(std::count(log.begin(), log.end(), "first markers A.avi"), 2);
}

TEST_F(ClipNotices, AnUnloadingProjectTellsNothingOfClipsButTheSelectionStillArrives) {
  const CClipInfoPtr a = shots.AddClip(u"A.avi", Online);
  SetRating(a, 2);  // pending when the project goes: dropped with it
  int others = 0;
  app.PostFunction([&] { ++others; });
  app.UnloadProject();
  SetRating(a, 3);
  app.NotifyCommentMarkersChanged(a);
  IdlePass();
  EXPECT_TRUE(log.empty()) << "no clip notice after the unload";
  EXPECT_EQ(others, 1) << "the other delayed calls stay";
  log.clear();
  app.OnClipSelectionChanged(a, false);
  EXPECT_EQ(log, (std::vector<std::string>{"second current A.avi", "first current A.avi",
                                           "second selection -", "first selection -"}));
}

TEST_F(ClipNotices, AListenerMayLeaveInsideItsCallAndADroppedClipStaysValid) {
  CClipInfoPtr a = shots.AddClip(u"A.avi", Online);
  second.onChanged = [&] { app.RemoveClipUIListener(&second); };
  SetRating(a, 2);
  SetRating(a, 3);
  // The project lets go of the clip before the pass.
  shots.bin->RemoveClip(a);
  const CClipInfo* raw = a.get();
  a.reset();
  IdlePass();
  EXPECT_EQ(log,
            (std::vector<std::string>{"second changed A.avi", "first changed A.avi", "first changed A.avi"}));
  ASSERT_TRUE(first.lastClip);
  EXPECT_EQ(first.lastClip.get(), raw);
  EXPECT_EQ(first.lastClip->GetFileName(), u"A.avi");
}

TEST_F(ClipNotices, PostsFromFourThreadsAreEachDeliveredOnTheUIThread) {
  const CClipInfoPtr a = shots.AddClip(u"A.avi", Online);
  const std::thread::id ui = std::this_thread::get_id();
  std::size_t offThread = 0;
  first.onChanged = [&] { offThread += std::this_thread::get_id() != ui; };
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&] {
      for (int i = 0; i < 250; ++i) app.PostClipChanged(a);
    });
  for (std::thread& worker : workers) worker.join();
  IdlePass();
  EXPECT_EQ(std::count(log.begin(), log.end(), "first changed A.avi"), 1000);
  EXPECT_EQ(std::count(log.begin(), log.end(), "second changed A.avi"), 1000);
  EXPECT_EQ(offThread, 0u);
}

}  // namespace
}  // namespace kelvra::ui
