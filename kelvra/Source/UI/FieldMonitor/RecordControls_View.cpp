#include "Source/UI/FieldMonitor/RecordControls_View.h"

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
  root_->UI_SetLocalRectF(UI_GetLocalRectF());
  root_->UI_Show(true);
  ChildPushBack(root_);
  UI_Invalidate();
}

}  // namespace kelvra::ui
