/*
 * Builds and runs a workspace tab that shows video inside a layout loaded from an XML resource.
 * The constructor creates the video view first, then the layout, finds the layout's views by id
 * and registers for notifications; the destructor unregisters before it releases those views.
 * Size, setting, input and clip changes all meet in UpdateVideoViewport, which zooms and scrolls a
 * placeholder scroll view and hands the visible rectangle to the video view. The state behind this
 * is the view centre, kept in unzoomed picture units. Menus and commands act through the link
 * object and the stored properties rather than on the views.
 */
#include "Source/UI/FieldMonitor/FieldMonitor_TabPanel.h"

#include <QWidget>
#include <algorithm>
#include <vector>

#include "Source/UI/App.h"
#include "Source/UI/CAppProps.h"
#include "Source/UI/FieldMonitor/AudioPeak_SubWindowView.h"
#include "Source/UI/FieldMonitor/FieldMonitorLink.h"
#include "Source/UI/FieldMonitor/FieldMonitor_SubWindowView.h"
#include "Source/UI/FieldMonitor/MonitorControls_View.h"
#include "Source/UI/FieldMonitor/RecordControls_View.h"
#include "Source/UI/FieldMonitor/TimeCodeCurrent_View.h"
#include "Source/UI/FieldMonitor/TimeCodeDuration_View.h"
#include "Source/UI/FieldMonitor/TransportControls_View.h"
#include "Source/UI/UserNotifications_View.h"
#include "base/UiQueue.h"
#include "framework/appprops/AppPropsDefaults.h"
#include "framework/property/Atom.h"
#include "model/Localize.h"
#include "yului/drawbot/DrawContext.h"
#include "yului/ui/PopupMenu.h"
#include "yului/ui/Theme.h"
#include "yului/ui/UI_NodeBuilder.h"
#include "yului/utility/OS_Menu.h"
#include "yului/utility/ResourceManager.h"
#include "yului/utils/DrawUtils.h"

namespace yulworkspace::workspace {

namespace {

using kelvra::appProps::DefaultFloat;
using kelvra::appProps::DefaultUInt32;
using kelvra::ui::FieldMonitorLink;
using kelvra::ui::Localize;
using yului::controls::UI_ScrollView;
using yului::ui::RectF;

constexpr std::uint32_t kAllKeys = 2;
// The video view's first size, until the layout places it.
constexpr RectF kStartRect{0, 0, 720, 400};

qd::property::QDAtom Atom(const char* key) { return QDGetAtom(key, true); }

// Finds a child by id and casts it to the expected class. The result is null when the root is
// null, the id is absent or the node is of another class, so callers must test it. The local node
// keeps a reference until the returned pointer has taken its own.
template <class T>
boost::intrusive_ptr<T> FindAs(const yului::ui::UI_NodeP& root, const char* id) {
  if (!root) return nullptr;
  yului::ui::UI_NodeP node = root->UI_ChildGetFromID(id);
  return boost::intrusive_ptr<T>(dynamic_cast<T*>(node.get()));
}

}  // namespace

// The value is an index into the table: 3 gives 1.5, 8 gives 10, and 9 lies outside it and gives
// 1. The result is never below 1, which TakeCentre relies on when it divides by it.
float FieldMonitor_TabPanel::ZoomOf(std::uint32_t config) {
  static constexpr float kZooms[] = {1, 1, 1, 1.5f, 2, 4, 6, 8, 10};
  return config < std::size(kZooms) ? kZooms[config] : 1.0f;
}

// Binds each setting to its key, its registered default and the application property set, then
// builds the views before registering for application and property notifications, so that those
// handlers find the views in place.
FieldMonitor_TabPanel::FieldMonitor_TabPanel(Workspace* workspace, Frame* frame, std::u16string name,
                                             EventHandler handler)
    : TabPanel(workspace, frame, true, kTabType, std::move(name), std::move(handler), true),
      viewPortConfig_(Atom("ViewPortConfig"), DefaultUInt32("ViewPortConfig"), appProps->application.Get()),
      fileFormatDV_(Atom("FileFormatDV"),
                    static_cast<std::int32_t>(kelvra::appProps::Default("FileFormatDV").integer),
                    appProps->application.Get()),
      recording_(Atom("recording"), DefaultUInt32("recording"), appProps->application.Get()),
      removeFlaggedFrames_(Atom("RemoveFlaggedFrames"), DefaultUInt32("RemoveFlaggedFrames"),
                           appProps->application.Get()),
      monitorAR_(Atom("MonitorAR"), DefaultUInt32("MonitorAR"), appProps->application.Get()),
      monitorARCustom_(Atom("MonitorARCustom"), DefaultFloat("MonitorARCustom"), appProps->application.Get()),
      visibleLines_(Atom("VisibleLines"), DefaultUInt32("VisibleLines"), appProps->application.Get()) {
  // The video view must exist before the layout, because ConnectLayoutViews raises its window and
  // LayOutViews places it over the scroll view.
  CreateVideoView();
  BuildLayout();
  if (kelvra::ui::App* app = kelvra::ui::App::Get()) app->AddAttachment(this);
  // Either set may be null. Both report to OnPropertyChanged, which picks out the keys it needs by
  // atom.
  for (qd::property::IPropertySet* set : {appProps->videoPanel.Get(), appProps->application.Get()})
    if (set != nullptr) set->Advise(this, 0, 0, kAllKeys);
  if (kelvra::ui::App* app = kelvra::ui::App::Get()) app->AddPlayerUIListener(this);
  Log("Field Monitor Opened");
  // Comes last, so that any notification the reload causes meets a panel that has finished
  // registering.
  Link().ReloadMonitoredClip();
}

FieldMonitor_TabPanel::~FieldMonitor_TabPanel() {
  // Queued work may still hold a copy of the Pending block. Clearing the flag first makes such
  // work return before it uses the panel. This needs no lock, because the destructor and the
  // queued work both run on the UI thread.
  pending_->alive = false;
  if (kelvra::ui::App* app = kelvra::ui::App::Get()) app->RemovePlayerUIListener(this);
  Link().RemoveUIListener(this);
  // Mirrors the constructor's Advise loop, null test included. A set added to one loop must be
  // added to the other, or it would go on calling a destroyed panel.
  for (qd::property::IPropertySet* set : {appProps->videoPanel.Get(), appProps->application.Get()})
    if (set != nullptr) set->Unadvise(this, 0, kAllKeys);
  if (kelvra::ui::App* app = kelvra::ui::App::Get()) app->RemoveAttachment(this);
  Log("Field Monitor Closed");
  // The strip's window calls the transport controls' marker handler: it
  // lets go of it, and goes, before the layout takes the controls away.
  if (audioPeakView_) {
    audioPeakView_->SetMarkerHandler(nullptr);
    ChildRemove(audioPeakView_.get());
  }
  audioPeakView_.reset();
  transportControls_.reset();
  userNotifications_.reset();
  waveformScrollView_.reset();
  layoutRoot_.reset();
  // The video view gives the crossbar's window back as it goes.
  if (videoView_) ChildRemove(videoView_.get());
  videoView_.reset();
  videoScrollView_.reset();
}

FieldMonitorLink& FieldMonitor_TabPanel::Link() const { return FieldMonitorLink::Get(); }

void FieldMonitor_TabPanel::Log(const char* label) {
  Link().LogUsageEvent("Field Monitor", "Field Monitor Panel", label);
}

// The view is placed, shown and made a child before AttachVideoWindow. The audio strip follows the
// same order before CreateStripWindow. The start rectangle holds until LayOutViews first runs with
// a real size.
void FieldMonitor_TabPanel::CreateVideoView() {
  videoView_ = new yului::ui::FieldMonitor_SubWindowView;
  videoView_->UI_Show(true);
  videoView_->UI_SetLocalRectF(kStartRect);
  ChildPushBack(videoView_);
  videoView_->AttachVideoWindow();
}

// Called by the node builder with the class names found in the layout. They are compared exactly
// as spelled here, so a name must change together with the layout. A name that no longer matches
// falls through to the toolkit's own node, and the FindAs cast in ConnectLayoutViews then gives
// null.
yului::ui::UI_NodeP FieldMonitor_TabPanel::CreateLayoutNode(const std::u16string& className) {
  if (className == u"VideoScrollViewDCC" || className == u"WavefromViewDCC") return new UI_ScrollView;
  if (className == u"UserNotificationsViewDCC") {
    kelvra::ui::App* app = kelvra::ui::App::Get();
    // Without the application there is no status receiver to give the view. Null makes the builder
    // use its own node, and userNotifications_ then stays empty.
    if (app == nullptr) return nullptr;
    auto* view = new kelvra::ui::UserNotifications_View(app->GetStatusReceiver());
    view->UI_SetToolTip(Localize("$$$/FieldMonitorUser/NotificationTooltip=Status Display"));
    return view;
  }
  if (className == u"TimeCodeCurrentViewDCC") {
    auto* view = new kelvra::ui::TimeCodeCurrent_View;
    view->UI_SetToolTip(Localize("$$$/FieldMonitor/CurrentTimeTooltip=Current Time"));
    return view;
  }
  if (className == u"TimeCodeDurationViewDCC") {
    auto* view = new kelvra::ui::TimeCodeDuration_View;
    view->UI_SetToolTip(Localize("$$$/FieldMonitor/DurationTooltip=Duration"));
    return view;
  }
  if (className == u"TransportControlsViewDCC") return new kelvra::ui::TransportControls_View;
  if (className == u"RecordControlsViewDCC") return new kelvra::ui::RecordControls_View;
  if (className == u"MonitorCtrlsViewDCC") return new kelvra::ui::MonitorControls_View;
  // Any other class: the toolkit's own node of the layout's class.
  return nullptr;
}

// Each early return leaves a panel that has the video view but no layout. connected_ then stays
// false, and the later steps skip the views they cannot find.
void FieldMonitor_TabPanel::BuildLayout() {
  yului::utility::ResourceManager* resources = Link().GetResources();
  if (resources == nullptr) return;
  std::vector<std::uint8_t> bytes;
  if (!resources->LoadResource("FieldMonitor", "xml", bytes)) return;
  yului::ui::UI_NodeMap ids;
  yului::ui::UI_NodeBuilder builder(bytes, "FieldMonitor");
  yului::ui::UI_NodeP root = builder.Build(
      UI_GetDrawSupplier(), &ids, [this](const std::u16string& name) { return CreateLayoutNode(name); });
  if (!root) return;
  // The root must join the panel's tree before ConnectLayoutViews, which looks the layout up by id
  // starting from the panel.
  ChildPushBack(root);
  layoutRoot_ = root;
  ConnectLayoutViews();
  // A panel not yet sized keeps the layout's own size: anchored children
  // would not come back from a layout squeezed to nothing.
  root->UI_Show(true);
  LayOutViews(UI_GetLocalRectF());
}

// Finds the layout's views by id and sets each one up. A view that is missing is skipped, so the
// panel works with a partial layout. The order matters in two places: the record controls are set
// up before they are passed to the transport controls, and the audio strip is created before it
// gets its marker handler.
void FieldMonitor_TabPanel::ConnectLayoutViews() {
  yului::ui::UI_NodeP root = UI_ChildGetFromID("ID_VIEW_FIELDMONITOR");
  if (!root) return;
  // The placeholders stay in the layout, whose anchoring sizes them with
  // the panel; the layout fills the panel, so their rectangles are the
  // panel's too.
  videoScrollView_ = FindAs<UI_ScrollView>(root, "ID_SCROLLVIEW_VIDEO");
  if (videoScrollView_) {
    float width, height;
    PictureSize(&width, &height);
    videoScrollView_->SetContentRect({0, 0, width, height});
    // The first view centre is the middle of the unzoomed picture, for example (320, 240) for 640
    // x 480. The scroll callback is installed only after this, so the setup above does not reach
    // OnVideoScrolled.
    viewCentre_[0] = width / 2, viewCentre_[1] = height / 2;
    videoScrollView_->UI_Show(true);
    videoScrollView_->NotifyWhenScrolled([this] { OnVideoScrolled(); });
  }
  waveformScrollView_ = FindAs<UI_ScrollView>(root, "ID_SCROLLVIEW_WAVEFORM");
  if (waveformScrollView_) {
    waveformScrollView_->UI_Show(true);
    // The audio peak strip lies over its placeholder.
    audioPeakView_ = new kelvra::ui::AudioPeak_SubWindowView;
    audioPeakView_->UI_SetLocalRectF(waveformScrollView_->UI_GetLocalRectF(true));
    ChildPushBack(audioPeakView_);
    audioPeakView_->UI_Show(true);
    audioPeakView_->CreateStripWindow();
  }
  if (auto current = FindAs<kelvra::ui::TimeCodeCurrent_View>(root, "ID_LAYOUTVIEW_TIMECODE_CURRENT"))
    current->BuildTimecodeField();
  if (auto duration = FindAs<kelvra::ui::TimeCodeDuration_View>(root, "ID_LAYOUTVIEW_TIMECODE_DURATION"))
    duration->BuildDurationText();
  userNotifications_ = FindAs<kelvra::ui::UserNotifications_View>(root, "ID_LAYOUTVIEW_USER_NOTIFCATIONS");
  if (userNotifications_) {
    if (yului::utility::ResourceManager* resources = Link().GetResources())
      userNotifications_->Initialize(*resources, UI_GetDrawSupplier());
  }
  // The record controls' buttons go to the transport controls.
  auto record = FindAs<kelvra::ui::RecordControls_View>(root, "ID_LAYOUTVIEW_RECORDCTRLS");
  if (record) record->SetUpControls();
  transportControls_ = FindAs<kelvra::ui::TransportControls_View>(root, "ID_LAYOUTVIEW_TRANSPORT_CTRLS");
  if (transportControls_) {
    transportControls_->SetUpControls(record);
    // The strip gets a raw pointer to the transport controls, so the strip has to let go of it
    // before the controls are released, as the destructor does.
    if (audioPeakView_) audioPeakView_->SetMarkerHandler(transportControls_.get());
  }
  if (auto controls = FindAs<kelvra::ui::MonitorControls_View>(root, "ID_LAYOUTVIEW_MONITORCTRLS"))
    controls->SetUpControls();
  // The picture's window lies above the placeholder's scroll area.
  if (videoView_ && videoView_->GetPlatformWindow(false) != nullptr)
    videoView_->GetPlatformWindow(false)->raise();
  Link().AddUIListener(this);
  // Until this is set, OnInputChanged and OnPlayingClipChanged return at once, so they never work
  // on a half-built layout.
  connected_ = true;
}

// The width comes from height times aspect, not from the reported width, so pixels that are not
// square still give the right shape: 1440 x 1080 at 16:9 gives 1920 x 1080. With no usable format
// the size is 640 x 480. The negated test on the aspect also turns away a NaN.
void FieldMonitor_TabPanel::PictureSize(float* width, float* height) const {
  float format[3] = {0, 0, 0};
  if (!Link().GetVideoFormat(format) || format[0] <= 0 || format[1] <= 0 || !(format[2] > 0)) {
    format[1] = 480;
    format[2] = 4.0f / 3;
  }
  *width = format[1] * format[2];
  *height = format[1];
}

void FieldMonitor_TabPanel::UI_SizeChanged(const RectF& localRect) {
  TabPanel::UI_SizeChanged(localRect);
  LayOutViews(localRect);
}

// Places everything from the outside in. The layout root goes first because its anchoring sizes
// the two placeholders, whose rectangles are read afterwards for the video view and the audio
// strip. An empty rectangle is ignored, so a collapsed panel keeps its last arrangement.
void FieldMonitor_TabPanel::LayOutViews(const RectF& rect) {
  if (rect.width <= 0 || rect.height <= 0) return;
  if (layoutRoot_) layoutRoot_->UI_SetLocalRectF(rect);
  if (videoView_ && videoScrollView_) videoView_->UI_SetLocalRectF(videoScrollView_->GetViewableRectF());
  UpdateVideoViewport();
  if (waveformScrollView_) {
    waveformScrollView_->UpdateScrollView();
    if (audioPeakView_) {
      const RectF strip = waveformScrollView_->UI_GetLocalRectF(true);
      audioPeakView_->UI_SetLocalRectF(strip);
      audioPeakView_->SetStripBounds(strip);
      if (audioPeakView_->UI_GetOwnWidget() != nullptr) audioPeakView_->UI_GetOwnWidget()->raise();
    }
  }
  // The picture's window lies above the placeholder's scroll area, whatever
  // order the toolkit placed their widgets in.
  if (videoView_ && videoView_->UI_GetOwnWidget() != nullptr) videoView_->UI_GetOwnWidget()->raise();
}

// Turns the visible rectangle into a centre in unzoomed picture units. The picture size passed in
// is the zoomed one. For example, at zoom 2 a 400 x 300 view at (440, 330) has its centre at (640,
// 480), which is stored as (320, 240).
void FieldMonitor_TabPanel::TakeCentre(float z, float pictureWidth, float pictureHeight) {
  const RectF shown = videoScrollView_->GetViewedContentRectF();
  viewCentre_[0] = shown.x + shown.width / 2;
  viewCentre_[1] = shown.y + shown.height / 2;
  // A picture smaller than the view stays centred.
  if (shown.width > pictureWidth) viewCentre_[0] -= (shown.width - pictureWidth) / 2;
  if (shown.height > pictureHeight) viewCentre_[1] -= (shown.height - pictureHeight) / 2;
  viewCentre_[0] /= z;
  viewCentre_[1] /= z;
}

// Applies the current zoom to the scroll view and passes the result to the video view. Fit and
// Overscan leave viewCentre_ alone, so going back to a fixed zoom returns to the spot shown
// before.
void FieldMonitor_TabPanel::UpdateVideoViewport() {
  if (!videoScrollView_ || !videoView_) return;
  // The scroll calls below can trigger OnVideoScrolled. The flag makes it return, since it would
  // otherwise store a centre taken from a half-updated scroll view.
  updatingViewport_ = true;
  const std::uint32_t config = viewPortConfig_.Get();
  if (config <= 1) {
    // Fit and Overscan: nothing to scroll; the window's own view port fits.
    videoScrollView_->SetContentRect({0, 0, 0, 0});
    videoScrollView_->ScrollTo({0, 0});
    videoScrollView_->UpdateScrollView();
  } else {
    const float z = ZoomOf(config);
    float width, height;
    PictureSize(&width, &height);
    width *= z, height *= z;
    videoScrollView_->SetContentRect({0, 0, width, height});
    videoScrollView_->UpdateScrollView();
    const RectF visible = videoScrollView_->GetViewableRectF();
    // Scrolls so that the stored centre lands in the middle of the view. With a 640 x 480 picture
    // at zoom 2, centre (320, 240) and a 400 x 300 view, the left edge is 320 * 2 - 200 = 440 and
    // the top is 240 * 2 - 150 = 330.
    videoScrollView_->ScrollIntoView({viewCentre_[0] * z - visible.width / 2,
                                      viewCentre_[1] * z - visible.height / 2, visible.width, visible.height},
                                     true);
    // Reads the centre back, because the scroll view may not reach the requested place near an
    // edge. A centre of 50 at zoom 2 in a 400 wide view asks for a left edge of -100; if the view
    // stops at 0, the centre becomes 100.
    TakeCentre(z, width, height);
  }
  const RectF shown = videoScrollView_->GetViewedContentRectF();
  videoView_->SetVideoBounds(shown.x, shown.y, shown.width, shown.height);
  // The viewable area is read again here because the new content size may have changed it since
  // LayOutViews placed the view.
  videoView_->UI_SetLocalRectF(videoScrollView_->GetViewableRectF());
  videoView_->UI_Invalidate();
  updatingViewport_ = false;
}

// Handles scrolling that did not come from UpdateVideoViewport: the video view follows the visible
// rectangle, and the new centre is kept for the next zoom or size change. The content rectangle
// already has the zoomed size that TakeCentre expects.
void FieldMonitor_TabPanel::OnVideoScrolled() {
  if (updatingViewport_ || !videoScrollView_ || !videoView_) return;
  const RectF shown = videoScrollView_->GetViewedContentRectF();
  videoView_->SetVideoBounds(shown.x, shown.y, shown.width, shown.height);
  const float z = ZoomOf(viewPortConfig_.Get());
  const RectF content = videoScrollView_->GetContentRect();
  TakeCentre(z, content.width, content.height);
}

// The meaning of the name depends on the current input. For a device it is the device's name and
// is appended as it stands. For the player it is a media path: empty means no clip is loaded, and
// a path for which the link has no clip name counts as no clip selected.
void FieldMonitor_TabPanel::UpdateTabLabel(const std::u16string& name) {
  std::u16string label;
  switch (Link().GetCurrentInput()) {
    case FieldMonitorLink::kInputDevice:
      label = Localize("$$$/FieldMonitor/DefaultTabLabels/Device=Monitor: ") + name;
      break;
    case FieldMonitorLink::kInputPlayer: {
      label = Localize("$$$/FieldMonitor/DefaultTabLabels/Clip=Clip: ");
      std::u16string clip;
      if (name.empty())
        label += Localize("$$$/FieldMonitor/DefaultTabLabels/NoClipLoaded=No Clip Loaded");
      else if (Link().GetClipName(name, &clip))
        label += clip;
      else
        label += Localize("$$$/FieldMonitor/DefaultTabLabels/NoClipSelected=No Clip Selected");
      break;
    }
    default:
      label = Localize("$$$/FieldMonitor/DefaultTabLabels/Default=Field Monitor");
      break;
  }
  SetName(label);
}

// The input is read from the link, not from the index passed in. The monitor aspect is applied
// here only for a device; for a clip, OnPlayingClipChanged does it.
void FieldMonitor_TabPanel::OnInputChanged(kelvra::mezzanine::Crossbar*, std::int32_t,
                                           std::u16string sourceName) {
  if (!connected_) return;
  if (videoView_) {
    if (Link().GetCurrentInput() == FieldMonitorLink::kInputDevice) videoView_->ApplyMonitorAspect();
    videoView_->ApplyAnalyzerLine();
  }
  UpdateVideoViewport();
  UpdateTabLabel(sourceName);
}

void FieldMonitor_TabPanel::OnVideoTextureChanged(kelvra::mezzanine::Crossbar*, std::uint32_t) {
  // The exchange returns the old value, so only the first of several notifications posts work and
  // the rest are absorbed until it runs.
  if (pending_->textureQueued.exchange(true)) return;
  base::UiQueue::Get().Post([pending = pending_, this] {
    // Cleared before the work is done, so a change that arrives while it runs queues another pass
    // and is not lost. The lambda owns a share of the Pending block, which makes this write valid
    // even after the panel is gone.
    pending->textureQueued = false;
    if (!pending->alive) return;
    Link().ApplyMPEGDecompressionSettings();
  });
}

void FieldMonitor_TabPanel::OnVideoFormatChanged(kelvra::mezzanine::Crossbar*, float, float, float) {
  if (pending_->formatQueued.exchange(true)) return;
  base::UiQueue::Get().Post([pending = pending_, this] {
    pending->formatQueued = false;
    if (!pending->alive) return;
    if (videoView_) videoView_->ApplyMonitorAspect();
  });
}

void FieldMonitor_TabPanel::OnPlayingClipChanged(kelvra::mezzanine::Crossbar*, std::u16string mediaPath) {
  if (!connected_) return;
  if (videoView_) videoView_->ApplyMonitorAspect();
  UpdateVideoViewport();
  UpdateTabLabel(mediaPath);
}

void FieldMonitor_TabPanel::OnPropertyChanged(qd::property::IPropertySet*, qd::property::QDAtom atom,
                                              std::int32_t, std::uint32_t) {
  static const qd::property::QDAtom viewPortConfig = Atom("ViewPortConfig"), monitorAR = Atom("MonitorAR"),
                                    monitorARCustom = Atom("MonitorARCustom");
  if (atom == viewPortConfig || atom == monitorAR || atom == monitorARCustom) UpdateVideoViewport();
}

void FieldMonitor_TabPanel::UI_Draw(yului::drawbot::DrawContext& context) {
  UI_DispatchDrawFromRoot(context, yului::ui::GetColor(277));
  const yului::ui::UI_Color outline = yului::ui::GetColor(232);
  if (videoScrollView_ && videoScrollView_->UI_IsShown()) {
    // Drawing is also where the overlaid views are shown again: if the placeholder is visible but
    // its view is hidden, the view comes back here.
    if (videoView_ && !videoView_->UI_IsShown()) videoView_->UI_Show(true);
    const RectF r = videoScrollView_->UI_GetLocalRectF(true);
    context.FrameRect({r.x + 4.5f, r.y + 4.5f, r.width - 1, r.height - 1}, outline, 1);
  }
  if (waveformScrollView_ && waveformScrollView_->UI_IsShown()) {
    if (audioPeakView_ && !audioPeakView_->UI_IsShown()) audioPeakView_->UI_Show(true);
    const RectF r = waveformScrollView_->UI_GetLocalRectF(true);
    // The gradient reaches 2 units past the strip on each side and the outline lies half a unit
    // outside it. Both must extend beyond the placeholder, because the audio strip covers exactly
    // that rectangle.
    yului::utils::DrawGradient(context, {r.x - 2, r.y - 2, r.width + 4, r.height + 4},
                               yului::ui::GetColor(14), yului::ui::GetColor(15), 0.42f, 90);
    context.FrameRect({r.x - 0.5f, r.y - 0.5f, r.width + 1, r.height + 1}, outline, 1);
  }
}

// ---- menus and commands ----

void FieldMonitor_TabPanel::PopulateFlyoutMenu(yului::utility::OS_Menu& menu) {
  const std::int32_t kind = Link().GetCurrentDeviceKind();
  float format[3] = {0, 0, 0};
  if (!Link().GetVideoFormat(format)) format[0] = format[1] = format[2] = 0;
  const std::int32_t input = Link().GetCurrentInput();
  const bool noFormats = kind == -1 || kind == 5;
  // Device kind 4 loses the flagged-only items only at a height of 1080; at 720 they stay enabled.
  // When no format is known the height is 0, which leaves them enabled too.
  const bool flaggedDisabled =
      kind == -1 || kind == 1 || kind == 2 || kind == 3 || kind == 5 || (kind == 4 && format[1] == 1080);

  menu.AddSeparator();
  menu.AddItem(Localize("$$$/FieldMonitor/FlyoutMenu/RecordMode=View Source"), kCameraMode, true,
               input == FieldMonitorLink::kInputDevice);
  menu.AddItem(Localize("$$$/FieldMonitor/FlyoutMenu/PlaybackMode=View Clip"), kPlaybackMode,
               Link().GetMonitoredClip().exists, input == FieldMonitorLink::kInputPlayer);
  menu.AddSeparator();
  auto formats = yului::utility::CreateOSMenu();
  formats->AddItem(Localize("$$$/FieldMonitor/FlyoutMenu/AVIType1=AVI Type 1"), kAVIType1,
                   !(noFormats || kind == 1 || kind == 3 || kind == 4),
                   fileFormatDV_.Get() == 0 && !noFormats);
  formats->AddItem(Localize("$$$/FieldMonitor/FlyoutMenu/AVIType2AllFrames=AVI Type 2 (All Frames)"),
                   kAVIType2AllFrames, !noFormats);
  formats->AddItem(
      Localize("$$$/FieldMonitor/FlyoutMenu/AVIType2FlaggedOnly=AVI Type 2 (Flagged Frames Only)"),
      kAVIType2FlaggedOnly, !flaggedDisabled);
  formats->AddItem(Localize("$$$/FieldMonitor/FlyoutMenu/QuickTimeAllFrames=QuickTime (All Frames)"),
                   kQuickTimeAllFrames, !noFormats);
  formats->AddItem(
      Localize("$$$/FieldMonitor/FlyoutMenu/QuickTimeFlaggedOnly=QuickTime (Flagged Frames Only)"),
      kQuickTimeFlaggedOnly, !flaggedDisabled);
  if (!noFormats) {
    // If the device does not allow flagged-only recording, the mark falls back to the all-frames
    // item while the stored setting stays as it is. With format 1 and the flag set, a device of
    // kind 1 shows AVI Type 2 (All Frames) as checked.
    const bool flagged = removeFlaggedFrames_.Get() == 1 && !flaggedDisabled;
    if (fileFormatDV_.Get() == 1)
      formats->CheckItem(flagged ? kAVIType2FlaggedOnly : kAVIType2AllFrames, true);
    if (fileFormatDV_.Get() == 2)
      formats->CheckItem(flagged ? kQuickTimeFlaggedOnly : kQuickTimeAllFrames, true);
  }
  menu.AddSubMenu(Localize("$$$/FieldMonitor/FlyoutMenu/RecordingFileFormat=Recording File Format"), formats);
  menu.AddSeparator();
  menu.AddItem(Localize("$$$/FieldMonitor/FlyoutMenu/DisplayFirstField=Display First Field"),
               kDisplayFirstField, true, visibleLines_.Get() == 2);
  menu.AddItem(Localize("$$$/FieldMonitor/FlyoutMenu/DisplaySecondField=Display Second Field"),
               kDisplaySecondField, true, visibleLines_.Get() == 1);
  menu.AddItem(Localize("$$$/FieldMonitor/FlyoutMenu/DisplayBothFields=Display Both Fields"),
               kDisplayBothFields, true, visibleLines_.Get() == 0);
  menu.AddSeparator();
  menu.AddItem(Localize("$$$/FieldMonitor/FlyoutMenu/MonitorSettings=Monitor Settings..."), kMonitorSettings);
  menu.AddItem(Localize("$$$/FieldMonitor/FlyoutMenu/ZebraSettings=Zebra Settings..."), kZebraDialog);
  menu.AddItem(Localize("$$$/FieldMonitor/FlyoutMenu/MPEGDecompression=HDV Live Monitoring..."),
               kMPEGDecompressionDialog);
}

// Stores both halves of the choice and passes the flag on to the link, so the setting and the link
// agree. Format 1 is AVI Type 2 and format 2 is QuickTime.
void FieldMonitor_TabPanel::SetRecordingFormat(std::int32_t format, bool flaggedOnly) {
  fileFormatDV_ = format;
  removeFlaggedFrames_ = flaggedOnly ? 1u : 0u;
  Link().SetRemoveFlaggedFrames(removeFlaggedFrames_.Get() != 0);
}

// Returns true for each command it recognises, even when there is nothing to do, and false for
// others, so that the caller can tell them apart.
bool FieldMonitor_TabPanel::DoCommand(zul::uisupport::CommandID command) {
  switch (command) {
    case kZebraDialog:
      Link().RunDialog(FieldMonitorLink::Dialog::kZebra);
      return true;
    case kMonitorSettings:
      Link().RunDialog(FieldMonitorLink::Dialog::kMonitorSettings);
      return true;
    case kMPEGDecompressionDialog:
      Link().RunDialog(FieldMonitorLink::Dialog::kHDVLiveMonitoring);
      return true;
    case kCameraMode:
      Link().ViewLiveSource();
      return true;
    case kPlaybackMode:
      // Tested again here, because a command need not come from the menu item that is disabled
      // without a clip. The player is selected before the seek, as in ShowSourceMenu.
      if (Link().GetMonitoredClip().exists) {
        Link().SelectInput(FieldMonitorLink::kInputPlayer);
        Link().SeekToMonitoredClip();
      }
      return true;
    case kAVIType1:
      fileFormatDV_ = 0;
      return true;
    case kAVIType2AllFrames:
      SetRecordingFormat(1, false);
      return true;
    case kAVIType2FlaggedOnly:
      SetRecordingFormat(1, true);
      return true;
    case kQuickTimeAllFrames:
      SetRecordingFormat(2, false);
      return true;
    case kQuickTimeFlaggedOnly:
      SetRecordingFormat(2, true);
      return true;
    case kDisplayFirstField:
      // The stored values run against the field numbers: 2 shows the first field, 1 the second and
      // 0 both. PopulateFlyoutMenu compares with the same values.
      visibleLines_ = 2;
      return true;
    case kDisplaySecondField:
      visibleLines_ = 1;
      return true;
    case kDisplayBothFields:
      visibleLines_ = 0;
      return true;
    default:
      return false;
  }
}

bool FieldMonitor_TabPanel::DoCommandEnablement(zul::uisupport::CommandID command, bool& enabled,
                                                bool& checked, std::u16string&) {
  return GetCommandState(static_cast<std::int32_t>(command), enabled, checked);
}

// A false result leaves both output arguments untouched, so the caller must not read them then.
// Viewing the source is offered only while the player is the input, and viewing the clip only
// while a clip exists.
bool FieldMonitor_TabPanel::GetCommandState(std::int32_t command, bool& enabled, bool& checked) {
  switch (command) {
    case kZebraDialog:
    case kMonitorSettings:
    case kMPEGDecompressionDialog:
      enabled = true;
      checked = false;
      return true;
    case kCameraMode:
      if (Link().GetCurrentInput() != FieldMonitorLink::kInputPlayer) return false;
      enabled = true;
      return true;
    case kPlaybackMode:
      if (!Link().GetMonitoredClip().exists) return false;
      enabled = true;
      return true;
    default:
      return false;
  }
}

// Builds the pop-up, waits for a choice and acts on it. The clip is fetched once, so the choice is
// judged against the same clip that the menu listed.
void FieldMonitor_TabPanel::ShowSourceMenu(const RectF& globalRect) {
  auto menu = yului::utility::CreateOSMenu();
  // Maps menu item ids to device ids, since the items are numbered by position: the third device
  // listed gets 36002, whatever its own id is.
  std::map<std::uint32_t, std::int32_t> devices;
  const std::vector<FieldMonitorLink::Device> present = Link().GetPresentDevices();
  const std::int32_t currentId = Link().GetCurrentDeviceId();
  const bool live = Link().GetCurrentInput() == FieldMonitorLink::kInputDevice;
  std::uint32_t next = kFirstDeviceItem;
  // The ids above the devices' range belong to the clip item: at most 100
  // devices are listed.
  for (const FieldMonitorLink::Device& device : present) {
    // Item ids stop at 36099, so none can equal kClipItem, 36100, and be taken for the clip.
    if (next >= kFirstDeviceItem + kMaxDeviceItems) break;
    menu->AddItem(device.name, next, true, device.id == currentId && live);
    devices[next++] = device.id;
  }
  if (devices.empty())
    menu->AddItem(Localize("$$$/FieldMonitor/PopupMenu/NoDevices=No Devices"), 0, false, false);
  menu->AddSeparator();
  const FieldMonitorLink::MonitoredClip clip = Link().GetMonitoredClip();
  if (clip.exists)
    menu->AddItem(clip.name, kClipItem, clip.canPlay && recording_.Get() != 1,
                  clip.canPlay && Link().GetCurrentInput() == FieldMonitorLink::kInputPlayer);
  else
    menu->AddItem(Localize("$$$/FieldMonitor/PopupMenu/NoClip=No Clip"), kClipItem, false, false);
  const std::uint32_t chosen = yului::ui::UI_DoPopupMenu(*menu, this, UI_GlobalToLocalF(globalRect), false);
  if (const auto found = devices.find(chosen); found != devices.end()) {
    // Choosing the current device again does not select it anew, but the input is still switched,
    // which is what brings the picture back from the clip to that device.
    if (found->second != currentId) Link().SelectDevice(found->second);
    Link().SelectInput(FieldMonitorLink::kInputDevice);
  } else if (chosen == kClipItem) {
    Link().SelectInput(FieldMonitorLink::kInputPlayer);
    if (clip.exists) Link().SeekToMonitoredClip();
  }
}

// ---- the creator ----

FieldMonitor_TabCreator::FieldMonitor_TabCreator()
    : TabCreator(std::string(FieldMonitor_TabPanel::kTabType)) {}

TabPanel* FieldMonitor_TabCreator::CreateTabPanel(Workspace* workspace, Frame* frame) {
  return new FieldMonitor_TabPanel(workspace, frame, Localize("$$$/FieldMonitor/PanelName=Field Monitor"));
}

}  // namespace yulworkspace::workspace
