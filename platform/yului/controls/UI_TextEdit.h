#pragma once

#include <string>

#include "yului/controls/UI_InteractiveControlView.h"

class QLineEdit;

namespace yului::controls {

// A one-line text field on a QLineEdit. Every edit by the user reports an
// interactive change (changing); leaving the field or Return commits it
// (the committed-change handler, when the text differs from the last
// committed one). Tab, Shift+Tab, Return and Escape go to the toolkit
// first, so focus order and dialog keys work from inside the field.
class UI_TextEdit : public UI_InteractiveControlView {
 public:
  UI_TextEdit();
  const char* UI_GetClassName() const override { return "yului::controls::UI_TextEdit"; }

  std::u16string GetValue() const;
  // Sets the text without a message.
  void SetValue(const std::u16string& text);
  void SetText(std::u16string text) override { SetValue(text); }
  void GetSelection(int& start, int& end) const;
  void SetSelection(int start, int end);
  void SetPlaceholder(const std::u16string& text);
  void SetMaxLength(int length);
  QLineEdit* GetLineEdit() const;

  // Called by the field (an edit, a commit).
  void OnEdited();
  void OnCommit();

 protected:
  void UI_TakeWidgetFocus() override;

 private:
  std::u16string committed_;
};

// The layout's small text field.
class UI_TextEdit_S : public UI_TextEdit {
 public:
  const char* UI_GetClassName() const override { return "yului::controls::UI_TextEdit_S"; }
};

}  // namespace yului::controls
