/*
 * Keeps the measuring frame's switch, size and rectangle in the analyzer property set in step with
 * a check box and a slider, and lays three live meters over placeholders of the layout. The
 * constructor builds the node tree and subscribes to the set; BindLayout then finds the controls
 * by id, attaches the handlers and starts the meters. A user's move goes from control to handler
 * to key, and a key changed elsewhere comes back through OnPropertyChanged to the control. The
 * counter sliding_ keeps the two directions from chasing each other during a slider move.
 */
#include "Source/UI/Aimwell/AimwellControls_SubView.h"

#include <algorithm>
#include <string>

#include "Source/UI/Aimwell/Aimwell_SubWindowView.h"
#include "Source/UI/CAppProps.h"
#include "Source/UI/FindControl.h"
#include "Source/UI/HelpPage.h"
#include "framework/property/Atom.h"
#include "yului/ui/Theme.h"
#include "yului/utils/DrawUtils.h"
#include "zul/utility/Resources.h"

namespace kelvra::ui {

namespace {

using yului::controls::UI_Checkbox;
using yului::controls::UI_Slider;

constexpr const char* kPlaceholders[3] = {"ID_SUBVIEW_FOCUS", "ID_SUBVIEW_EXPOSURE",
                                          "ID_SUBVIEW_WHITEBALANCE"};
// The smallest side the slider shrinks the frame to, and the slider's foot.
constexpr float kSmallestSide = 0.25f;
constexpr float kSliderMin = 25.0f;

// Null for an id the layout lacks; callers test the result before using it.
yului::ui::UI_NodeP Node(const yului::ui::UI_NodeMap& nodes, const char* id) {
  auto it = nodes.find(id);
  return it != nodes.end() ? it->second : nullptr;
}

}  // namespace

// If the layout can't be loaded or built, root_ stays null and BindLayout does nothing.
AimwellControls_SubView::AimwellControls_SubView()
    : analyzer_(appProps->analyzer.Get()),
      frameEnabled_(QDGetAtom("AimwellFrameEnabled"), 0, appProps->analyzer.Get()),
      frameSize_(QDGetAtom("AimwellFrameSize"), 50.0f, appProps->analyzer.Get()),
      whiteCenter_(QDGetAtom("WhiteCenter"), qd::math::Rect{0.25f, 0.25f, 0.75f, 0.75f},
                   appProps->analyzer.Get()) {
  if (yului::utility::ResourceManager* resources = zul::utility::GetResourceManager()) {
    std::vector<std::uint8_t> layout;
    if (resources->LoadResource("Aimwell", "xml", layout)) {
      yului::ui::UI_NodeBuilder builder(layout, "Aimwell");
      root_ = builder.Build(UI_GetDrawSupplier(), &nodes_, {});
      if (root_) root_->UI_SetLocalRectF(root_->UI_GetLocalRectF(true));
    }
  }
  // Comes last, when the properties and nodes that OnPropertyChanged reads are in place. The
  // destructor undoes it.
  if (analyzer_ != nullptr) analyzer_->Advise(this, 0, 0, 2);
}

// Unsubscribes before it clears the switch, so that this write does not call back into a view
// being destroyed.
AimwellControls_SubView::~AimwellControls_SubView() {
  for (auto& meter : meters_)
    if (meter) meter->StopMeter();
  if (analyzer_ != nullptr) analyzer_->Unadvise(this, 0, 2);
  // Closing the assistant takes the frame off the Field Monitor.
  frameEnabled_ = 0u;
  for (int i = 2; i >= 0; --i) meters_[i].reset();
}

void AimwellControls_SubView::BindLayout() {
  if (!root_) return;
  frameLabel_ = Node(nodes_, "ID_TEXT_FRAME_LABEL");
  if (frameLabel_) frameLabel_->UI_Show(true);
  check_ = FindControl<UI_Checkbox>(nodes_, "ID_CHK_FRAME_ENABLE");
  if (check_) {
    // Set before the handler is attached, so the starting value is not taken for a user's change.
    // A stored value other than 1 shows as off.
    check_->SetValue(frameEnabled_.Get() == 1 ? 1 : 0);
    check_->NotifyWhenChanged(
        [this](const yului::controls::UI_ControlChangedMessage& m) { OnFrameEnableChanged(m); });
    check_->SetWantsKeyboardFocus(true);
  }
  slider_ = FindControl<UI_Slider>(nodes_, "ID_SLIDER_FRAME");
  if (slider_) {
    slider_->SetValue(frameSize_.Get());
    // One handler serves both notifications; a second report of the same value changes nothing,
    // because the handler compares it with the stored size.
    auto onSize = [this](const yului::controls::UI_ControlChangedMessage& m) { OnFrameSizeChanged(m); };
    slider_->NotifyWhenChangedInteractively(onSize);
    // Keys step the slider with a plain change.
    slider_->NotifyWhenChanged(onSize);
    slider_->SetWantsKeyboardFocus(true);
  }
  for (int i = 0; i < 3; ++i) placeholders_[i] = Node(nodes_, kPlaceholders[i]);
  help_ = FindControl<yului::controls::UI_TextButton>(nodes_, "ID_HELP_AIMWELL_MAIN");
  if (help_) {
    help_->NotifyWhenChanged(
        [this](const yului::controls::UI_ControlChangedMessage& m) { OnHelpClicked(m); });
    help_->SetWantsKeyboardFocus(true);
  }
  root_->UI_SetLocalRectF(UI_GetLocalRectF(false));
  root_->UI_Show(true);
  ChildPushBack(root_);
  // The meters lie over their placeholders, focus, exposure, white balance.
  for (std::uint32_t i = 0; i < 3; ++i) {
    meters_[i] = new Aimwell_SubWindowView;
    meters_[i]->UI_Show(true);
    // The order matters: CreateMeterWindow takes its bounds from this rectangle, and SetMeterKind
    // sizes the bar only if the window exists and registers the renderer with it.
    meters_[i]->UI_SetLocalRectF(PlaceOf(placeholders_[i]));
    ChildPushBack(meters_[i]);
    meters_[i]->CreateMeterWindow();
    meters_[i]->SetMeterKind(i);
  }
  for (auto& meter : meters_) meter->StartMeter();
  UI_SizeChanged(UI_GetLocalRectF(false));
}

// The placeholder may lie several levels down in the layout, so its own rectangle goes through the
// matrix from it to this view. A missing placeholder gives an empty rectangle.
yului::ui::RectF AimwellControls_SubView::PlaceOf(const yului::ui::UI_NodeP& placeholder) const {
  if (!placeholder) return {};
  const yului::ui::Matrix m = placeholder->UI_GetSelfToSpecificParentMatrix(this);
  return m.Map(placeholder->UI_GetLocalRectF(false));
}

// The meters are children of this view and not of the placeholders, so they have to be moved by
// hand. Before BindLayout the pointers are null and nothing happens.
void AimwellControls_SubView::PlaceMeters() {
  for (int i = 0; i < 3; ++i)
    if (meters_[i] && placeholders_[i]) meters_[i]->UI_SetLocalRectF(PlaceOf(placeholders_[i]));
}

void AimwellControls_SubView::UI_SizeChanged(const yului::ui::RectF& localRect) {
  UI_LayoutView::UI_SizeChanged(localRect);
  // The layout is resized first, since PlaceMeters reads where its placeholders now lie.
  if (root_) root_->UI_SetLocalRectF(localRect);
  PlaceMeters();
  UI_Invalidate();
}

void AimwellControls_SubView::UI_Draw(yului::drawbot::DrawContext& context) {
  // Each meter sits in a rounded frame one unit wider than its bar.
  for (const auto& meter : meters_) {
    if (!meter) continue;
    yului::ui::RectF r = meter->UI_GetLocalRectF(true);
    r = {r.x - 1, r.y - 1, r.width + 2, r.height + 2};
    yului::utils::DrawRoundedGradient(context, r, 3.0f, yului::ui::GetColor(14), yului::ui::GetColor(15),
                                      0.42f, 90);
  }
  UI_LayoutView::UI_Draw(context);
}

// Stores any non-zero box value as 1, the one value that is read back as on.
void AimwellControls_SubView::OnFrameEnableChanged(const yului::controls::UI_ControlChangedMessage& message) {
  auto box = MessageControl<UI_Checkbox>(message);
  if (!box || box != check_) return;
  frameEnabled_ = box->GetValue() != 0 ? 1u : 0u;
}

void AimwellControls_SubView::OnFrameSizeChanged(const yului::controls::UI_ControlChangedMessage& message) {
  auto slider = MessageControl<UI_Slider>(message);
  if (!slider || slider != slider_) return;
  // Writing whiteCenter_ below notifies this view too; while the count is above 0,
  // OnPropertyChanged leaves the slider and the size alone. A count also holds through a nested
  // call, where a flag would be cleared too early.
  ++sliding_;
  const double before = frameSize_.Get(), after = slider->GetValue();
  if (before != after) {
    frameSize_ = static_cast<float>(after);
    // Each side moves by half the change: the frame grows or shrinks about
    // its centre, never below a quarter of the picture through the slider.
    const float d = static_cast<float>((after - before) / 100.0 * 0.5);
    qd::math::Rect r = whiteCenter_.Get();
    // Each axis is tested on its own. From 50 to 25, d is -0.125: a width of 0.25 would fall to 0
    // and stays, while a height of 0.5 shrinks to 0.25.
    if ((r.x2 + d) - (r.x1 - d) >= kSmallestSide) r.x1 -= d, r.x2 += d;
    if ((r.y2 + d) - (r.y1 - d) >= kSmallestSide) r.y1 -= d, r.y2 += d;
    r.x1 = std::max(r.x1, 0.0f), r.y1 = std::max(r.y1, 0.0f);
    r.x2 = std::min(r.x2, 1.0f), r.y2 = std::min(r.y2, 1.0f);
    whiteCenter_ = r;
    // Near the picture's edges the clamped frame decides; the slider follows.
    const float shown = (r.y2 - r.y1) * 100.0f;
    if (shown != frameSize_.Get()) ShowFrameSize(shown);
  }
  --sliding_;
}

// The key keeps the true size even when the slider cannot show it: 12.5 is stored as 12.5, with
// the slider at 25.
void AimwellControls_SubView::ShowFrameSize(float percent) {
  frameSize_ = percent;
  if (slider_) slider_->SetValue(std::max(percent, kSliderMin));
}

void AimwellControls_SubView::OnHelpClicked(const yului::controls::UI_ControlChangedMessage& message) {
  auto button = MessageControl<yului::controls::UI_TextButton>(message);
  if (button && button == help_) DisplayHelpPage("ID_HELP_AIMWELL");
}

// Reacts to the rectangle and the switch. A write to "AimwellFrameSize" moves nothing here, so
// ShowFrameSize can store it without a loop.
void AimwellControls_SubView::OnPropertyChanged(qd::property::IPropertySet* set, qd::property::QDAtom atom,
                                                std::int32_t, std::uint32_t) {
  if (set != analyzer_) return;
  const std::string name = QDAtomName(atom);
  if (name == "WhiteCenter" && sliding_ == 0) {
    const qd::math::Rect r = whiteCenter_.Get();
    ShowFrameSize((r.y2 - r.y1) * 100.0f);
  } else if (name == "AimwellFrameEnabled" && check_) {
    check_->SetValue(frameEnabled_.Get() == 1 ? 1 : 0);
  }
}

}  // namespace kelvra::ui
