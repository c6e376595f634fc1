#pragma once

#include "yului/controls/UI_OutlineBox.h"
#include "yului/controls/UI_StaticText.h"
#include "yului/ui/UI_Dialog.h"
#include "yului/ui/UI_NodeBuilder.h"

namespace kelvra::ui {

// What the program's layout dialogs share: the layout built into the
// dialog, group frames with a gap for their titles, and OK and Cancel.
namespace layoutdialog {

// Loads the layout resource `name` (type "xml") through the application's
// resource manager and builds it with the dialog's drawing supplier and
// `factory`, filling `nodes`; the dialog takes the root's size as its
// content size and the root as its content, shown. Null (and an empty
// dialog) when there is no resource manager or the layout gives no root.
yului::ui::UI_NodeP Build(yului::ui::UI_Dialog& dialog, const char* name, yului::ui::UI_NodeMap& nodes,
                          const yului::ui::UI_NodeFactory& factory = {});

// Shows a group frame and its title and leaves a gap in the frame behind
// the title: from 10 units right of the frame's left edge, as wide as the
// title's text (in the title's own font) plus `margin` and 12 high, its
// right bound rounded up to a whole unit; the title becomes as wide as the
// gap. Either may be missing.
void FrameTitle(yului::controls::UI_OutlineBox* frame, yului::controls::UI_StaticText* title, float margin);

// Finds ID_BTN_OK and ID_BTN_CANCEL; only when both exist they take the
// keyboard focus, are shown and become the dialog's buttons (OK first).
void SetUpButtons(yului::ui::UI_Dialog& dialog, const yului::ui::UI_NodeMap& nodes);

}  // namespace layoutdialog

}  // namespace kelvra::ui
