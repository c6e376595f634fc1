#pragma once

#include <atomic>
#include <cstdint>

#include "analysis/scopes/ScopeOutput.h"
#include "analysis/scopes/ScopeVideoStream.h"
#include "analysis/video/AnalyzerRenderer.h"
#include "capture/ctrl/BufferManager.h"
#include "capture/ctrl/Producer.h"
#include "framework/os/CriticalSection.h"
#include "picture/Bitmap.h"

namespace qd::ctrl {

// The common frame of the scope renderers: the analyses a scope needs, the
// intensity table its whole-picture images pass through, whole-picture or
// line mode, and the 256 x 256 picture it draws for its output. Each renderer
// is a small producer: its pictures leave through its own video stream, which
// draws them on its own thread from the buffers of the renderer's pool
// client.
//
// Threads: OnAnalysis runs on the thread that feeds the analyzer, Render on
// the scope stream's thread, the settings calls on the UI thread. Locks, in
// order: outputLock_ (OnAnalysis and SetOutput), then the stream's own, then
// settingsLock_ (held while a picture is drawn).
class VideoScopeRenderBase : public Producer, public AnalyzerRenderer, public BufferManager::Client {
 public:
  static constexpr const char* kProducerName = "internal@SCOPE";
  static constexpr std::uint32_t kSize = 256;
  // The kind of buffer an analysis travels in to the scope stream (in the
  // buffer's format word), and how long the analyzer's thread waits for the
  // stream to have drawn it before presenting what is ready.
  static constexpr std::uint32_t kAnalysisBufferKind = 64;
  static constexpr std::uint32_t kReadyWaitMilliseconds = 10;

  explicit VideoScopeRenderBase(std::uint32_t mask);
  ~VideoScopeRenderBase() override;

  std::uint32_t GetAnalysisMask() override { return mask_; }
  // Hands the analysis to the scope stream in a buffer of kind 64, waits at
  // most kReadyWaitMilliseconds for the stream to have drawn it, and presents
  // every picture that is ready; a picture drawn later goes out with the
  // next analysis. Without an output nothing is drawn.
  void OnAnalysis(VideoAnalysis* analysis) override;

  // Connects the output as the stream's destination and prepares. Null
  // disconnects.
  void SetOutput(ScopeOutput* output);
  // Picks the picture format the output takes: the renderer's output size,
  // A8 when the renderer draws intensity and the output accepts it, else
  // A8R8G8B8.
  std::int32_t Prepare() override;
  // The size of the picture the renderer draws; true for an 8-bit intensity
  // picture, false for 32-bit ARGB. The scopes draw 256 x 256 intensity.
  virtual bool GetOutputSize(std::uint32_t* width, std::uint32_t* height) const;

  // Draws the whole picture into `out` (the output size, A8 or A8R8G8B8).
  virtual void Render(VideoAnalysis* analysis, bitmap_t* out) = 0;
  // Pictures not drawn within kReadyWaitMilliseconds of their analysis,
  // which went out with a later one.
  std::uint32_t LatePictures() const { return late_.load(); }
  // Render with the settings held, so a picture sees one whole table and
  // one mode (the scope stream's filler calls it).
  void DrawPicture(VideoAnalysis* analysis, bitmap_t* out);

  // Intensity g lifts faint levels: 0 is the identity, 1 lights every non-zero
  // level fully, between them level i becomes 255 x (i / 255)^(1 - g).
  // The settings change between two pictures, never while one is drawn
  // (DrawPicture draws with them held), so a picture always sees one whole
  // table and one mode.
  void SetGamma(double g);
  const std::uint8_t* LevelTable() const { return levels_; }
  void SetWholePictureMode(bool on);
  bool WholePictureMode() const { return wholePicture_.load(); }
  // Both at once: no picture is drawn with the one new and the other old.
  void SetGammaAndMode(double g, bool wholePicture);

 protected:
  // Bytes of pixel (x, y) of a picture.
  static std::uint8_t* Pixel(const bitmap_t& picture, std::uint32_t x, std::uint32_t y) {
    return picture.planes[0] + static_cast<std::ptrdiff_t>(y) * picture.rowBytes[0] +
           x * picture.bytesPerPixel;
  }
  // The byte of a pixel that scope images light.
  static std::uint32_t ImageByte(const bitmap_t& picture) { return picture.bytesPerPixel - 1u; }
  static void Clear(const bitmap_t& picture);

 private:
  // Called with settingsLock_ held.
  void BuildLevels(double g);

  const std::uint32_t mask_;
  // Guards the gamma, the level table and the mode against a picture being
  // drawn (taken after outputLock_ where both are held).
  qd::os::CriticalSection settingsLock_;
  double intensity_ = -1.0;
  std::uint8_t levels_[256];
  std::atomic<bool> wholePicture_{true};
  std::atomic<std::uint32_t> late_{0};
  qd::os::CriticalSection outputLock_;
  ScopeOutput* output_ = nullptr;
  ScopeVideoStream stream_{*this};
};

}  // namespace qd::ctrl
