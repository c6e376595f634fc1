/*
 * Runs the UI loop and ends it once a quit request is agreed to. Nothing here clears ended_ again,
 * so after one agreement any later RunEventLoop returns without starting a loop.
 */
#include "zul/app/OS_AppBase.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include "base/UiQueue.h"
#include "yului/ui/EventPump.h"

namespace zul::app {

OS_AppBase::OS_AppBase() = default;
OS_AppBase::~OS_AppBase() = default;

void OS_AppBase::RunEventLoop() {
  yului::ui::EnsureApplication();
  if (ended_) return;
  QEventLoop loop;
  loop_ = &loop;
  loop.exec();
  loop_ = nullptr;
}

void OS_AppBase::EndEventLoop() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() != app->thread()) {
    base::UiQueue::Get().Post([this] { EndEventLoop(); });
    return;
  }
  // A second request while the first one asks (its box is open) adds nothing.
  if (ended_ || asking_) return;
  asking_ = true;
  bool agreed = false;
  // agreed starts as false, so a CanQuit that throws before answering counts as a refusal.
  yulcore::config::ErrorManager::Get()->ExecuteFunctionWithTopLevelExceptionHandler(
      [&] { agreed = CanQuit(); });
  asking_ = false;
  if (!agreed) return;
  ended_ = true;
  if (loop_) loop_->exit(0);
}

}  // namespace zul::app
