#include "Source/UI/FieldMonitor/RecordControls_View.h"

#include <algorithm>
#include <vector>

#include "Source/UI/FieldMonitor/TransportServices.h"
#include "yului/ui/UI_NodeBuilder.h"

namespace kelvra::ui {

yului::ui::UI_NodeP BuildViewLayout(yului::utility::ResourceManager* resources, const char* name,
                                    yului::ui::UI_NodeMap* ids) {
  if (resources == nullptr) return {};
  std::vector<std::uint8_t> bytes;
  if (!resources->LoadResource(name, "xml", bytes)) return {};
  yului::ui::UI_NodeBuilder builder(bytes, name);
  return builder.Build(nullptr, ids);
}

RecordControls_View::RecordControls_View()
    : RecordControls_View(TransportServices::Get().GetResourceManager()) {}

RecordControls_View::RecordControls_View(yului::utility::ResourceManager* resources)
    : root_(BuildViewLayout(resources, "RecordCtrls_View", nullptr)) {}

void RecordControls_View::SetUpControls() {
  if (!root_) return;
  auto button = [&](const char* id) {
    return boost::intrusive_ptr<yului::controls::UI_PictureButton>(
        dynamic_cast<yului::controls::UI_PictureButton*>(root_->UI_ChildGetFromID(id).get()));
  };
  stopButton_ = button("ID_PICBTN_STOP");
  recordButton_ = button("ID_PICBTN_RECORD");
  root_->UI_Show(true);
  ChildPushBack(root_);
  UI_SizeChanged(UI_GetLocalRectF());
}

void RecordControls_View::UI_SizeChanged(const yului::ui::RectF& r) {
  UI_LayoutView::UI_SizeChanged(r);
  if (root_) root_->UI_SetLocalRectF(r);
  const float width = std::max(0.f, (r.width - 1) / 2);
  if (stopButton_) stopButton_->UI_SetLocalRectF({0, 0, width, r.height});
  if (recordButton_) recordButton_->UI_SetLocalRectF({width + 1, 0, width, r.height});
  UI_Invalidate();
}

}  // namespace kelvra::ui
