/*
 * Builds a dialog from a picture and a layout resource, sizes it to hold both, and ends it with OK
 * on a mouse release or a key press. The constructor must build the layout before sizing, because
 * the content size depends on the root's rectangle. Drawing goes from back to front: background,
 * picture, then the layout's controls.
 */
#include "yului/sharedui/YULAboutDlog.h"

#include <QDialog>

#include "yulcore/ErrorManager.h"
#include "yului/drawbot/DrawContext.h"
#include "yului/ui/MouseEvent.h"
#include "yului/ui/Theme.h"
#include "yului/utility/DrawbotImageResourceCache.h"
#include "yului/utility/ResourceManager.h"

namespace yului::sharedui {

namespace {

// Pictures of about boxes are looked up once a process.
utility::DrawbotImageResourceCache& Pictures() {
  // The cache is never deleted, so no static destructor runs for its pictures at exit.
  static utility::DrawbotImageResourceCache* cache = new utility::DrawbotImageResourceCache;
  return *cache;
}

}  // namespace

YULAboutDlog::YULAboutDlog(utility::ResourceManager* resources, const std::string& layoutName,
                           ui::PointF origin, const std::string& pictureName,
                           drawbot::SupplierInterface* supplier, ui::UI_Node* parent,
                           const ui::UI_NodeFactory& factory, bool frame)
    : UI_Dialog(supplier, {}, {}, {}, false, parent) {
  SetDialogName(layoutName);
  if (!frame)
    if (QDialog* dialog = GetQDialog()) dialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  picture_ = resources ? Pictures().GetImage(resources, UI_GetDrawSupplier(), pictureName) : nullptr;
  std::vector<std::uint8_t> bytes;
  if (!resources || !resources->LoadResource(layoutName, "xml", bytes)) {
    yulcore::config::ThrowError(1, "$$$/yului/Error/NoLayout=There is no layout ^1.", 0, 0, true,
                                {yulcore::ToUTF16(layoutName), {}, {}, {}});
    // Leaving here keeps root_ null and nodes_ empty, so GetNodeForID gives null for any id.
    return;
  }
  ui::UI_NodeBuilder builder(bytes, layoutName);
  root_ = builder.Build(UI_GetDrawSupplier(), &nodes_, factory);
  ui::RectF layout = root_ ? root_->UI_GetLocalRectF(true) : ui::RectF{};
  // The layout's far edge is origin plus size: a 200 x 100 layout at (20, 30) needs 220 x 130, and
  // a 300 x 120 picture makes that 300 x 130.
  float width = origin.x + layout.width, height = origin.y + layout.height;
  if (picture_) {
    width = std::max(width, static_cast<float>(picture_->GetWidth()));
    height = std::max(height, static_cast<float>(picture_->GetHeight()));
  }
  SetContentSize(width, height);
  if (root_) {
    root_->UI_SetLocalRectF({origin.x, origin.y, layout.width, layout.height});
    ChildPushBack(root_);
  }
}

ui::UI_NodeP YULAboutDlog::GetNodeForID(const std::string& id) const {
  auto it = nodes_.find(id);
  return it == nodes_.end() ? nullptr : it->second;
}

void YULAboutDlog::UI_Draw(drawbot::DrawContext& context) {
  ui::RectF r = UI_GetLocalRectF(false);
  context.FillRect(r, ui::GetColor(277));
  if (picture_)
    context.DrawImage(picture_, {0, 0, static_cast<float>(picture_->GetWidth()),
                                 static_cast<float>(picture_->GetHeight())});
  UI_DrawChildren(context);
}

bool YULAboutDlog::UI_DoMouseEvent(ui::UI_Node*, const ui::MouseEvent& event) {
  // The IsOpen test keeps a release that arrives after the dialog has ended from ending it a
  // second time.
  if (event.GetAction() != ui::MouseEvent::kRelease || !IsOpen()) return false;
  EndDialog(ui::UI_DialogViewContainer::kOK);
  return true;
}

bool YULAboutDlog::UI_DoKeyboardEvent(ui::UI_Node*, const ui::KeyboardEvent& event) {
  if (event.GetAction() != ui::KeyboardEvent::kKeyDown || !IsOpen()) return false;
  EndDialog(ui::UI_DialogViewContainer::kOK);
  return true;
}

}  // namespace yului::sharedui
