/*
 * Tests the inhibitor without a session bus and against a fake service on a private one. The test
 * program plays both sides: the last test starts a dbus-daemon, then forks and executes itself
 * with a filter that picks ServiceChild, which answers calls and logs them.
 * KELVRA_FAKE_SCREENSAVER gives the child its log path, and its absence makes ServiceChild skip in
 * an ordinary run. The two processes meet through files: the .ready file and the log.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "shell/ScreenSaverInhibitor.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace {

TEST(ScreenSaverInhibitor, WithoutASessionBusNothingHappensQuietly) {
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(shell::ScreenSaverInhibitor::Inhibit(u"Kelvra", u"Recording"));
  EXPECT_FALSE(shell::ScreenSaverInhibitor::IsInhibited());
  shell::ScreenSaverInhibitor::Release();
  // A call that sat waiting for a bus timeout would show up here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

// The desktop's screen-saver service, as a child process on a private bus:
// it writes every call it gets to the file KELVRA_FAKE_SCREENSAVER names.
class FakeScreenSaver : public QDBusVirtualObject {
 public:
  explicit FakeScreenSaver(std::string log) : log_(std::move(log)) {}
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    std::ofstream out(log_, std::ios::app);
    out << message.member().toStdString();
    for (const QVariant& v : message.arguments()) out << " " << v.toString().toStdString();
    out << "\n";
    // Closed before the reply is sent, so the line is in the file once a caller has its answer.
    out.close();
    // Inhibit answers with the unsigned cookie 42; the log must later show UnInhibit bringing the
    // same number back.
    QDBusMessage reply = message.member() == "Inhibit" ? message.createReply(QVariant::fromValue<uint>(42u))
                                                       : message.createReply();
    connection.send(reply);
    return true;
  }

 private:
  std::string log_;
};

TEST(ScreenSaverInhibitor, ServiceChild) {
  const char* log = std::getenv("KELVRA_FAKE_SCREENSAVER");
  if (!log) GTEST_SKIP() << "runs as the service of another test";
  int argc = 1;
  char name[] = "service";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  QDBusConnection bus = QDBusConnection::sessionBus();
  ASSERT_TRUE(bus.isConnected());
  FakeScreenSaver service(log);
  ASSERT_TRUE(bus.registerVirtualObject("/org/freedesktop/ScreenSaver", &service));
  ASSERT_TRUE(bus.registerService("org.freedesktop.ScreenSaver"));
  // Written after both registrations, so a parent that sees the file can call the service at once.
  std::ofstream(std::string(log) + ".ready") << "ready";
  // Ends the child by itself after ten seconds if nobody kills it.
  QTimer::singleShot(10000, &app, &QCoreApplication::quit);
  app.exec();
}

TEST(ScreenSaverInhibitor, TheServiceHoldsAnInhibitUntilReleased) {
  if (std::getenv("KELVRA_FAKE_SCREENSAVER")) GTEST_SKIP();
  if (!kelvra::testkit::HaveTool("dbus-daemon")) GTEST_SKIP() << "dbus-daemon missing";
  int status = 0;
  std::string started = kelvra::testkit::RunTool(
      "dbus-daemon --session --fork --print-address=1 --print-pid=1 --nosyslog", &status);
  ASSERT_EQ(status, 0);
  std::istringstream lines(started);
  std::string address, pid;
  // The daemon prints its address first and its pid second. The pid is needed to stop it, as it
  // forks away from the tool that started it.
  std::getline(lines, address);
  std::getline(lines, pid);
  ASSERT_FALSE(address.empty());
  std::string log = kelvra::testkit::TempPath("screensaver.log");
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  pid_t child = fork();
  if (child == 0) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    ::setenv("KELVRA_FAKE_SCREENSAVER", log.c_str(), 1);
    execl(self.c_str(), self.c_str(), "--gtest_filter=ScreenSaverInhibitor.ServiceChild", nullptr);
    // Reached only when execl fails; _exit skips the exit handlers copied from the parent.
    _exit(127);
  }
  for (int i = 0; i < 500 && !std::filesystem::exists(log + ".ready"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  EXPECT_TRUE(shell::ScreenSaverInhibitor::Inhibit(u"Kelvra", u"Recording"));
  EXPECT_TRUE(shell::ScreenSaverInhibitor::IsInhibited());
  EXPECT_TRUE(shell::ScreenSaverInhibitor::Inhibit(u"Kelvra", u"again"));  // one inhibit per process
  shell::ScreenSaverInhibitor::Release();
  EXPECT_FALSE(shell::ScreenSaverInhibitor::IsInhibited());
  ::kill(child, SIGTERM);
  ::waitpid(child, nullptr, 0);
  ::kill(std::stoi(pid), SIGTERM);
  // Inhibit was called twice but is logged once: the second call succeeded without reaching the
  // service.
  EXPECT_EQ(kelvra::testkit::ReadFile(log), "Inhibit Kelvra Recording\nUnInhibit 42\n");
}

}  // namespace
