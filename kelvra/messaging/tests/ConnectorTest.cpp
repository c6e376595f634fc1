#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "Jaxtel/ZqScript.h"
#include "messaging/connector/QCDConnector.h"
#include "messaging/connector/TellwynConnector.h"
#include "messaging/script/ScriptText.h"
#include "messaging/script/TellwynFactory.h"
#include "messaging/tests/TestSupport.h"
#include "testing/TempFiles.h"

using ZqObjects::QCDConnector;
using ZqObjects::SoString;
using ZqObjects::TellwynConnector;
using ZqObjects::TWConnectorAppInfo;

namespace {

// A test installer database: applications, a product whose files name
// where its program lies, addresses, redirections and groups.
const char* const kCaps = R"(; test caps database
[/vostrel/tellwyn/app-1.0]
Path=/opt/app/bin/app

[/vostrel/tellwyn/named]
Specifier=Take-2.0
Path=C:\Apps\Tool.exe
IsShellTool=True
SupportsJXTK=true
MessageDigest=false
OMVDictionary=full
DisplayName=Take Logger

[/vostrel/tellwyn/nothing-1.0]
WindowClassName=nothing

[{5A1E-PRODUCT}]
InstallLocation=/opt/located/etc/located.conf
TellwynCode=/VOSTREL/tellwyn/located-3.0
TellwynCode1=/vostrel/tellwyn/folder-1.0

[{6B2F-PRODUCT}]
InstallLocation=/opt/folder
TellwynCode=/vostrel/tellwyn/folder-1.0
TellwynCode1=/vostrel/tellwyn/whole-1.0

[/vostrel/tellwyn/located-3.0]
ExecutableBasename=locate
ExecutableExtensionUnix=sh

[/vostrel/tellwyn/folder-1.0]
ExecutableBasename=fold

[/vostrel/tellwyn/whole-1.0]
ExecutableBasename=whole

[/vostrel/tellwyn/web-1.0]
ExecutableBasename=https://apps.vostrel.com/web

[/vostrel/tellwyn/fake-1.0]
ExecutableBasename=https://vostrel.com.example.org/fake

[/vostrel/tellwyn/alias-1.0]
RedirectTo=app-1.0
DisplayName=Alias

[/vostrel/tellwyn/groups]
Group1=/vostrel/tellwyn/groups/Crew/1.0/app-1.0
Group2=/vostrel/tellwyn/groups/crew/1.0/take-2.0
Other=/vostrel/tellwyn/groups/ignored/1.0/x
)";

class Connector : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = kelvra::testkit::TempPath("caps.ini");
    Write(kCaps);
    ::setenv("KELVRA_CAPS_DB", path_.c_str(), 1);
  }
  void TearDown() override { ::unsetenv("KELVRA_CAPS_DB"); }
  void Write(const std::string& text) { std::ofstream(path_, std::ios::binary | std::ios::trunc) << text; }
  std::unique_ptr<TellwynConnector> Make() {
    return std::unique_ptr<TellwynConnector>(ZqObjects::createConnector("kelvra-5.0", "default"));
  }
  std::string path_;
};

TEST_F(Connector, RecordsFromTheDatabase) {
  auto connector = Make();
  ASSERT_NE(connector, nullptr);
  EXPECT_EQ(connector->storeName(), "QCD");
  std::string listed;
  for (std::size_t i = 0; i < connector->targetCount(); ++i)
    listed += (listed.empty() ? "" : ",") + connector->targetAt(static_cast<long>(i)).str();
  // nothing-1.0 (no path) and fake-1.0 (an address on no host of the
  // maker) are not targets.
  EXPECT_EQ(listed, "app-1.0,take-2.0,located-3.0,folder-1.0,whole-1.0,web-1.0,alias-1.0");
  EXPECT_EQ(connector->targetAt(-1), "kelvra-5.0");
  EXPECT_EQ(connector->targetAt(static_cast<long>(connector->targetCount())), "");

  struct Case {
    const char* specifier;
    const char* path;
    const char* windowClass;
    const char* omv;
    bool shellTool;
    bool digest;
    bool jxtk;
  };
  const Case cases[] = {
      {"app-1.0", "/opt/app/bin/app", "app", "none", false, true, false},
      {"app_2-1.0", "/opt/app/bin/app", "app", "none", false, true, false},  // the instance's application
      {"take-2.0", "C:\\Apps\\Tool.exe", "take", "full", false, false, true},
      {"located-3.0", "/opt/located/locate.sh", "located", "none", false, true, false},
      // The first product that names the target gives its folder; a location
      // without "." is the folder itself.
      {"folder-1.0", "/opt/located/fold", "folder", "none", false, true, false},
      {"whole-1.0", "/opt/folder/whole", "whole", "none", false, true, false},
      {"web-1.0", "https://apps.vostrel.com/web", "web", "none", false, true, false},
      {"alias-1.0", "/opt/app/bin/app", "alias", "none", false, true, false},
      {"absent-1.0", "", "", "", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.specifier);
    EXPECT_EQ(connector->applicationPath(c.specifier), c.path);
    EXPECT_EQ(connector->windowClassNameOf(c.specifier), c.windowClass);
    EXPECT_EQ(connector->omvDictionaryType(c.specifier), c.omv);
    EXPECT_EQ(connector->isShellToolOf(c.specifier), c.shellTool);
    EXPECT_EQ(connector->usesMessageDigest(c.specifier), c.digest);
    EXPECT_TRUE(connector->usesMessageAuthentication(c.specifier));
    EXPECT_EQ(connector->supportsJXTKOf(c.specifier), c.jxtk);
  }
  EXPECT_EQ(connector->displayNameOf("take", "2.0", ""), "Take Logger");
  EXPECT_EQ(connector->displayNameOf("app", "1.0", ""), "app");
  EXPECT_EQ(connector->displayNameOf("located", "3.0", ""), "locate");
  EXPECT_EQ(connector->displayNameOf("absent", "", ""), "");
  EXPECT_EQ(connector->applicationPath("app-1.0#debug"), "/opt/app/bin/app");

  std::string groups;
  for (const SoString& g : connector->groupEntries()) groups += (groups.empty() ? "" : ",") + g.str();
  EXPECT_EQ(groups, "crew/1.0/app-1.0,crew/1.0/take-2.0");
}

TEST_F(Connector, MissingBrokenAndEmptyDatabases) {
  Write("");
  auto empty = Make();
  ASSERT_NE(empty, nullptr);  // a database without domains is a valid, empty table
  EXPECT_EQ(empty->targetCount(), 0u);
  // Text that is not UTF-8, and a line no database writes, are refused whole.
  Write("[/vostrel/tellwyn/bad-1.0]\nPath=/opt/\xFF\n");
  EXPECT_EQ(Make(), nullptr);
  Write("[/vostrel/tellwyn/long-1.0]\nPath=/opt/" + std::string(70 * 1024, 'x') + "\n");
  EXPECT_EQ(Make(), nullptr);
  ::unsetenv("KELVRA_CAPS_DB");
  ::setenv("KELVRA_DATA_DIR", kelvra::testkit::TempPath("no-data").c_str(), 1);
  EXPECT_EQ(Make(), nullptr);
  ::unsetenv("KELVRA_DATA_DIR");
}

TEST_F(Connector, RegisteringAndRefreshing) {
  auto connector = Make();
  ASSERT_NE(connector, nullptr);
  TWConnectorAppInfo same;
  same.specifier = SoString("app-1.0");
  same.path = SoString("/opt/app/bin/app");
  EXPECT_FALSE(connector->registerTarget(same));  // the same path: nothing to do
  TWConnectorAppInfo fresh;
  fresh.specifier = SoString("new-1.0");
  fresh.path = SoString("/opt/new/bin/newtool.run");
  EXPECT_TRUE(connector->registerTarget(fresh));  // kept in memory only
  EXPECT_EQ(connector->displayNameOf("new", "1.0", ""), "newtool");
  // The database did not change: nothing to fill again.
  EXPECT_FALSE(connector->refresh(false));
  EXPECT_EQ(connector->applicationPath("new-1.0"), "/opt/new/bin/newtool.run");
  // It did: the table is filled again from it.
  Write(std::string(kCaps) + "\n[/vostrel/tellwyn/later-1.0]\nPath=/opt/later\n");
  const std::string touch = "touch -d '+1 hour' '" + path_ + "'";
  ASSERT_EQ(std::system(touch.c_str()), 0);
  EXPECT_TRUE(connector->refresh(false));
  EXPECT_EQ(connector->applicationPath("later-1.0"), "/opt/later");
  EXPECT_EQ(connector->applicationPath("new-1.0"), "");
}

TEST_F(Connector, ScriptsAskTheTable) {
  messaging_test::OwnFolders();
  const std::string own = "kelvra" + std::to_string(::getpid()) + "-5.0";
  ASSERT_TRUE(ZqObjects::initializeScriptClasses(own, false));
  ASSERT_NE(TellwynConnector::currentConnector(), nullptr);
  ZqScript::Engine* engine = ZqScript::Engine::createEngine(0);
  ZqCore::Variant value;
  ASSERT_TRUE(engine->evaluate(
      ZqCore::String(
          u"[Tellwyn.getTargets().join(','), Tellwyn.getTargets(null).join(','),"
          " Tellwyn.getDisplayName('take-2.0'), Tellwyn.getDisplayName(), Tellwyn.getAppPath('alias-1.0'),"
          " Tellwyn.isInstalled('folder-1.0'), Tellwyn.isInstalled('nothing-1.0'),"
          " Tellwyn.supportsJXTK('take-2.0'), Tellwyn.getOMVDictionaryType('app-1.0')].join('|')"),
      &value, 0, 1, 0, 0, 0));
  EXPECT_EQ(ZqObjects::ScriptText::ToUtf8(value.toString()),
            "app,take,located,folder,whole,web,alias|"
            "app-1.0,take-2.0,located-3.0,folder-1.0,whole-1.0,web-1.0,alias-1.0|"
            "Take Logger||/opt/app/bin/app|true|false|true|none");
  delete engine;
  EXPECT_TRUE(ZqObjects::terminateScriptClasses());
  EXPECT_EQ(TellwynConnector::currentConnector(), nullptr);
}

TEST(ConnectorAddresses, OnlyTheMakersHostsNameExecutables) {
  struct Case {
    const char* text;
    bool kept;
  };
  const Case cases[] = {{"https://apps.vostrel.com/x", true},
                        {"https://vostrel.com/x", false},
                        {".vostrel.com", false},
                        {"http://apps.vostrel.com/x", false},
                        {"https://apps.vostrel.com", true},
                        {"https://apps.vostrel.com.evil/x", false},
                        {"https://a.VOSTREL.com/x", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(QCDConnector::isMakerURL(c.text), c.kept ? c.text : "");
  }
}

}  // namespace
