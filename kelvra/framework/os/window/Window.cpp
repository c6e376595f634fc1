/*
 * Turns a QWidget's events into a window's virtual calls on the UI thread, while other threads may
 * hand it pictures, redraw requests and calls to run. Work from other threads is posted to the
 * widget's event queue, with mutex_ guarding the widget pointer and the two images. Pointer moves
 * and ticks are merged: a flag marks one as queued, and the handler clears it and uses the newest
 * values. A redraw needs invalid_ set; HandlePaint then decides between the front image alone and
 * the image plus OnPaint. A registry of live windows serves handle lookup and the display and
 * device notices. Virtual calls are made with no lock held, because overrides may call methods
 * that take the same non-recursive mutexes.
 */
#include "framework/os/window/Window.h"

#include <QCursor>
#include <QFile>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "base/Paths.h"
#include "base/UiQueue.h"
#include "framework/os/TimerThread.h"
#include "framework/os/window/MonitorTable.h"
#include "framework/os/window/WindowWidget.h"
#include "yulcore/Utf16.h"
#include "yului/ui/EventPump.h"
#include "yului/ui/Guard.h"
#include "yului/ui/OSEvent.h"
#include "yului/ui/UI_NodeManager.h"
#include "yului/ui/UiTimer.h"

namespace qd::os {

namespace {

// Holds plain pointers and owns none of them: the constructor of Window inserts, the destructor
// erases, and every access holds the mutex.
struct Registry {
  std::mutex mutex;
  std::set<Window*> windows;
};

// Allocated once and never deleted, so a window destroyed late, during static destruction, still
// finds a usable mutex and set.
Registry& Windows() {
  static Registry* registry = new Registry;
  return *registry;
}

// The capture stand-in's settings file decides which cameras exist; a
// change of it is what a device arriving or leaving is here.
std::string CaptureSettingsPath() {
  // A variable that is set but empty counts as unset and falls through to the preferences folder.
  if (const char* path = std::getenv("KELVRA_CAPTURE_SETTINGS"); path && *path) return path;
  return base::JoinPath(base::PrefsDir(), "CapturePlugins.txt");
}

// Called from each Create but connects just once. Without an application object it returns before
// setting the flag, so a later call can still do the work. The flag has no lock, which ties this
// to the UI thread.
void WatchDevicesAndDisplays() {
  static bool started = false;
  if (started || !QCoreApplication::instance()) return;
  started = true;
  auto* watcher = new QFileSystemWatcher(QCoreApplication::instance());
  QString file = QString::fromStdString(CaptureSettingsPath());
  QString folder = QString::fromStdString(base::FolderOf(CaptureSettingsPath()));
  auto rewatch = [watcher, file] {
    // A file replaced by a rename is a new file: watch it again.
    if (!watcher->files().contains(file) && QFile::exists(file)) watcher->addPath(file);
  };
  // The folder is watched as well as the file, since a file that does not exist yet cannot be
  // watched; its creation shows up as a directory change.
  if (!folder.isEmpty()) watcher->addPath(folder);
  rewatch();
  auto changed = [rewatch] {
    // The watch is renewed before the windows hear of the change, so the next write to a replaced
    // file is seen too.
    rewatch();
    Window::NotifyDevicesChanged();
  };
  QObject::connect(watcher, &QFileSystemWatcher::fileChanged, watcher, changed);
  QObject::connect(watcher, &QFileSystemWatcher::directoryChanged, watcher, changed);

  // The cast fails for a plain QCoreApplication, which has no screen signals to connect.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    auto displays = [] { Window::NotifyDisplayChanged(); };
    QObject::connect(app, &QGuiApplication::screenAdded, app, displays);
    QObject::connect(app, &QGuiApplication::screenRemoved, app, displays);
    QObject::connect(app, &QGuiApplication::primaryScreenChanged, app, displays);
  }
}

// Win32 positions: x is truncated after adding a half, the others rounded to
// the nearest even on a tie after adding a half.
int Truncated(float v) { return static_cast<int>(std::trunc(v + 0.5f)); }
// For example 640 becomes 640.5 and ties down to 640, 641 becomes 641.5 and ties up to 642, and
// 10.2 becomes 10.7 and gives 11. Truncated turns 100.4 into 100.9 and then 100.
int Nearest(float v) { return static_cast<int>(std::nearbyint(v + 0.5f)); }

}  // namespace

// The application object must exist before the monitors are read from its screens. The window is
// registered before it has a widget, so the notices sent to all windows can reach it while
// GetWidget still returns null.
Window::Window() : alive_(std::make_shared<std::atomic<bool>>(true)) {
  yului::ui::EnsureApplication();
  MonitorTable::Refresh();
  std::lock_guard lock(Windows().mutex);
  Windows().windows.insert(this);
}

// Leaves the registry first, so FromHandle and the notices no longer find it, then clears the
// alive flag, which makes ticks and posted calls still in a queue do nothing. OnClose and
// OnDestroy are not called from here; an owner that needs them calls Close first.
Window::~Window() {
  {
    std::lock_guard lock(Windows().mutex);
    Windows().windows.erase(this);
  }
  *alive_ = false;
  ticker_.reset();
  WindowWidget* w = nullptr;
  {
    std::lock_guard lock(mutex_);
    w = std::exchange(widget_, nullptr);
  }
  // The widget is told to forget the window before it is deleted, so events during its destruction
  // do not reach a half-destroyed object.
  if (w) {
    w->ForgetWindow();
    delete w;
  }
}

// The order matters to overrides: the widget is stored before OnCreate, so GetWidget works there,
// and ticks begin only after OnCreate has returned. The result of OnCreate is not used.
int Window::Create(void* parent, float x, float y, float width, float height, bool framed) {
  WatchDevicesAndDisplays();
  auto* parentWidget = static_cast<QWidget*>(parent);
  auto* widget = new WindowWidget(this, parentWidget);
  if (!parentWidget) {
    widget->setWindowFlags(framed ? Qt::Window : (Qt::Window | Qt::FramelessWindowHint));
    // This calls the virtual GetSizeLimits before OnCreate, so an override must not depend on
    // anything OnCreate sets up. Child widgets get no limits.
    SizeLimits limits = ComputeSizeLimits();
    widget->setMinimumSize(static_cast<int>(limits.minWidth), static_cast<int>(limits.minHeight));
    widget->setMaximumSize(static_cast<int>(limits.maxWidth), static_cast<int>(limits.maxHeight));
  }
  // A negative width or height is raised to 0 after rounding.
  widget->setGeometry(Truncated(x), Nearest(y), std::max(0, Nearest(width)), std::max(0, Nearest(height)));
  {
    std::lock_guard lock(mutex_);
    widget_ = widget;
  }
  framed_ = framed;
  OnCreate();
  StartTicks();
  DetectInputLanguage();
  // The overrides receive the unrounded floats, which can differ from the widget's whole-pixel
  // geometry.
  OnMove(x, y);
  OnSize(width, height);
  return 0;
}

void Window::Show() {
  if (QWidget* w = GetWidget()) w->show();
}

// A second Close asks CanClose and calls OnClose again, but finds no widget and so does not repeat
// OnDestroy.
int Window::Close(bool force) {
  if (!force && !CanClose()) return 1;
  StopTicks();
  OnClose();
  WindowWidget* w = nullptr;
  {
    std::lock_guard lock(mutex_);
    // Taking the pointer out under the lock stops other threads from posting to the widget from
    // here on, and GetHandle already returns null when OnDestroy runs.
    w = std::exchange(widget_, nullptr);
  }
  if (w) {
    // The widget may be in one of its own event handlers: it goes when the
    // loop comes round, but the window is done with it now.
    w->ForgetWindow();
    w->hide();
    w->deleteLater();
    HandleDestroyed();
  }
  return 0;
}

void Window::HandleDestroyed() {
  StopTicks();
  // Runs before the lock is taken, because an override that calls GetWidget would otherwise
  // deadlock on mutex_.
  OnDestroy();
  std::lock_guard lock(mutex_);
  widget_ = nullptr;
}

// Cuts the link in both directions but does not delete the widget.
void Window::DetachHandle() {
  std::lock_guard lock(mutex_);
  if (widget_) widget_->ForgetWindow();
  widget_ = nullptr;
}

void* Window::GetHandle() const { return GetWidget(); }

QWidget* Window::GetWidget() const {
  std::lock_guard lock(mutex_);
  return widget_;
}

Window* Window::FromHandle(const void* handle) {
  // Windows without a widget have a null handle, so a null argument would otherwise match one of
  // them.
  if (!handle) return nullptr;
  // GetHandle takes the window's mutex_ while this lock is held. The order is registry first, then
  // window; code that holds mutex_ must not take the registry lock.
  std::lock_guard lock(Windows().mutex);
  for (Window* w : Windows().windows)
    if (w->GetHandle() == handle) return w;
  return nullptr;
}

// The flag is set before the update is posted, so the resulting paint finds it. Without a widget
// the flag simply stays set until a paint comes. The lock is held while posting so that Close
// cannot take the widget away in between.
void Window::Invalidate() {
  invalid_ = true;
  std::lock_guard lock(mutex_);
  if (WindowWidget* w = widget_)
    QMetaObject::invokeMethod(
        w, [w] { w->update(); }, Qt::QueuedConnection);
}

void Window::SetSize(float width, float height) {
  QWidget* w = GetWidget();
  if (!w) return;
  w->resize(static_cast<int>(std::nearbyint(width)), static_cast<int>(std::nearbyint(height)));
  w->raise();
}

void Window::PostAppMessage(CallDelayerBase* call) {
  // Takes ownership at once, so the call is deleted on every path, including when there is no
  // widget. Being declared before the lock, it is released after it, and a dropped call's
  // destructor runs with mutex_ free.
  std::shared_ptr<CallDelayerBase> holder(call);
  if (!holder) return;
  std::lock_guard lock(mutex_);
  if (WindowWidget* w = widget_) {
    // The window may go (its last reference released on another thread)
    // while the call waits in the UI thread's queue: a call for a window
    // that is gone is dropped.
    std::shared_ptr<std::atomic<bool>> alive = alive_;
    QMetaObject::invokeMethod(
        w,
        [holder, alive] {
          if (*alive) yului::ui::Guarded([&] { holder->Invoke(); });
        },
        Qt::QueuedConnection);
  }
}

// The pixels are copied between two short locks, so a large picture does not hold up the UI
// thread's paint. The finished copy becomes the front, and the old front becomes the spare for the
// next call.
void Window::SetFrontImage(const QImage& image) {
  // The picture before the last is reused when nobody holds it any more, so
  // a window showing frames does not allocate a picture for each.
  QImage copy;
  {
    std::lock_guard lock(mutex_);
    // Moving the spare out makes this thread its only user; a second thread arriving now finds a
    // null image and allocates its own.
    copy = std::move(spare_);
  }
  // A picture still shared, for example with a caller of GetFrontImage, is not detached; writing
  // to it would make Qt allocate a copy anyway.
  if (copy.size() == image.size() && copy.format() == image.format() && copy.isDetached() &&
      !image.isNull()) {
    // Only the pixel bytes of a row are counted, 1920 * 4 = 7680 for a 32-bit picture 1920 wide.
    // Rows are copied one by one because the two images may have different strides.
    const std::size_t row = static_cast<std::size_t>(image.width()) * ((image.depth() + 7) / 8);
    for (int y = 0; y < image.height(); ++y) std::memcpy(copy.scanLine(y), image.constScanLine(y), row);
  } else {
    copy = image.copy();
  }
  std::lock_guard lock(mutex_);
  spare_ = std::move(front_);
  front_ = std::move(copy);
  PostFrontRepaint();
}

void Window::ShowFrontImage(QImage image) {
  std::lock_guard lock(mutex_);
  spare_ = QImage();
  front_ = std::move(image);
  PostFrontRepaint();
}

// The caller holds mutex_, so widget_ is read directly; GetWidget would deadlock here.
void Window::PostFrontRepaint() {
  if (WindowWidget* w = widget_) {
    // The mark is made on the UI thread, just before the repaint is asked
    // for, so a paint that comes first (an exposure) still draws fully.
    QMetaObject::invokeMethod(
        w,
        [w] {
          // The window is looked up again when the call runs, since the widget may have been told
          // to forget it after the call was posted.
          if (Window* window = w->GetWindow()) window->frontPending_ = true;
          w->update();
        },
        Qt::QueuedConnection);
  }
}

void Window::SetFrontImage(const std::uint8_t* bgra, int width, int height, int stride) {
  // A row needs four bytes per pixel, so a width of 100 requires a stride of at least 400. Bad
  // input leaves the current picture in place.
  if (!bgra || width <= 0 || height <= 0 || stride < width * 4) return;
  // Format_RGB32 is B, G, R, X in memory on a little-endian machine.
  SetFrontImage(QImage(bgra, width, height, stride, QImage::Format_RGB32));
}

QImage Window::GetFrontImage() const {
  std::lock_guard lock(mutex_);
  return front_;
}

void Window::HandlePaint(QPainter& painter, const QRect& rect) {
  // Takes a shared reference under the lock; the drawing itself runs unlocked, and a picture
  // replaced meanwhile stays valid until it is done.
  QImage front = GetFrontImage();
  // Both marks are consumed by this paint. With frontPending_ set and invalid_ clear only the
  // image is drawn; if Invalidate came as well, or neither mark is set as on an exposure, OnPaint
  // follows.
  bool frontOnly = std::exchange(frontPending_, false);
  QWidget* w = GetWidget();
  if (!front.isNull() && w) painter.drawImage(w->rect(), front);
  // A repaint asked for by a new front image paints only the image;
  // exposure, resizing and Invalidate also ask the window to draw.
  bool drawAsked = invalid_.exchange(false);
  if (drawAsked || !frontOnly) {
    // Right and bottom are exclusive: a rectangle at (10, 20) of size 100 x 50 gives 10, 20, 110,
    // 70. QRect::right() would give 109.
    float r[4] = {static_cast<float>(rect.left()), static_cast<float>(rect.top()),
                  static_cast<float>(rect.left() + rect.width()),
                  static_cast<float>(rect.top() + rect.height())};
    OnPaint(&painter, r);
  }
}

// Paints at once instead of waiting for the event loop, but only when a redraw is pending. A
// hidden window keeps the mark for later.
void Window::UpdateNow() {
  if (!invalid_) return;
  if (QWidget* w = GetWidget(); w && w->isVisible()) w->repaint();
}

// ---------------------------------------------------------------- pointer

void Window::HandleMouseMoveQueued(float x, float y) {
  // Three moves that arrive before the queued one is handled overwrite each other and yield a
  // single OnMouseMove, at the third position.
  queuedX_ = x;
  queuedY_ = y;
  if (moveQueued_) return;  // the queued move will use the newest position
  moveQueued_ = true;
  if (widget_) widget_->PostMove();
}

// Press, release and wheel also call this first, so a waiting move is delivered in order; the
// queued call then finds the flag clear and returns.
void Window::HandleMouseMove() {
  if (!moveQueued_) return;
  moveQueued_ = false;
  lastX_ = queuedX_;
  lastY_ = queuedY_;
  OnMouseMove(lastX_, lastY_);
  // Moves during a capture leave the flag alone, because HandleRelease reads it to decide on a
  // context click.
  if (!captured_) hover_ = true;
  HandleCursor();
  UpdateNow();
}

void Window::HandleCursor() {
  QWidget* w = GetWidget();
  if (!w) return;
  if (const QCursor* cursor = GetCursorAt(lastX_, lastY_))
    w->setCursor(*cursor);
  else
    w->unsetCursor();
}

int Window::NonClientCode(int hit, float x, float y, float w, float h, bool maximised) {
  // HandlePress swallows a left press with code 0, so a maximised frameless window can be neither
  // dragged nor resized.
  if (maximised && (hit == kHitBorder || hit == kHitCaption)) return 0;
  switch (hit) {
    case kHitClient:
      return 1;
    case kHitCaption:
      return 2;
    case kHitBorder: {
      const float band = 16;
      // In an 800 x 600 window (5, 300) gives 10, (5, 5) gives 13 and (5, 590) gives 16. The
      // comparisons are strict, so x = 16 is already outside the left band.
      if (x < band) return y < band ? 13 : y > h - band ? 16 : 10;
      if (x > w - band) return y < band ? 14 : y > h - band ? 17 : 11;
      // Between the side bands, whatever is not in the top band counts as the bottom edge.
      return y < band ? 12 : 15;
    }
    default:
      return 0;
  }
}

void Window::HandlePress(int button, float x, float y, bool doubleClick) {
  HandleMouseMove();  // a move queued before the press comes first
  // Read after the flush above, because the OnMouseMove it may trigger can close the window.
  WindowWidget* w = widget_;
  if (!w) return;
  if (button == 1 && !framed_ && w->isWindow()) {
    // A frameless window lets the user move and resize it by its own hit
    // test.
    int code = NonClientCode(HitTest(x, y), x, y, static_cast<float>(w->width()),
                             static_cast<float>(w->height()), w->isMaximized());
    QWindow* handle = w->windowHandle();
    // The platform takes over the drag, so OnLeftDown is not called and no capture is recorded.
    if (code == 2 && handle) {
      handle->startSystemMove();
      return;
    }
    if (code >= 10 && code <= 17 && handle) {
      // The order follows the codes of NonClientCode from 10 up: code 13 picks index 3, top and
      // left. Changing one means changing the other.
      static const Qt::Edges edges[] = {Qt::LeftEdge,
                                        Qt::RightEdge,
                                        Qt::TopEdge,
                                        Qt::TopEdge | Qt::LeftEdge,
                                        Qt::TopEdge | Qt::RightEdge,
                                        Qt::BottomEdge,
                                        Qt::BottomEdge | Qt::LeftEdge,
                                        Qt::BottomEdge | Qt::RightEdge};
      handle->startSystemResize(edges[code - 10]);
      return;
    }
    if (code == 0) return;
  }
  if (button != 1 && button != 2) return;
  if (TakesFocusOnClick()) w->setFocus(Qt::MouseFocusReason);
  // Set before the button callbacks, so HandleRelease knows to end the capture unless something
  // has already done so through CaptureLost.
  captured_ = true;
  lastX_ = x;
  lastY_ = y;
  if (button == 1) {
    if (doubleClick)
      OnDoubleClick(x, y);
    else
      OnLeftDown(x, y);
    // Cleared after the callback; from here until release, captured moves do not set it again.
    hover_ = false;
    UpdateNow();
  } else {
    OnRightDown(x, y);
    hover_ = false;
  }
}

// The button callback comes before the capture ends, so an override sees OnLeftUp or OnRightUp
// first and OnFocusLost second.
void Window::HandleRelease(int button, float x, float y) {
  HandleMouseMove();
  if (button == 1) {
    lastX_ = x;
    lastY_ = y;
    OnLeftUp(x, y);
    if (captured_) CaptureLost();
    hover_ = true;
    UpdateNow();
  } else if (button == 2) {
    OnRightUp(x, y);
    if (captured_) CaptureLost();
    // A context click only when the pointer stayed in the capture (no
    // un-captured move set the hover flag since the press).
    if (!hover_) {
      lastX_ = x;
      lastY_ = y;
      OnContextClick(x, y);
    }
    hover_ = true;
    UpdateNow();
  }
}

void Window::CaptureLost() {
  // Cleared before the callback, so a release that comes later does not report the loss again.
  captured_ = false;
  OnFocusLost();
}

void Window::HandleWheel(float x, float y, float notches) {
  HandleMouseMove();
  lastX_ = x;
  lastY_ = y;
  OnWheel(x, y, 0, notches);
  UpdateNow();
}

// ---------------------------------------------------------------- keys

void Window::Key(char16_t code) {
  // A key arrives as a one-unit text in the keyboard state that input method text also uses, so
  // OnKey has to read it before the next event replaces it.
  keyboard_.text[0] = code;
  keyboard_.textLength = 1;
  OnKey();
}

// Asks the platform for the current state, since modifiers may have changed while the window was
// not receiving keys.
void Window::ReadModifiers() {
  Qt::KeyboardModifiers mods = QGuiApplication::queryKeyboardModifiers();
  keyboard_.control = mods & Qt::ControlModifier;
  keyboard_.shift = mods & Qt::ShiftModifier;
  keyboard_.alt = mods & Qt::AltModifier;
  OnModifiersChanged();
}

void Window::ClearModifiers() {
  // The release of a held key may go to another window, so the keys are treated as up once this
  // one loses focus or activation.
  keyboard_.control = keyboard_.shift = keyboard_.alt = false;
  OnModifiersChanged();
}

void Window::OnModifiersChanged() {
  QWidget* w = GetWidget();
  if (!w) return;
  QPoint p = w->mapFromGlobal(QCursor::pos());
  OnMouseMove(static_cast<float>(p.x()), static_cast<float>(p.y()));
}

// Tries modifier keys, then special keys, then Alt combinations, then typed text. The result is
// true when the press was used and false when it produced nothing, as for an unknown key without
// text.
bool Window::HandleKeyPress(int key, Qt::KeyboardModifiers mods, const QString& text) {
  switch (key) {
    case Qt::Key_Shift:
      keyboard_.shift = true;
      OnModifiersChanged();
      return true;
    case Qt::Key_Control:
      keyboard_.control = true;
      OnModifiersChanged();
      return true;
    case Qt::Key_Alt:
      keyboard_.alt = true;
      OnModifiersChanged();
      return true;
    default:
      break;
  }
  // Taken from the event, which corrects any state left over from a modifier press or release that
  // was not delivered.
  keyboard_.shift = mods & Qt::ShiftModifier;
  keyboard_.control = mods & Qt::ControlModifier;
  keyboard_.alt = mods & Qt::AltModifier;
  char16_t code = 0;
  char16_t character = 0;  // the keys that type a character say it again
  switch (key) {
    case Qt::Key_Up:
      code = kKeyUp;
      break;
    case Qt::Key_Down:
      code = kKeyDown;
      break;
    case Qt::Key_Left:
      code = kKeyLeft;
      break;
    case Qt::Key_Right:
      code = kKeyRight;
      break;
    case Qt::Key_Insert:
      code = kKeyInsert;
      break;
    case Qt::Key_Delete:
      code = kKeyDelete;
      break;
    case Qt::Key_Home:
      code = kKeyHome;
      break;
    case Qt::Key_End:
      code = kKeyEnd;
      break;
    case Qt::Key_PageUp:
      code = kKeyPageUp;
      break;
    case Qt::Key_PageDown:
      code = kKeyPageDown;
      break;
    case Qt::Key_Tab:
      code = keyboard_.shift ? kKeyShiftTab : kKeyTab;
      character = 9;
      break;
    case Qt::Key_Backtab:
      code = kKeyShiftTab;
      character = 9;
      break;
    case Qt::Key_Backspace:
      code = kKeyBackspace;
      character = 8;
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      code = kKeyReturn;
      character = 13;
      break;
    case Qt::Key_Escape:
      code = kKeyEscape;
      character = 27;
      break;
    default:
      // The codes rise with the key number: F1 is 0xFFD9, F5 is 0xFFDD and F12 is 0xFFE4.
      if (key >= Qt::Key_F1 && key <= Qt::Key_F12) code = static_cast<char16_t>(kKeyF1 + (key - Qt::Key_F1));
      break;
  }
  if (code) {
    Key(code);
    // Tab thus calls OnKey twice, with 0xFFF5 and then 9. With Alt held only the key code is sent.
    if (character && !keyboard_.alt) Key(character);
    return true;
  }
  if (keyboard_.alt) {
    // Alt with a keypad digit is the platform's character entry.
    if ((mods & Qt::KeypadModifier) && key >= Qt::Key_0 && key <= Qt::Key_9) return false;
    // Uses the key rather than the text, so Alt+A gives 0x41 whatever the Shift state.
    Key(static_cast<char16_t>(key & 0xFFFF));
    return true;
  }
  // One OnKey per UTF-16 unit; a character outside the basic plane arrives as two calls, high
  // surrogate first.
  for (QChar c : text) Key(c.unicode());
  return !text.isEmpty();
}

void Window::HandleKeyRelease(int key) {
  switch (key) {
    case Qt::Key_Shift:
      keyboard_.shift = false;
      break;
    case Qt::Key_Control:
      keyboard_.control = false;
      break;
    case Qt::Key_Alt:
      keyboard_.alt = false;
      break;
    default:
      return;
  }
  OnModifiersChanged();
}

// One event can carry both a commit and a new preedit, and both use the same text buffer, so the
// commit is reported before the preedit overwrites it. A commit with no preedit ends a running
// composition: OnCompositionChange(true), then OnCompositionEnd.
void Window::HandleInputMethod(const QString& preedit, const QString& commit, int cursor, int targetLength) {
  keyboard_.textLength = keyboard_.targetLength = keyboard_.cursor = 0;
  auto copy = [&](const QString& s) {
    // Units past the 256th are dropped, and textLength counts only what was copied.
    std::uint32_t n = static_cast<std::uint32_t>(std::min<qsizetype>(s.size(), 256));
    for (std::uint32_t i = 0; i < n; ++i) keyboard_.text[i] = s.at(static_cast<qsizetype>(i)).unicode();
    keyboard_.textLength = n;
  };
  if (!commit.isEmpty()) {
    copy(commit);
    OnCompositionChange(true);
  }
  if (!preedit.isEmpty()) {
    if (!keyboard_.composing) {
      keyboard_.composing = true;
      OnCompositionStart();
    }
    copy(preedit);
    std::uint32_t language = keyboard_.inputLanguage;
    // Korean keeps the cursor at 0. For the others it is held within the copied text: 9 in a text
    // of 4 units becomes 4.
    if (language != Keyboard::kKorean) {
      keyboard_.cursor =
          static_cast<std::uint32_t>(std::clamp(cursor, 0, static_cast<int>(keyboard_.textLength)));
      if (language == Keyboard::kChineseTraditional || language == Keyboard::kChineseSimplified)
        keyboard_.targetLength = static_cast<std::uint32_t>(std::max(0, targetLength));
    }
    OnCompositionChange(false);
  } else if (keyboard_.composing) {
    OnCompositionEnd();
    // Cleared after the callback, so OnCompositionEnd still sees composing as true.
    keyboard_.composing = false;
  }
}

void Window::DetectInputLanguage() {
  QInputMethod* method = QGuiApplication::inputMethod();
  keyboard_.inputLanguage = method ? Keyboard::LanguageOf(method->locale()) : Keyboard::kOther;
}

// ---------------------------------------------------------------- state

void Window::HandleFocus(bool in) {
  if (in) {
    // The modifiers are updated before the callback, so overrides see the current state. This also
    // sends an OnMouseMove through the base OnModifiersChanged.
    ReadModifiers();
    OnFocusGained();
  } else {
    ClearModifiers();
    OnFocusLost();
  }
}

void Window::HandleActivation(bool active) {
  if (active) {
    ReadModifiers();
    OnActivated();
  } else {
    ClearModifiers();
    OnDeactivated();
  }
}

void Window::HandleResize(float width, float height) {
  // Makes the next paint call OnPaint even if a new front image has marked it as image only.
  invalid_ = true;
  OnSize(width, height);
}

void Window::HandleMove(float x, float y) { OnMove(x, y); }

void Window::HandleDisplayChanged() {
  if (QWidget* w = GetWidget(); w && w->isWindow()) {
    SizeLimits limits = ComputeSizeLimits();
    w->setMinimumSize(static_cast<int>(limits.minWidth), static_cast<int>(limits.minHeight));
    w->setMaximumSize(static_cast<int>(limits.maxWidth), static_cast<int>(limits.maxHeight));
  }
  OnDisplayChanged();
}

Window::SizeLimits Window::ComputeSizeLimits() {
  // Used when there is no primary screen to ask.
  float screenW = 1920, screenH = 1080;
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    screenW = static_cast<float>(screen->size().width());
    screenH = static_cast<float>(screen->size().height());
  }
  float limits[4] = {32, 32, screenW, screenH};
  GetSizeLimits(limits);
  SizeLimits out{
      std::trunc(limits[0]), std::trunc(limits[1]), std::trunc(limits[2]), std::trunc(limits[3]), 0, 0};
  // With a 1920 x 1080 screen and a maximum of 1280 x 720, the maximised position is (640, 360);
  // with the default maximum it is (0, 0).
  out.maximisedX = screenW - out.maxWidth;
  out.maximisedY = screenH - out.maxHeight;
  return out;
}

void Window::SetText(const std::u16string& text) {
  if (QWidget* w = GetWidget()) w->setWindowTitle(QString::fromStdU16String(text));
}

void Window::NotifyDisplayChanged() {
  // Read first, so OnDisplayChanged handlers find the new monitors in the table.
  MonitorTable::Refresh();
  std::vector<Window*> windows;
  {
    std::lock_guard lock(Windows().mutex);
    // The handlers run on a copy with the mutex released, because creating or destroying a window
    // inside one takes the same mutex.
    windows.assign(Windows().windows.begin(), Windows().windows.end());
  }
  for (Window* w : windows) yului::ui::Guarded([&] { w->HandleDisplayChanged(); });
}

void Window::NotifyDevicesChanged() {
  std::vector<Window*> windows;
  {
    std::lock_guard lock(Windows().mutex);
    windows.assign(Windows().windows.begin(), Windows().windows.end());
  }
  for (Window* w : windows) yului::ui::Guarded([&] { w->OnDevicesChanged(); });
  yului::ui::OSEvent event;
  event.message = yului::ui::OSEvent::kDeviceChange;
  event.wParam = 7;  // the device nodes changed
  yului::ui::UI_NodeManager::Get().BroadcastOSEvent(event);
}

// ---------------------------------------------------------------- ticks

void Window::StartTicks() {
  // A running ticker is kept, so a repeated call does not restart it; a frequency of zero or less
  // means no ticks.
  if (ticker_ || tickFrequency_ <= 0) return;
  ticker_ = std::make_unique<yului::ui::UiTimer>();
  std::shared_ptr<std::atomic<bool>> alive = alive_;
  // At 15 ticks a second the interval is 1000000 / 15, cut to 66666 microseconds.
  ticker_->Start(static_cast<std::int64_t>(1000000.0 / tickFrequency_), [this, alive] {
    ++tickCount_;
    // Expiries that pile up while the UI is busy give one tick, with the
    // newest tick's mask.
    if (tickQueued_) return;
    tickQueued_ = true;
    base::UiQueue::Get().Post([this, alive] {
      if (*alive) yului::ui::Guarded([&] { HandleTick(); });
    });
  });
}

// Clearing the flag turns a tick already in the UI queue into a no-op, since HandleTick checks it
// first.
void Window::StopTicks() {
  ticker_.reset();
  tickQueued_ = false;
}

void Window::HandleTick() {
  if (!tickQueued_) return;
  // Cleared before OnTick, so an expiry during a slow handler queues the next tick. If three
  // expiries came while the UI was busy, tickCount_ has risen by 3 and ticksHandled_ rises by 1.
  tickQueued_ = false;
  ++ticksHandled_;
  OnTick(TimerThread::DivisorMask(tickCount_));
  // Fetched after OnTick, which may have closed the window.
  QWidget* w = GetWidget();
  if (hover_ && w) {
    QPoint p = w->mapFromGlobal(QCursor::pos());
    // Notices a pointer that left without a further move event: at x = 210 over a 200-wide widget,
    // one OnMouseMove with the outside position lets the window drop its hover feedback. Clearing
    // hover_ keeps later ticks from repeating it.
    if (!w->rect().contains(p)) {
      hover_ = false;
      OnMouseMove(static_cast<float>(p.x()), static_cast<float>(p.y()));
    }
  }
  // Paints straight away whatever OnTick or the hover change invalidated.
  UpdateNow();
}

}  // namespace qd::os
