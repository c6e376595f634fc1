/*
 * Makes the process's QApplication with fixed settings on the first call and returns the existing
 * one later. The environment variables come before the application is made, because Qt reads them
 * while starting; style and font come after it, as they need Qt's platform set up. The event pump
 * is installed on every call, even when the application already existed.
 */
#include "yului/testing/UiTestApplication.h"

#include <unistd.h>

#include <QApplication>
#include <QFont>
#include <QStyleFactory>
#include <filesystem>
#include <string>

#include "yului/ui/EventPump.h"

namespace yului::harness {

QApplication* EnsureTestApplication() {
  if (!QCoreApplication::instance()) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Fixed scaling, so pixel sizes are the same on every machine.
    qputenv("QT_SCALE_FACTOR", "1");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
      // Qt wants a private folder; the test's temporary folder holds one.
      QByteArray base = qgetenv("KELVRA_TEST_TMP");
      // The user id in the name keeps users who share the temporary folder apart.
      std::filesystem::path dir = std::filesystem::path(base.isEmpty() ? "/tmp" : base.constData()) /
                                  ("xdg-runtime-" + std::to_string(::getuid()));
      std::error_code ec;
      std::filesystem::create_directories(dir, ec);
      // Qt expects the runtime folder to be open to its owner only.
      std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
      qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(dir.string()));
    }
    ui::EnsureApplication();
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QFont font("DejaVu Sans");
    font.setPixelSize(11);
    QApplication::setFont(font);
  }
  ui::InstallEventPump();
  return qobject_cast<QApplication*>(QCoreApplication::instance());
}

}  // namespace yului::harness
