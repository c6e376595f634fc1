#pragma once
// What the comment marker tests share: the shot list's application with one
// window whose keys go through the real default key map, clips at 25 frames
// a second, and the markers of a clip as (start, note) pairs.

#include <QKeyEvent>
#include <QTest>
#include <QWidget>
#include <memory>
#include <utility>
#include <vector>

#include "ProjectTables.h"
#include "Source/UI/KeyMaps.h"
#include "Source/UI/ShotList/tests/ShotListTestSupport.h"
#include "model/UndoRedoMgr.h"
#include "xmp/DateTimeText.h"
#include "yulmediatypes/FrameRate.h"
#include "yului/testing/UiPump.h"
#include "zul/uisupport/KeyCommandManager.h"
#include "zul/uisupport/KeyDispatcher.h"

namespace kelvra::ui::markertest {

inline constexpr std::int64_t kFrame = yulmediatypes::kFrameRate_VideoPAL.GetTicksPerFrame();
inline constexpr std::int64_t kSecond = yulmediatypes::kTicksPerSecond;

struct MarkerApp {
  yului::harness::UiPump pump;
  shotlisttest::ShotListApp shots;
  shotlisttest::FakePanel panel;
  QWidget window;
  std::unique_ptr<zul::uisupport::KeyDispatcher> keys;

  MarkerApp() {
    shots.app->SetClipListPanel(&panel);
    EXPECT_TRUE(KeyMaps::LoadCommandRegistry());
    KeyMaps::LoadStartupMappings(u"", "en_US");
    window.resize(200, 100);
    window.show();
    keys = std::make_unique<zul::uisupport::KeyDispatcher>(&window);
  }
  ~MarkerApp() {
    keys.reset();
    shots.app->SetClipListPanel(nullptr);
    zul::uisupport::KeyCommandManager::Get().RemoveAllKeyMappings();
  }

  // A clip of the project: 25 frames a second, one minute long.
  CClipInfoPtr Clip(const std::u16string& name, std::uint32_t status = 3, std::int64_t frame = kFrame) {
    CClipInfoPtr clip = shots.AddClip(name, status);
    clip->SetFrameDuration(frame);
    clip->SetDuration(60 * kSecond);
    panel.rows.push_back(clip);
    return clip;
  }
  void Select(const std::vector<CClipInfoPtr>& clips) {
    panel.selected = clips;
    shots.app->OnClipSelectionChanged(clips.empty() ? CClipInfoPtr() : clips.front(), true);
  }
  void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
    QTest::keyClick(&window, key, modifiers);
    pump.Drain();
  }
  static std::vector<std::pair<std::int64_t, std::u16string>> Markers(const CClipInfoPtr& clip) {
    std::vector<tagvault::UserDefectsTblStruct> rows;
    clip->FillUserDefectRows(rows);
    std::vector<std::pair<std::int64_t, std::u16string>> markers;
    for (const auto& row : rows) markers.emplace_back(row.start_TC, row.note);
    return markers;
  }
  static std::u16string UndoLabel() { return UndoRedoMgr::Get()->GetUndoLabel(); }
};

}  // namespace kelvra::ui::markertest
