#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "capture/ctrl/VideoStreamDestination.h"
#include "capture/device/CapturePluginProtocol.h"
#include "framework/math/Rect.h"
#include "framework/os/CriticalSection.h"
#include "framework/property/Property.h"
#include "framework/property/TypeIds.h"
#include "mezzanine/crossbar/CrossbarManager.h"
#include "mezzanine/ui/UIWindowRunnable.h"
#include "mezzanine/windows/PositionTrackerLine.h"
#include "mezzanine/windows/PositionTrackerRect.h"
#include "mezzanine/windows/ShaderEffect.h"
#include "mezzanine/windows/VideoOverlay.h"
#include "mezzanine/windows/VideoTextureProvider.h"
#include "mezzanine/windows/ViewPort.h"
#include "yulcore/RefCountedObject.h"

namespace qd::ui {
class UISubTexture;
class UITexture;
}  // namespace qd::ui

namespace kelvra::mezzanine {

// The window of a live or played-back picture: the end of the frame path. A
// video stream takes samples from the window's texture provider, decodes
// the frame straight into a frame of the texture's ring and delivers it; the
// window makes it the frame shown and asks its UI thread for a redraw, which
// the render thread carries out through the pixel-shader effect and the
// guide overlays. The view port places the picture; two trackers let the
// user drag a rectangle (split screen, white-balance centre) and hold the
// analysed line.
class VideoWindow : public qd::ui::UIWindowRunnable,
                    public ViewPort,
                    public PositionTrackerRect,
                    public PositionTrackerLine,
                    public qd::ctrl::VideoStreamDestination,
                    public CrossbarManager,
                    public yulcore::utility::RefCountedObject {
 public:
  // Device kind code of HDV cameras.
  static constexpr std::int32_t kHdvDevice = static_cast<std::int32_t>(trovan::device::kKindHDV);
  // Draw flags of the picture: keep the effect's program, texture colour.
  static constexpr std::uint32_t kPictureFlags = 518;

  // `lockTextureWhileDrawing`: switching the frame shown and drawing the
  // texture both happen under the texture's own lock (the main monitor).
  explicit VideoWindow(bool lockTextureWhileDrawing);
  // Detaches from the render thread first, so no pass runs on a window
  // being taken apart (owners take it off its streams before). A class
  // derived further detaches in its own destructor: the render thread calls
  // the window's virtual operations until then.
  ~VideoWindow() override;

  // Makes the texture provider and attaches to the crossbar's render thread
  // (none: the window stays unattached and never draws). Returns 0. Only a
  // paced window shows video: the crossbar relays its format to its
  // listeners; a scope's or meter's pictures (not paced) are their own.
  std::int32_t CreateProviderAndAttach(bool paced);
  // Binds "SplitVideoRect", "WhiteCenter", "SplitVideo",
  // "AimwellFrameEnabled" and "AnalyzerLine" to the set; the line tracker
  // takes the analysed line's value.
  void AttachProperties(qd::property::IPropertySet* set);
  // Sizes the native window to the rectangle, lays the picture out in it
  // and gives the trackers the picture's area.
  void SetBounds(const float rect[4]);

  ShaderEffect* GetShaderEffect() { return &shaderEffect; }
  VideoOverlay* GetOverlay() { return &overlay; }
  VideoTextureProvider* GetTextureProvider() const { return textureProvider.get(); }

  // 0: the rectangle tracker edits "SplitVideoRect", 1: "WhiteCenter".
  void SetTrackerRectMode(std::int32_t mode);
  void SetTrackerRect(const float rect[4]);
  void ResetShaderFlags();
  // Drops the frame shown (the source went away): the window turns black.
  void ClearFrame();
  // True while a delivered frame is the one shown.
  bool HasFrame();
  // Asks the window's UI thread for a redraw; never draws on the caller's
  // thread, and many requests before the paint give one draw.
  void RequestRedraw();

  // A new sub-texture over the whole texture.
  static qd::ui::UISubTexture* GetWholeTexture(qd::ui::UITexture* texture);

  // ---- the stream's destination (the stream's thread) ----
  qd::ctrl::VideoSampleProvider* GetSampleProvider() override;
  // The stream announces its format: the frame shown is dropped, and the
  // window keeps the picture on the screen until the first frame of the new
  // format is delivered (ClearFrame puts black there instead).
  void FormatChanged(const qd::bitmap::bitmap_t& format) override;
  // An HDV stream falling behind is a live-monitoring overload.
  void FallingBehind() override;
  void BeginFrame(qd::bitmap::bitmap_t& picture) override;
  // The frame is written: its texture frame is uploaded again.
  void EndFrame(qd::ctrl::VideoSample* sample) override;
  // The frame's time has come.
  void Present(qd::ctrl::VideoSample* sample) override { DeliverSample(sample); }
  void DeliverSample(qd::ctrl::VideoSample* sample);
  // How many deliveries are waiting for the frame lock right now (tests).
  int DeliveriesWaitingForTesting() const { return deliveriesWaiting_.load(); }

  // ---- drawing (the render thread) ----
  // Black, then the picture through the effect, then the overlay. The frame
  // lock (and the texture's lock) stay held until EndPass. While the picture
  // of a source before a format change is kept, the pass is withheld.
  void Paint(qd::ui::UISurfaceBase* surface, const float rect[4]) override;
  void EndPass() override;

  // The five bound values.
  std::uint32_t GetSplitVideo() const { return splitVideo.Get(); }
  std::uint32_t GetAimwellFrameEnabled() const { return aimwellFrameEnabled.Get(); }
  qd::math::Rect GetSplitVideoRect() const { return splitVideoRect.Get(); }
  qd::math::Rect GetWhiteCenter() const { return whiteCenter.Get(); }
  float GetAnalyzerLine() const { return analyzerLine.Get(); }

 protected:
  int OnCreate() override;
  void OnMouseMove(float x, float y) override;
  void OnLeftDown(float x, float y) override;
  void OnLeftUp(float x, float y) override;
  void OnDoubleClick(float x, float y) override;

  // The trackers' reports.
  void Changed(const float rect[4]) override;
  void Changed(float position) override;

  // A whole picture handed over at once (a scope or meter renderer's):
  // copied into a frame of the texture's ring, which becomes the one shown.
  void DeliverPicture(const qd::bitmap::bitmap_t& picture);

  bool RectTrackerActive() const { return GetSplitVideo() != 0 || GetAimwellFrameEnabled() != 0; }

  // Guards heldTexture; held for a whole drawing pass.
  qd::os::CriticalSection frameLock;
  qd::ui::UITexture* heldTexture = nullptr;
  // Guarded by frameLock: a format change dropped the frame that was shown,
  // and no frame has come since; the screen still shows that picture.
  bool keepShown_ = false;
  ShaderEffect shaderEffect;
  VideoOverlay overlay;
  std::unique_ptr<VideoTextureProvider> textureProvider;
  std::int32_t trackerRectMode = 0;
  const bool lockTextureWhileDrawing;

  qd::property::Property<std::uint32_t, qd::property::kTypeUInt32> splitVideo;
  qd::property::Property<qd::math::Rect, qd::property::kTypeVector4> splitVideoRect;
  qd::property::Property<std::uint32_t, qd::property::kTypeUInt32> aimwellFrameEnabled;
  qd::property::Property<qd::math::Rect, qd::property::kTypeData> whiteCenter;
  qd::property::Property<float, qd::property::kTypeFloat32> analyzerLine;

 private:
  // The black behind the picture within `rect`.
  void FillAroundPicture(qd::ui::UISurfaceBase* surface, const float rect[4], const float picture[4]);

  // Deliveries waiting for frameLock; the drawing thread lets them in before
  // it takes the lock for a pass.
  std::atomic<int> deliveriesWaiting_{0};

  // What the pass in progress has taken (render thread only).
  bool passLocked_ = false;
  qd::ui::UITexture* passTexture_ = nullptr;
};

}  // namespace kelvra::mezzanine
