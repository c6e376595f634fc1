#pragma once

#include <QImage>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "framework/os/window/DropListener.h"
#include "framework/os/window/Keyboard.h"

class QCursor;
class QPainter;
class QWidget;

namespace yului::ui {
class UiTimer;
}

namespace qd::os {

class WindowWidget;

// The framework's native window: a QWidget whose Qt events become the
// window's virtual calls, with float coordinates in the client area. The
// GPU-drawn windows (monitor, scopes, meters) derive from it; they draw on
// a render thread and use the window for input, sizing, redraw requests and
// to show their pictures: the window keeps a front image that any thread
// may replace (SetFrontImage), and a repaint then paints only that image.
// OnPaint runs on exposure, resizing and Invalidate, never for a new front
// image. A window ticks 15 times a second (OnTick, on the UI thread).
//
// All calls but Invalidate, PostAppMessage, SetFrontImage and ShowFrontImage
// belong on the UI thread; those may come from any thread.
class Window {
 public:
  // Hit-test answers of HitTest.
  enum Hit : int { kHitNowhere = 0, kHitClient = 1, kHitBorder = 2, kHitCaption = 3 };

  // Key codes of OnKey for keys without a character.
  static constexpr char16_t kKeyUp = 0xFFFF, kKeyDown = 0xFFFE, kKeyLeft = 0xFFFD, kKeyRight = 0xFFFC,
                            kKeyInsert = 0xFFFB, kKeyDelete = 0xFFFA, kKeyHome = 0xFFF9, kKeyEnd = 0xFFF8,
                            kKeyPageUp = 0xFFF7, kKeyPageDown = 0xFFF6, kKeyTab = 0xFFF5,
                            kKeyBackspace = 0xFFF4, kKeyReturn = 0xFFF3, kKeyShiftTab = 0xFFF2,
                            kKeyEscape = 0x001B, kKeyF1 = 0xFFD9;

  // A call posted to the window's thread (PostAppMessage).
  class CallDelayerBase {
   public:
    virtual ~CallDelayerBase() = default;
    virtual void Invoke() = 0;
  };
  template <class T>
  class CallDelayer0 : public CallDelayerBase {
   public:
    CallDelayer0(T* target, void (T::*method)()) : target_(target), method_(method) {}
    void Invoke() override { (target_->*method_)(); }

   private:
    T* target_;
    void (T::*method_)();
  };

  Window();
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Creates the widget: a child of `parent` (a handle, or null for a window
  // of its own; framed or frameless) at the position and size given,
  // rounded to whole pixels. Calls OnCreate, starts the ticks, then OnMove
  // and OnSize with the values as given. Returns 0.
  int Create(void* parent, float x, float y, float width, float height, bool framed);
  void Show();
  // Unless `force`, asks CanClose first. Stops the ticks, calls OnClose and
  // destroys the widget (OnDestroy). Returns 0, or 1 when refused.
  int Close(bool force);
  // Asks for OnPaint at the next paint (any thread).
  void Invalidate();
  // Resizes to the rounded size (ties to even), keeping the position, and
  // raises the window above its siblings.
  void SetSize(float width, float height);
  // Runs `call` on the UI thread and deletes it (any thread). Ownership
  // passes to the window; a call still queued when the window goes is
  // deleted without running.
  void PostAppMessage(CallDelayerBase* call);
  // The widget as an opaque handle (null before Create and after Close).
  void* GetHandle() const;
  QWidget* GetWidget() const;
  // The window that owns the widget `handle`, or null.
  static Window* FromHandle(const void* handle);

  // Replaces the picture the window shows (any thread): copied under the
  // window's lock, then a repaint that paints only this picture (scaled to
  // the client area) is posted.
  void SetFrontImage(const QImage& image);
  // The same from BGRA pixels (B, G, R, X bytes; the fourth byte is ignored).
  void SetFrontImage(const std::uint8_t* bgra, int width, int height, int stride);
  // Shows `image` as it is, without a copy (any thread): the caller hands over
  // a picture that nobody writes while the window may hold it. The window
  // keeps no other picture then, so the one shown before is released.
  void ShowFrontImage(QImage image);
  QImage GetFrontImage() const;

  const Keyboard& GetKeyboard() const { return keyboard_; }
  float GetLastX() const { return lastX_; }
  float GetLastY() const { return lastY_; }
  bool IsHovering() const { return hover_; }

  // The frameless window's answer for a hit-test code at (x, y) in a window
  // of width w and height h: the resizing edge (HTLEFT 10, HTRIGHT 11, HTTOP
  // 12, HTTOPLEFT 13, HTTOPRIGHT 14, HTBOTTOM 15, HTBOTTOMLEFT 16,
  // HTBOTTOMRIGHT 17) for code 2 within a 16-pixel band, HTCAPTION 2 for code
  // 3, HTCLIENT 1 for 1, HTNOWHERE 0 otherwise or for 2 and 3 while
  // maximised.
  static int NonClientCode(int hit, float x, float y, float w, float h, bool maximised);

  struct SizeLimits {
    float minWidth, minHeight, maxWidth, maxHeight;
    float maximisedX, maximisedY;
  };
  // The limits that apply: {32, 32, primary screen size} as changed by
  // GetSizeLimits; maximised at the screen size less the maximum.
  SizeLimits ComputeSizeLimits();

  // Sends the window what the platform would: the mouse capture was taken
  // away (OnFocusLost), for tests and for the owner of a popup.
  void CaptureLost();

  // Tells every window that capture devices came or went (OnDevicesChanged),
  // and the toolkit's windows an OS event 0x219 with parameter 7.
  static void NotifyDevicesChanged();
  // Re-reads the monitors and tells every window (OnDisplayChanged).
  static void NotifyDisplayChanged();

 protected:
  virtual void DetachHandle();
  virtual bool CanClose() { return true; }
  virtual void OnClose() {}
  virtual int OnCreate() { return 0; }
  virtual void OnDestroy() {}
  virtual void OnTick(std::uint32_t /*divisorMask*/) {}
  // `painter` draws on the widget over the front image; rect is left, top,
  // right, bottom.
  virtual void OnPaint(QPainter* /*painter*/, const float* /*rect*/) {}
  // limits: minimum width, minimum height, maximum width, maximum height.
  virtual void GetSizeLimits(float* /*limits*/) {}
  virtual void OnMove(float /*x*/, float /*y*/) {}
  virtual void OnSize(float /*width*/, float /*height*/) {}
  virtual void SetText(const std::u16string& text);
  virtual int HitTest(float /*x*/, float /*y*/) { return kHitClient; }
  virtual void OnMouseMove(float /*x*/, float /*y*/) {}
  virtual void OnLeftDown(float, float) {}
  virtual void OnLeftUp(float, float) {}
  virtual void OnRightDown(float, float) {}
  virtual void OnRightUp(float, float) {}
  virtual void OnContextClick(float, float) {}
  virtual void OnDoubleClick(float, float) {}
  virtual void OnWheel(float /*x*/, float /*y*/, float /*dx*/, float /*dy*/) {}
  // The base moves the pointer to where it is, so hover feedback can follow
  // the modifier keys.
  virtual void OnModifiersChanged();
  virtual void OnKey() {}
  virtual void OnCompositionStart() {}
  virtual void OnCompositionEnd() {}
  virtual void OnCompositionChange(bool /*final*/) {}
  virtual void GetCaretPosition(float& x, float& y) { x = y = 0; }
  virtual const QCursor* GetCursorAt(float /*x*/, float /*y*/) { return nullptr; }
  virtual bool TakesFocusOnClick() { return false; }
  virtual void OnFocusGained() {}
  virtual void OnFocusLost() {}
  virtual void OnActivated() {}
  virtual void OnDeactivated() {}
  virtual void OnDevicesChanged() {}
  virtual void OnDisplayChanged() {}
  virtual void OnCommand(std::uint32_t /*command*/) {}

  Keyboard keyboard_;

 private:
  friend class WindowWidget;

  // Handlers of the widget's events, all on the UI thread.
  void HandlePaint(QPainter& painter, const QRect& rect);
  void HandleMouseMoveQueued(float x, float y);
  void HandleMouseMove();
  void HandlePress(int button, float x, float y, bool doubleClick);
  void HandleRelease(int button, float x, float y);
  void HandleWheel(float x, float y, float notches);
  bool HandleKeyPress(int qtKey, Qt::KeyboardModifiers mods, const QString& text);
  void HandleKeyRelease(int qtKey);
  void HandleInputMethod(const QString& preedit, const QString& commit, int cursor, int targetLength);
  void HandleFocus(bool in);
  void HandleActivation(bool active);
  void HandleResize(float width, float height);
  void HandleMove(float x, float y);
  void HandleDestroyed();
  void HandleTick();
  void HandleDisplayChanged();
  void HandleCursor();
  void ReadModifiers();
  void ClearModifiers();
  void DetectInputLanguage();
  void StartTicks();
  void StopTicks();
  void Key(char16_t code);
  void UpdateNow();
  // Asks the UI thread to repaint the new front image (with mutex_ held).
  void PostFrontRepaint();

  mutable std::mutex mutex_;  // guards widget_ for other threads, and the front image
  WindowWidget* widget_ = nullptr;
  QImage front_;
  QImage spare_;  // the picture shown before, to be written again
  std::atomic<bool> invalid_{false};
  bool frontPending_ = false;  // UI thread: the next paint is for a new front image
  bool framed_ = false;
  bool hover_ = false;
  bool captured_ = false;
  bool moveQueued_ = false;
  float queuedX_ = 0, queuedY_ = 0;
  float lastX_ = 0, lastY_ = 0;
  double tickFrequency_ = 15.0;
  std::unique_ptr<yului::ui::UiTimer> ticker_;
  std::uint32_t tickCount_ = 0;
  std::uint32_t ticksHandled_ = 0;
  bool tickQueued_ = false;
  std::shared_ptr<std::atomic<bool>> alive_;
};

}  // namespace qd::os
