#include "yului/testing/UiTestApplication.h"

#include <QApplication>
#include <QFont>
#include <QStyleFactory>

#include "yului/ui/EventPump.h"

namespace yului::testing {

QApplication* EnsureTestApplication() {
  if (!QCoreApplication::instance()) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Fixed scaling, so pixel sizes are the same on every machine.
    qputenv("QT_SCALE_FACTOR", "1");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    ui::EnsureApplication();
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QFont font("DejaVu Sans");
    font.setPixelSize(11);
    QApplication::setFont(font);
  }
  ui::InstallEventPump();
  return qobject_cast<QApplication*>(QCoreApplication::instance());
}

}  // namespace yului::testing
