#include "yului/ui/EventPump.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <atomic>
#include <memory>

#include "base/UiQueue.h"
#include "yului/ui/Guard.h"

namespace yului::ui {

namespace {

const QEvent::Type kDrainEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class Pump : public QObject {
 public:
  std::atomic<bool> pending{false};
  std::shared_ptr<std::atomic<Pump*>> self = std::make_shared<std::atomic<Pump*>>(this);

  ~Pump() override {
    base::UiQueue::Get().SetWakeHook({});
    *self = nullptr;
  }

  void Wake() {
    if (!pending.exchange(true)) QCoreApplication::postEvent(this, new QEvent(kDrainEvent));
  }

  bool event(QEvent* e) override {
    if (e->type() != kDrainEvent) return QObject::event(e);
    pending = false;
    base::UiQueue& queue = base::UiQueue::Get();
    // A task that throws is reported; the tasks after it wait for the next
    // turn of the loop.
    Guarded([&] { queue.Drain(); });
    if (queue.Pending() > 0) Wake();
    return true;
  }
};

QPointer<Pump>& ThePump() {
  static QPointer<Pump> pump;
  return pump;
}

}  // namespace

void InstallEventPump() {
  if (ThePump() || !QCoreApplication::instance()) return;
  Pump* pump = new Pump;
  pump->setParent(QCoreApplication::instance());
  ThePump() = pump;
  // Posting is thread-safe. The pump lives as long as the application; its
  // destructor removes the hook and clears the pointer first.
  std::shared_ptr<std::atomic<Pump*>> self = pump->self;
  base::UiQueue::Get().SetWakeHook([self] {
    if (Pump* p = self->load()) p->Wake();
  });
}

QApplication* EnsureApplication() {
  if (!QCoreApplication::instance()) {
    static int argc = 1;
    static char name[] = "kelvra";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
  }
  InstallEventPump();
  return qobject_cast<QApplication*>(QCoreApplication::instance());
}

}  // namespace yului::ui
