#include "Source/UI/FieldMonitor/CrossbarMonitorLink.h"

#include "Source/UI/Utility.h"
#include "mezzanine/windows/VideoWindow.h"

namespace kelvra::ui {

namespace {

// The main window's first size; the view sets the real one at once.
constexpr float kStartWidth = 720, kStartHeight = 400;

}  // namespace

class CrossbarMonitorLink::Relay : public mezzanine::Crossbar::CrossbarUIListener {
 public:
  void Add(CrossbarUIListener* listener) {
    std::lock_guard hold(lock_);
    listeners_.insert(listeners_.begin(), listener);
  }
  void Remove(CrossbarUIListener* listener) {
    std::lock_guard hold(lock_);
    std::erase(listeners_, listener);
  }

  void OnInputChanged(mezzanine::Crossbar* c, std::int32_t input, std::u16string name) override {
    Each([&](CrossbarUIListener* l) { l->OnInputChanged(c, input, name); });
  }
  void OnVideoTextureChanged(mezzanine::Crossbar* c, std::uint32_t value) override {
    Each([&](CrossbarUIListener* l) { l->OnVideoTextureChanged(c, value); });
  }
  void OnVideoFormatChanged(mezzanine::Crossbar* c, float w, float h, float aspect) override {
    Each([&](CrossbarUIListener* l) { l->OnVideoFormatChanged(c, w, h, aspect); });
  }
  void OnPlayingClipChanged(mezzanine::Crossbar* c, std::u16string path) override {
    Each([&](CrossbarUIListener* l) { l->OnPlayingClipChanged(c, path); });
  }
  void OnDeviceArrived(mezzanine::Crossbar* c) override {
    Each([&](CrossbarUIListener* l) { l->OnDeviceArrived(c); });
  }
  void OnVideoInputLost(mezzanine::Crossbar* c) override {
    Each([&](CrossbarUIListener* l) { l->OnVideoInputLost(c); });
  }

 private:
  template <class F>
  void Each(F call) {
    std::lock_guard hold(lock_);
    for (CrossbarUIListener* listener : listeners_) call(listener);
  }
  std::recursive_mutex lock_;
  std::vector<CrossbarUIListener*> listeners_;
};

CrossbarMonitorLink::~CrossbarMonitorLink() { DropWindow(); }

void CrossbarMonitorLink::DropWindow() {
  if (window_ == nullptr) return;
  window_->Close(true);
  delete window_;
  window_ = nullptr;
}

mezzanine::VideoWindow* CrossbarMonitorLink::RecreateVideoWindow(void* parent) {
  DropWindow();
  if (parent == nullptr) return nullptr;
  window_ = new mezzanine::VideoWindow(true);
  window_->Create(parent, 0, 0, kStartWidth, kStartHeight, false);
  return window_;
}

bool CrossbarMonitorLink::GetVideoFormat(float format[3]) {
  format[0] = format[1] = format[2] = 0;
  return false;
}

yului::utility::ResourceManager* CrossbarMonitorLink::GetResources() { return GetAppResourceManager(); }

std::int32_t CrossbarMonitorLink::GetCurrentDeviceKind() {
  return mezzanine::Crossbar::GetInstance()->GetCurrentDeviceKind();
}

std::int32_t CrossbarMonitorLink::GetCurrentDeviceId() {
  return mezzanine::Crossbar::GetInstance()->GetCurrentDeviceId();
}

void CrossbarMonitorLink::AddUIListener(mezzanine::Crossbar::CrossbarUIListener* listener) {
  // Made once and never freed: a crossbar may call it up to its end.
  if (relay_ == nullptr) relay_ = new Relay;
  mezzanine::Crossbar* crossbar = mezzanine::Crossbar::GetInstance();
  if (crossbar != relayCrossbar_) {
    crossbar->AddUIListener(relay_);
    relayCrossbar_ = crossbar;
  }
  relay_->Add(listener);
}

void CrossbarMonitorLink::RemoveUIListener(mezzanine::Crossbar::CrossbarUIListener* listener) {
  if (relay_ != nullptr) relay_->Remove(listener);
}

FieldMonitorLink* testLink = nullptr;

FieldMonitorLink& FieldMonitorLink::Get() {
  if (testLink != nullptr) return *testLink;
  static CrossbarMonitorLink link;
  return link;
}

void FieldMonitorLink::SetForTesting(FieldMonitorLink* link) { testLink = link; }

}  // namespace kelvra::ui
