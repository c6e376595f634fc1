/*
 * Passes type 0 and an empty flyout to the base panel, whose command lookup then finds no match.
 */
#include "Source/UI/Scopes/VectorScope_TabPanel.h"

#include "model/Localize.h"

namespace kelvra::ui {

VectorScope_TabPanel::VectorScope_TabPanel(yulworkspace::workspace::Workspace* workspace,
                                           yulworkspace::workspace::Frame* frame)
    : Scope_TabPanel(workspace, frame, kKindId, Localize(kTabName), Kind::kVectorscope, 0,
                     "Vectorscope Panel", "Vectorscope", {}) {}

}  // namespace kelvra::ui
