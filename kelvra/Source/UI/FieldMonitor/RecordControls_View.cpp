/*
 * Builds the Stop and Record buttons from a layout resource and paints a dropped-frame count over
 * the Record button. The constructor loads the node tree and registers for recording events, but
 * the buttons stay empty until SetUpControls() has run. From then on FramesDropped() stores each
 * new total and asks for a redraw, and UI_Draw() works the indicator out afresh from that total,
 * so no layout is cached.
 */
#include "Source/UI/FieldMonitor/RecordControls_View.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Source/UI/FieldMonitor/TransportServices.h"
#include "model/Localize.h"
#include "model/StringUtility.h"
#include "yulcore/Utf16.h"
#include "yului/drawbot/DrawContext.h"
#include "yului/ui/Theme.h"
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
    : services_(TransportServices::Get()), root_(BuildViewLayout(resources, "RecordCtrls_View", nullptr)) {
  services_.AddListeners(this, nullptr, nullptr);
}

RecordControls_View::~RecordControls_View() { services_.RemoveListeners(this, nullptr, nullptr); }

void RecordControls_View::FramesDropped(App*, std::uint32_t total) {
  // An unchanged total costs no redraw. A return to 0 does pass, and that redraw removes the band.
  if (total == framesDropped_) return;
  framesDropped_ = total;
  UI_Invalidate();
}

std::u16string RecordControls_View::DropIndicatorText() const {
  if (framesDropped_ == 0) return {};
  return utility::FillParameters(Localize("$$$/FieldMonitor/RecordControls/FramesDropped=^1 dropped"),
                                 {yulcore::ToUTF16(std::to_string(framesDropped_))});
}

RecordControls_View::DropIndicator RecordControls_View::LayOutDropIndicator() const {
  if (framesDropped_ == 0 || !recordButton_) return {};
  const yului::ui::RectF button = recordButton_->UI_GetLocalRectF(true);
  // The band takes at most half the button: a height of 48 gives 16 pixels, a height of 20 gives
  // 10.
  const float height = std::min(16.f, button.height / 2);
  DropIndicator shown{{button.x, button.y + button.height - height, button.width, height}, {}, nullptr};
  // The button sits between the Stop button and the controls' edge: the
  // text shrinks to the band rather than being cut.
  const yului::drawbot::FontP normal = recordButton_->GetFont();
  // The text is centred, so this leaves two pixels free on either side.
  const float room = button.width - 4;
  // The full text is tried at every size before the bare count is. From a 9 pixel font the sizes
  // are 9, 8.5, 8, 7.5 and 7, then the same again for the count. If nothing fits, the last attempt
  // is returned and the drawing truncates it.
  for (const std::u16string& text : {DropIndicatorText(), yulcore::ToUTF16(std::to_string(framesDropped_))}) {
    for (float size = normal->GetSize(); size >= 7.f; size -= 0.5f) {
      yului::drawbot::FontP font =
          size == normal->GetSize()
              ? normal
              : UI_GetDrawSupplier()->NewFont(yului::ui::GetFontName(0), size, recordButton_->GetFontStyle());
      shown.text = text;
      shown.font = font;
      if (font->MeasureText(text) <= room) return shown;
    }
  }
  return shown;
}

void RecordControls_View::UI_Draw(yului::drawbot::DrawContext& context) {
  // The base class draws first, so that the band lies on top of what it painted.
  UI_LayoutView::UI_Draw(context);
  const DropIndicator shown = LayOutDropIndicator();
  // An empty font is the sign that there is no indicator to draw.
  if (!shown.font) return;
  // A red band across the foot of the Record button, white text on it.
  context.FillRect(shown.band, {0.85f, 0.05f, 0.05f, 1});
  context.DrawText(shown.text, shown.band, shown.font, {1, 1, 1, 1}, yului::drawbot::kAlignCenter,
                   yului::drawbot::kTruncateEnd);
}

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
  // The view may have received its size before the buttons were found, so they are placed now.
  UI_SizeChanged(UI_GetLocalRectF());
}

void RecordControls_View::UI_SizeChanged(const yului::ui::RectF& r) {
  UI_LayoutView::UI_SizeChanged(r);
  if (root_) root_->UI_SetLocalRectF(r);
  // One pixel is kept for the gap: a view 201 wide gives two buttons of 100, the second starting
  // at 101. The lower limit avoids a negative width in a view narrower than one pixel.
  const float width = std::max(0.f, (r.width - 1) / 2);
  if (stopButton_) stopButton_->UI_SetLocalRectF({0, 0, width, r.height});
  if (recordButton_) recordButton_->UI_SetLocalRectF({width + 1, 0, width, r.height});
  UI_Invalidate();
}

}  // namespace kelvra::ui
