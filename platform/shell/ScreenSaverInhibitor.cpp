/*
 * Asks the desktop's screen-saver service over D-Bus for an inhibit and remembers the cookie it
 * returns. Inhibit stores that cookie, Release hands it back, and IsInhibited only tests whether
 * one is stored, without asking the bus. One mutex is held for the whole of each method, D-Bus
 * call included.
 */
#include "shell/ScreenSaverInhibitor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <cstdint>
#include <mutex>
#include <optional>

namespace shell {

namespace {

// Call blocks its thread for up to this long with the mutex held, so a concurrent IsInhibited
// waits as well.
constexpr int kTimeoutMs = 2000;

std::mutex inhibitMutex;
std::optional<std::uint32_t> cookie;

std::optional<QDBusConnection> SessionBus() {
  // Without an address (no desktop session) the bus is not looked for at
  // all, so nothing is launched to provide one.
  if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return std::nullopt;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return std::nullopt;
  return bus;
}

// A call to the screen-saver service; an error reply when there is none.
QDBusMessage Call(QDBusConnection& bus, const QString& method, const QList<QVariant>& arguments) {
  QDBusMessage message = QDBusMessage::createMethodCall(
      "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", method);
  message.setArguments(arguments);
  return bus.call(message, QDBus::Block, kTimeoutMs);
}

}  // namespace

bool ScreenSaverInhibitor::Inhibit(const std::u16string& application, const std::u16string& reason) {
  std::lock_guard<std::mutex> lock(inhibitMutex);
  // One cookie serves the whole process: repeated calls keep the first, and a single Release ends
  // it however many calls came before.
  if (cookie) return true;
  std::optional<QDBusConnection> bus = SessionBus();
  if (!bus) return false;
  QDBusMessage reply =
      Call(*bus, "Inhibit", {QString::fromStdU16String(application), QString::fromStdU16String(reason)});
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return false;
  bool ok = false;
  std::uint32_t value = reply.arguments().front().toUInt(&ok);
  if (!ok) return false;
  cookie = value;
  return true;
}

void ScreenSaverInhibitor::Release() {
  std::lock_guard<std::mutex> lock(inhibitMutex);
  if (!cookie) return;
  std::uint32_t held = *cookie;
  // Forgotten before the call, so a failed UnInhibit leaves no cookie behind and a later Inhibit
  // asks afresh.
  cookie.reset();
  std::optional<QDBusConnection> bus = SessionBus();
  if (!bus) return;
  Call(*bus, "UnInhibit", {held});
}

bool ScreenSaverInhibitor::IsInhibited() {
  std::lock_guard<std::mutex> lock(inhibitMutex);
  return cookie.has_value();
}

}  // namespace shell
