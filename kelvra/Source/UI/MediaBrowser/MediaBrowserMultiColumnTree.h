#pragma once

#include "yului/controls/UI_MultiColumnTree.h"

namespace MediaBrowser {

// The tree both halves of the Media Browser show their rows in: the panel's
// background behind the rows, no frame, and the selection in the focused
// colour only while the tree has the keyboard focus.
class MediaBrowserMultiColumnTree : public yului::controls::UI_MultiColumnTree {
 public:
  MediaBrowserMultiColumnTree();
  const char* UI_GetClassName() const override { return "MediaBrowser::MediaBrowserMultiColumnTree"; }

  void DrawFrame(yului::drawbot::DrawContext& context) override;
  yului::ui::UI_Color GetRowSelectionColor() const;
};

}  // namespace MediaBrowser
