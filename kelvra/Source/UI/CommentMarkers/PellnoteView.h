#pragma once
// The nine preset comment rows of the Comment Markers panel: a text edit
// holding preset text N (the "Application" preference "PellnoteN", at most
// 128 characters) and an Insert button that adds a marker with it through
// the preset comment handler. The buttons are enabled while a marker can be
// added at the current time to the one selected clip; their tooltips name
// the commands' keys. UI thread only.

#include <array>
#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <memory>
#include <string>

#include "Source/UI/CAppPropsManager.h"
#include "Source/UI/ClipUIListener.h"
#include "Source/UI/KeyboardShortcutsUIListener.h"
#include "Source/UI/TimecodeUIListener.h"
#include "framework/property/Property.h"
#include "yului/controls/UI_TextButton.h"
#include "yului/controls/UI_TextEdit.h"
#include "yului/ui/UI_LayoutView.h"
#include "yului/ui/UI_NodeBuilder.h"

namespace yului::controls {
class UI_ControlChangedMessage;
class UI_InteractiveControlChangedMessage;
}  // namespace yului::controls

namespace kelvra::ui {

class PellnoteView : public yului::ui::UI_LayoutView,
                     public kelvra::appProps::CAppPropsManager,
                     public TimecodeUIListener,
                     public ClipUIListener,
                     public KeyboardShortcutsUIListener {
 public:
  static constexpr int kRows = 9;
  // What a preset text holds; typing past it is undone.
  static constexpr std::size_t kMaxPresetText = 128;

  PellnoteView();
  ~PellnoteView() override;
  const char* UI_GetClassName() const override { return "kelvra::ui::PellnoteView"; }

  void BuildControls();
  void UI_SizeChanged(const yului::ui::RectF& localRect) override;
  void UpdateButtonStates();
  void UpdateTooltips();

  void CurrentTime(App*, std::int64_t playerPosition, std::int64_t liveTime) override;
  void SelectionChanged(App*, std::vector<CClipInfoPtr> clips) override;
  void ClipChanged(App*, CClipInfoPtr clip) override;
  void KeyboardShortcutsChanged(App*) override { UpdateTooltips(); }

  yului::controls::UI_TextEdit* GetEdit(int n) const { return rows_[Index(n)].edit.get(); }
  yului::controls::UI_TextButton* GetButton(int n) const { return rows_[Index(n)].button.get(); }

 private:
  struct Row {
    boost::intrusive_ptr<yului::controls::UI_TextEdit> edit;
    boost::intrusive_ptr<yului::controls::UI_TextButton> button;
    std::u16string accepted;
    std::unique_ptr<qd::property::WideStringMember> preset;
  };
  static std::size_t Index(int n) { return static_cast<std::size_t>(n - 1); }
  void OnTextEditChanged(const yului::controls::UI_InteractiveControlChangedMessage& message);
  void OnInsertButton(const yului::controls::UI_ControlChangedMessage& message);
  void AcceptTextLength(Row& row);

  yului::ui::UI_NodeMap nodes_;
  std::array<Row, kRows> rows_;
  CClipInfoPtr clip_;
  std::int32_t selectedCount_ = 0;
  std::int64_t currentTime_ = 0;
  yului::ui::UI_NodeP root_;
};

}  // namespace kelvra::ui
