/*
 * Records key and mouse input to a text file and plays such recordings back. For playing, each
 * line becomes a queued action with a due time on the process clock; a timer posts Step to the UI
 * queue, which performs what is due and arms again until the queue is empty. For recording, an
 * event filter on the application turns input into actions for Record, and EndRecording writes
 * them out. Both halves share gPerforming, so input delivered while an action is performed is not
 * recorded.
 */
#include "yului/automateui/ActionPlayer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QObject>
#include <cmath>
#include <fstream>
#include <sstream>

#include "base/Clock.h"
#include "base/UiQueue.h"
#include "yulcore/Utf16.h"
#include "yulcore/WholeFileWriter.h"

namespace yului::automateui {

namespace {

bool gPerforming = false;

int ButtonOf(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton:
      return MouseAction::kLeft;
    case Qt::RightButton:
      return MouseAction::kRight;
    case Qt::MiddleButton:
      return MouseAction::kMiddle;
    default:
      return 0;
  }
}

// Sees every input event of the application once (Qt hands an event that
// nobody takes on to the parents; only its first receiver counts).
class InputFilter : public QObject {
 public:
  explicit InputFilter(ActionRecorder& recorder) : recorder_(recorder) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    (void)watched;
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::MouseButtonPress &&
        type != QEvent::MouseButtonRelease)
      return false;
    if (gPerforming) return false;
    auto* input = static_cast<QInputEvent*>(event);
    // An event passed on to a parent arrives with the same address and timestamp. The address
    // alone would not do, since a later event can be created at the same one. last_ is only
    // compared, never read through.
    if (event == last_ && input->timestamp() == lastTime_) return false;
    last_ = event;
    lastTime_ = input->timestamp();
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
      auto* key = static_cast<QKeyEvent*>(event);
      // A held key is kept as one down and one up, without the repeats between.
      if (key->isAutoRepeat()) return false;
      const std::uint16_t code = KeyboardAction::OSCodeOfQtKey(key->key());
      // A code of 0 in the file would make LoadActionsFromFile refuse all of it.
      if (code == 0) return false;
      int modifiers = 0;
      if (key->modifiers() & Qt::ShiftModifier) modifiers |= KeyboardAction::kShift;
      if (key->modifiers() & Qt::AltModifier) modifiers |= KeyboardAction::kAlt;
      if (key->modifiers() & Qt::ControlModifier) modifiers |= KeyboardAction::kCtrl;
      recorder_.Record(ActionP(new KeyboardAction(
          type == QEvent::KeyPress ? KeyboardAction::kDown : KeyboardAction::kUp, code, modifiers)));
    } else {
      auto* mouse = static_cast<QMouseEvent*>(event);
      const QPoint global = mouse->globalPosition().toPoint();
      recorder_.Record(
          ActionP(new MouseAction(type == QEvent::MouseButtonPress ? MouseAction::kDown : MouseAction::kUp,
                                  global.x(), global.y(), ButtonOf(mouse->button()), 1)));
    }
    return false;
  }

 private:
  ActionRecorder& recorder_;
  QEvent* last_ = nullptr;
  quint64 lastTime_ = 0;
};

// Turns a line such as "0.5 key 1 65 0" into a key-down of code 65, half a second after the start.
// An unknown word, a missing field or a kind, code or count out of range gives an empty pointer.
ActionP Parse(const std::string& line) {
  std::istringstream in(line);
  double time = 0;
  std::string what;
  if (!(in >> time >> what) || !std::isfinite(time) || time < 0) return {};
  ActionP action;
  if (what == "key") {
    int kind = 0, code = 0, modifiers = 0;
    if (!(in >> kind >> code >> modifiers)) return {};
    // Checked before the casts: 65601 would otherwise be cut to 16 bits and play as 65.
    if ((kind != 1 && kind != 2 && kind != 4) || code <= 0 || code > 0xFFFF) return {};
    action = new KeyboardAction(static_cast<KeyboardAction::Kind>(kind), static_cast<std::uint16_t>(code),
                                modifiers & 7);
  } else if (what == "mouse") {
    int kind = 0, x = 0, y = 0, button = 0;
    unsigned count = 0;
    if (!(in >> kind >> x >> y >> button >> count) || kind < 0 || kind > 3 || count > 3) return {};
    action = new MouseAction(static_cast<MouseAction::Kind>(kind), x, y, button, count);
  } else {
    return {};
  }
  action->SetTimestamp(time);
  return action;
}

}  // namespace

ActionPlayer* ActionPlayer::GetInstance() {
  static ActionPlayer* player = new ActionPlayer();
  return player;
}

bool ActionPlayer::LoadActionsFromFile(const std::u16string& path) {
  std::ifstream in(yulcore::ToUTF8(path));
  std::string line;
  if (!in || !std::getline(in, line) || line.rfind("KelvraUIActions 1", 0) != 0) return false;
  // Gathered apart from the queue, so that a bad line near the end leaves nothing half loaded.
  std::deque<ActionP> actions;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    ActionP action = Parse(line);
    if (!action) return false;  // a damaged recording plays nothing
    actions.push_back(action);
  }
  InsertActions(actions);
  return true;
}

void ActionPlayer::InsertActions(const std::deque<ActionP>& actions) {
  const std::int64_t now = base::CurrentClock().Microseconds();
  for (const ActionP& action : actions) {
    if (!action) continue;
    // While playing, the due time is set here; otherwise `based` stays false and StartPlaying sets
    // it.
    Queued q{action, playing_, 0};
    if (playing_) q.due = now + static_cast<std::int64_t>(action->GetTimestamp() * 1e6);
    queue_.push_back(q);
  }
  if (playing_) Arm();
}

void ActionPlayer::StartPlaying() {
  if (playing_) return;
  // One reading of the clock for the whole queue keeps the distances between actions: times 0.5
  // and 2 fall due 1500000 microseconds apart.
  const std::int64_t now = base::CurrentClock().Microseconds();
  for (Queued& q : queue_) {
    if (!q.based) {
      q.due = now + static_cast<std::int64_t>(q.action->GetTimestamp() * 1e6);
      q.based = true;
    }
  }
  playing_ = true;
  Arm();
}

void ActionPlayer::EndPlaying() {
  playing_ = false;
  queue_.clear();
  // A Step already posted to the UI queue cannot be taken back; the new number makes it do
  // nothing.
  ++generation_;
  timer_.reset();
}

bool ActionPlayer::IsPlaying() { return GetInstance()->playing_; }

void ActionPlayer::Arm() {
  ++generation_;
  timer_.reset();
  if (!playing_) return;
  if (queue_.empty()) {
    playing_ = false;
    return;
  }
  std::int64_t next = queue_.front().due;
  for (const Queued& q : queue_) next = std::min(next, q.due);
  const std::int64_t wait = std::max<std::int64_t>(0, next - base::CurrentClock().Microseconds());
  // The timer's callback only posts, so actions are performed from the UI queue. The number is
  // captured by value: armed as 7, the posted call finds 8 after a new Arm or EndPlaying and is
  // dropped.
  const std::uint64_t generation = generation_;
  timer_ = std::make_shared<base::Timeout>(wait, [generation] {
    base::UiQueue::Get().Post([generation] {
      ActionPlayer* player = GetInstance();
      if (player->generation_ == generation) player->Step();
    });
  });
}

void ActionPlayer::Step() {
  const std::int64_t now = base::CurrentClock().Microseconds();
  // In queue order, the actions that are due; a later one due sooner waits
  // for those before it.
  while (playing_ && !queue_.empty() && queue_.front().due <= now) {
    ActionP action = queue_.front().action;
    // Taken off before it is performed, so that a call to InsertActions or EndPlaying during
    // Perform finds a consistent queue; `action` keeps the object alive meanwhile.
    queue_.pop_front();
    gPerforming = true;
    action->Perform();
    gPerforming = false;
  }
  Arm();
}

ActionRecorder* ActionRecorder::GetInstance() {
  static ActionRecorder* recorder = new ActionRecorder();
  return recorder;
}

void ActionRecorder::StartRecording(const std::u16string& path) {
  // A recording still running is written to its own path before path_ is replaced.
  if (recording_) EndRecording(false);
  path_ = path;
  actions_.clear();
  start_ = base::CurrentClock().Microseconds();
  recording_ = true;
  if (QCoreApplication* app = QCoreApplication::instance()) {
    filter_ = new InputFilter(*this);
    app->installEventFilter(filter_);
  }
}

void ActionRecorder::Record(const ActionP& action) {
  if (!recording_ || !action) return;
  action->SetTimestamp(static_cast<double>(base::CurrentClock().Microseconds() - start_) / 1e6);
  actions_.push_back(action);
}

void ActionRecorder::EndRecording(bool discard) {
  if (!recording_) return;
  recording_ = false;
  if (filter_ != nullptr) {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(filter_);
    delete filter_;
    filter_ = nullptr;
  }
  if (!discard) {
    std::ostringstream out;
    out << "KelvraUIActions 1\n";
    // 17 digits bring a double back exactly; the default of 6 would write 1234.567891 as 1234.57.
    out.precision(17);
    for (const ActionP& action : actions_)
      out << action->GetTimestamp() << " " << action->Serialize() << "\n";
    const std::string text = out.str();
    yulcore::filesupport::WholeFileWriter::Write(yulcore::ToUTF8(path_), text);
  }
  actions_.clear();
}

bool ActionRecorder::IsRecording() { return GetInstance()->recording_; }

}  // namespace yului::automateui
