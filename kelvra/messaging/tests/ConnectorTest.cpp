/*
 * Tests the table of known applications that a connector fills from an installer database, and
 * what rests on it: registering, refreshing, merging, launching, version and group resolution,
 * script calls and configuration texts. The fixture writes a database to a temporary file and
 * names it in an environment variable, so a test sets its scene by writing that file before a
 * table is built. Some tests own a connector of their own; others use the process-wide one and
 * shut it down at the end, so that the next test starts without it. The launch tests start real
 * child programs that write down their arguments.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Jaxtel/ZqScript.h"
#include "messaging/connector/ProcessHelpers.h"
#include "messaging/connector/QCDConnector.h"
#include "messaging/connector/TellwynConnector.h"
#include "messaging/core/Message.h"
#include "messaging/core/Specifier.h"
#include "messaging/core/Tellwyn.h"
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

// Gives each test a freshly written database. The variable is process-wide, so TearDown removes it
// again; the derived fixtures call both methods and only add to them.
class Connector : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = kelvra::testkit::TempPath("caps.ini");
    Write(kCaps);
    ::setenv("KELVRA_CAPS_DB", path_.c_str(), 1);
  }
  void TearDown() override { ::unsetenv("KELVRA_CAPS_DB"); }
  // Replaces the whole file. The temporary stream is closed at the end of the statement, so the
  // text is on disk before the next table is filled from it.
  void Write(const std::string& text) { std::ofstream(path_, std::ios::binary | std::ios::trunc) << text; }
  // The caller owns the result, which is null when the database is missing or refused. Tests that
  // go on to use it therefore check it first.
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
  // Targets come in the order of their sections. The section "named" appears as take-2.0, because
  // its Specifier line replaces the section name and is lower-cased.
  for (std::size_t i = 0; i < connector->targetCount(); ++i)
    listed += (listed.empty() ? "" : ",") + connector->targetAt(static_cast<long>(i)).str();
  // nothing-1.0 (no path) and fake-1.0 (an address on no host of the
  // maker) are not targets.
  EXPECT_EQ(listed, "app-1.0,take-2.0,located-3.0,folder-1.0,whole-1.0,web-1.0,alias-1.0");
  // Index -1 stands for the connector's owner, which need not be in the table. The index just past
  // the end gives an empty text instead of failing.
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
  // located-3.0 is pieced together: its product's InstallLocation, /opt/located/etc/located.conf,
  // is cut back to /opt/located, and base name and extension add locate.sh. The product writes its
  // code with /VOSTREL in capitals, so the match ignores case. alias-1.0 takes the path of app-1.0
  // through RedirectTo but keeps its own window class. absent-1.0 shows the answers for an unknown
  // target: empty texts, yet a message digest is still expected.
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
    // No record changes this answer: it holds for take-2.0, which turns its digest off, and for
    // the unknown target too.
    EXPECT_TRUE(connector->usesMessageAuthentication(c.specifier));
    EXPECT_EQ(connector->supportsJXTKOf(c.specifier), c.jxtk);
  }
  // A DisplayName wins. Without one the name comes from the program, so located-3.0 is called
  // "locate" and not "located"; an unknown target has no name.
  EXPECT_EQ(connector->displayNameOf("take", "2.0", ""), "Take Logger");
  EXPECT_EQ(connector->displayNameOf("app", "1.0", ""), "app");
  EXPECT_EQ(connector->displayNameOf("located", "3.0", ""), "locate");
  EXPECT_EQ(connector->displayNameOf("absent", "", ""), "");
  // The endpoint after '#' plays no part in the lookup.
  EXPECT_EQ(connector->applicationPath("app-1.0#debug"), "/opt/app/bin/app");

  std::string groups;
  for (const SoString& g : connector->groupEntries()) groups += (groups.empty() ? "" : ",") + g.str();
  // The common prefix is removed and the names are lower-cased, so Crew and crew are one group.
  // The line with the key "Other" is no group entry and is left out.
  EXPECT_EQ(groups, "crew/1.0/app-1.0,crew/1.0/take-2.0");
}

TEST_F(Connector, MissingBrokenAndEmptyDatabases) {
  Write("");
  auto empty = Make();
  ASSERT_NE(empty, nullptr);  // a database without domains is a valid, empty table
  EXPECT_EQ(empty->targetCount(), 0u);
  // Text that is not UTF-8, and a line no database writes, are refused whole.
  Write("[/vostrel/tellwyn/bad-1.0]\nPath=/opt/\xFF\n");
  // The byte FF occurs nowhere in UTF-8. One such byte costs the whole database, not just its
  // record, so the caller gets no connector instead of a partial table.
  EXPECT_EQ(Make(), nullptr);
  // The path alone is 71,680 characters on a single line.
  Write("[/vostrel/tellwyn/long-1.0]\nPath=/opt/" + std::string(70 * 1024, 'x') + "\n");
  EXPECT_EQ(Make(), nullptr);
  ::unsetenv("KELVRA_CAPS_DB");
  ::setenv("KELVRA_DATA_DIR", kelvra::testkit::TempPath("no-data").c_str(), 1);
  // Without the variable for the file, the database is looked for through the data folder, and
  // here that folder holds none. Unlike the empty file above, a missing one gives no connector.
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
  // The record was registered without a display name, so the file name newtool.run supplies it,
  // less its extension.
  EXPECT_EQ(connector->displayNameOf("new", "1.0", ""), "newtool");
  // The database did not change: nothing to fill again.
  EXPECT_FALSE(connector->refresh(false));
  EXPECT_EQ(connector->applicationPath("new-1.0"), "/opt/new/bin/newtool.run");
  // It did: the table is filled again from it.
  Write(std::string(kCaps) + "\n[/vostrel/tellwyn/later-1.0]\nPath=/opt/later\n");
  // Two writes shortly after each other can carry the same file time. Setting the time an hour
  // ahead makes the change visible however fast the test runs; the single quotes keep the path one
  // word for the shell.
  const std::string touch = "touch -d '+1 hour' '" + path_ + "'";
  ASSERT_EQ(std::system(touch.c_str()), 0);
  EXPECT_TRUE(connector->refresh(false));
  EXPECT_EQ(connector->applicationPath("later-1.0"), "/opt/later");
  // A refill replaces the table, so the record that was registered only in memory is gone.
  EXPECT_EQ(connector->applicationPath("new-1.0"), "");
}

// A peer of the suite that runs though the table does not know it is found
// by a scanning refresh and offered to the store.
TEST_F(Connector, AScanningRefreshFindsARunningPeerTheTableDoesNotKnow) {
  // Notes what the refresh offers to the store and declines it. The refresh below still returns
  // true, so its result tells that a peer was found, not that the store took it.
  struct Recording : QCDConnector {
    using QCDConnector::QCDConnector;
    std::vector<std::string> offered;
    bool storeAddRunningTarget(std::string_view specifier, std::string_view path, bool scanned) override {
      offered.push_back(std::string(specifier) + " " + std::string(path) + (scanned ? " scanned" : ""));
      return false;
    }
  };
  messaging_test::OwnFolders();
  Recording connector("kelvra-5.0", true, 1);
  ASSERT_TRUE(connector.isValid());
  EXPECT_FALSE(connector.refresh(true));  // nobody runs
  EXPECT_TRUE(connector.offered.empty());
  // The test process itself becomes the running peer: after init it can be found under the name
  // kelvra-5.0.
  ASSERT_TRUE(ZqObjects::Tellwyn::init("kelvra-5.0", false));
  EXPECT_TRUE(connector.refresh(true));
  // A scan learns that the peer runs but not where its program lies, so the text "(running)" takes
  // the place of the path.
  EXPECT_EQ(connector.offered, std::vector<std::string>{"kelvra-5.0 (running) scanned"});
  ZqObjects::Tellwyn::shutdown();
}

// Emptying the store asks it to remove every target, last first, and every
// group entry; a refusal is reported but the rest are still asked.
TEST_F(Connector, RemovingAllAsksTheStoreForEveryTargetAndGroupEntry) {
  // Stands in for a store that can be written to: it notes each request and changes nothing.
  struct Recording : QCDConnector {
    using QCDConnector::QCDConnector;
    std::vector<std::string> asked;
    bool storeRemoveTarget(std::string_view specifier, std::string_view) override {
      asked.push_back(std::string(specifier));
      // take-2.0 is the sixth of seven targets to be asked. The requests for app-1.0 and both
      // group entries come after the refusal and so prove that the walk goes on.
      return specifier != "take-2.0";
    }
    bool storeRemoveGroupEntry(std::string_view specifier, std::string_view group,
                               std::string_view version) override {
      asked.push_back(std::string(group) + "/" + std::string(version) + "/" + std::string(specifier));
      return true;
    }
  };
  Recording connector("kelvra-5.0", true, 1);
  EXPECT_FALSE(connector.removeAll());
  // Targets are asked from the end of the list, group entries in the order of the database.
  EXPECT_EQ(connector.asked,
            (std::vector<std::string>{"alias-1.0", "web-1.0", "whole-1.0", "folder-1.0", "located-3.0",
                                      "take-2.0", "app-1.0", "crew/1.0/app-1.0", "crew/1.0/take-2.0"}));
}

// A table merged from another store registers each of its targets and
// adds each group entry there; one the store holds already is skipped, and
// a refusal is reported while the rest still go in.
TEST_F(Connector, AMergeRegistersAnotherStoresTargetsAndGroups) {
  // A store kept in memory. The list "held" is what it contains from the start and what its table
  // is filled from; "added" only logs requests, so an added target does not become a held one.
  struct Memory : TellwynConnector {
    explicit Memory(std::vector<TWConnectorAppInfo> held) : TellwynConnector("kelvra-5.0"), held(held) {}
    std::vector<TWConnectorAppInfo> held;
    std::vector<std::string> added;
    bool refuseGroups = false;
    bool storeAddTarget(const TWConnectorAppInfo& record) override {
      added.push_back(record.specifier.str() + " " + record.path.str());
      return true;
    }
    bool storeHasTarget(const TWConnectorAppInfo& record) override {
      // Specifier and path must both agree. The same specifier with another path does not count as
      // held and would be registered.
      for (const TWConnectorAppInfo& h : held)
        if (h.specifier == record.specifier.view() && h.path == record.path.view()) return true;
      return false;
    }
    bool storeAddGroupEntry(std::string_view specifier, std::string_view group,
                            std::string_view version) override {
      // The entry is logged before the answer is given, so refused entries can be counted as well.
      added.push_back(std::string(group) + "/" + std::string(version) + "/" + std::string(specifier));
      return !refuseGroups;
    }
    SoString storeName() const override { return SoString("Memory"); }
    bool storePopulate(ZqObjects::TWConnectorAppInfoList& list, std::vector<SoString>&) override {
      for (const TWConnectorAppInfo& h : held) list.addIfNew(h);
      return true;
    }
  };
  auto database = Make();
  ASSERT_NE(database, nullptr);
  TWConnectorAppInfo app;
  app.specifier = SoString("app-1.0");
  app.path = SoString("/opt/app/bin/app");
  // app-1.0 is held with the very path the database gives, so the merge has to skip it; the other
  // six targets and both group entries remain.
  Memory memory({app});
  EXPECT_TRUE(memory.mergeFrom(*database));
  EXPECT_EQ(memory.added,
            (std::vector<std::string>{"take-2.0 C:\\Apps\\Tool.exe", "located-3.0 /opt/located/locate.sh",
                                      "folder-1.0 /opt/located/fold", "whole-1.0 /opt/folder/whole",
                                      "web-1.0 https://apps.vostrel.com/web", "alias-1.0 /opt/app/bin/app",
                                      "crew/1.0/app-1.0", "crew/1.0/take-2.0"}));
  // The hook only logged this target, so the answer shows that the merge also put it into the
  // receiving connector's own table.
  EXPECT_EQ(memory.applicationPath("located-3.0"), "/opt/located/locate.sh");
  EXPECT_EQ(memory.displayNameOf("whole", "1.0", ""), "whole");
  memory.refuseGroups = true;
  memory.added.clear();
  EXPECT_FALSE(memory.mergeFrom(*database));  // refused, yet both entries asked
  // Only texts beginning with "crew/" are counted, so it does not matter which targets the second
  // merge asks about again.
  EXPECT_EQ(std::count_if(memory.added.begin(), memory.added.end(),
                          [](const std::string& a) { return a.rfind("crew/", 0) == 0; }),
            2);
  // The temporary connector lives until the end of the statement, long enough for the merge to
  // read it.
  EXPECT_FALSE(database->mergeFrom(*Make()));  // the same store
}

// Two tables of one database are the same until one of them changes;
// neither question builds a table.
TEST_F(Connector, TablesOfOneDatabaseAreTheSameUntilOneChanges) {
  auto a = Make();
  auto b = Make();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Without its table, a makes the comparison false, though both read the same database. The
  // isValid call below builds the table again, and from then on the two agree.
  a->dropTable();
  EXPECT_FALSE(b->sameAs(*a));  // a is not built
  ASSERT_TRUE(a->isValid());
  EXPECT_TRUE(a->sameAs(*b));
  EXPECT_TRUE(b->validateAgainst(*a));
  TWConnectorAppInfo fresh;
  fresh.specifier = SoString("new-1.0");
  fresh.path = SoString("/opt/new/bin/new");
  // The new record exists only in b's memory. The comparisons are made both ways because the lists
  // now differ in length, and the extra record must be noticed from either side.
  ASSERT_TRUE(b->registerTarget(fresh));
  EXPECT_FALSE(a->sameAs(*b));
  EXPECT_FALSE(b->sameAs(*a));
  EXPECT_FALSE(a->validateAgainst(*b));  // walks b's longer list
  EXPECT_FALSE(b->validateAgainst(*a));
  // The database is the same and nothing was registered here, so the owner's name alone makes the
  // difference.
  std::unique_ptr<TellwynConnector> other(ZqObjects::createConnector("scope-1.0", "default"));
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(other->isValid());
  EXPECT_FALSE(a->sameAs(*other));  // another owner
}

// The library's connector choice, as the script layer makes it at start.
TEST_F(Connector, TheLibraryKeepsRefreshesOrEmptiesItsConnector) {
  messaging_test::OwnFolders();
  ASSERT_TRUE(ZqObjects::Tellwyn::init("kelvra-5.0", true));
  EXPECT_TRUE(ZqObjects::Tellwyn::selectConnector("QCD"));  // made by the set-up, kept
  TellwynConnector* current = TellwynConnector::currentConnector();
  ASSERT_NE(current, nullptr);
  EXPECT_TRUE(ZqObjects::Tellwyn::selectConnector(""));
  EXPECT_TRUE(ZqObjects::Tellwyn::selectConnector("refresh"));
  // Refreshing keeps the object and renews only its table, so pointers to the current connector
  // stay valid through it.
  EXPECT_EQ(TellwynConnector::currentConnector(), current);
  EXPECT_EQ(current->targetCount(), 7u);                           // built again on use
  EXPECT_FALSE(ZqObjects::Tellwyn::selectConnector("removeAll"));  // the database keeps its records
  EXPECT_FALSE(ZqObjects::Tellwyn::selectConnector("nonesuch"));
  // A choice that fails, by refusal or by an unknown name, leaves the current connector in place.
  EXPECT_EQ(TellwynConnector::currentConnector(), current);
  ZqObjects::Tellwyn::shutdown();
}

TEST_F(Connector, ScriptsAskTheTable) {
  messaging_test::OwnFolders();
  // The process id makes the name this run's own, so test programs running side by side do not
  // meet under one name.
  const std::string own = "kelvra" + std::to_string(::getpid()) + "-5.0";
  ASSERT_TRUE(ZqObjects::initializeScriptClasses(own, false));
  ASSERT_NE(TellwynConnector::currentConnector(), nullptr);
  ZqScript::Engine* engine = ZqScript::Engine::createEngine(0);
  ZqCore::Variant value;
  // One script puts nine questions and joins the answers with '|', so a single comparison covers
  // them. getTargets() lists application names, while getTargets(null) lists full specifiers.
  // getDisplayName() without an argument asks about the running application, which has no record
  // here, and gives the empty field.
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
  // The engine is deleted before the script classes are ended. Ending them also shuts down the
  // connector, as the last check shows.
  delete engine;
  EXPECT_TRUE(ZqObjects::terminateScriptClasses());
  EXPECT_EQ(TellwynConnector::currentConnector(), nullptr);
}

TEST(ConnectorAddresses, OnlyTheMakersHostsNameExecutables) {
  struct Case {
    const char* text;
    bool kept;
  };
  // An address is kept unchanged or answered with an empty text. It needs https, a host name in
  // front of .vostrel.com, and the end of the text or a '/' right after it. The path is optional,
  // and capitals in the host do not match.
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

namespace {

// A target program that writes its argument words, one a line, to the
// file named beside it.
std::string TargetScript(const std::string& folder, const std::string& name, const std::string& mark) {
  // The program writes to argv-<process id> in its own folder, so several starts do not overwrite
  // each other. Its first line is the mark, which tells the test which of several programs ran.
  const std::string path = folder + "/" + name;
  std::ofstream(path) << "#!/usr/bin/python3\nimport os, sys\n"
                         "open(os.path.join(os.path.dirname(sys.argv[0]), 'argv-' + str(os.getpid())), 'w')"
                         ".write('"
                      << mark << "\\n' + ''.join(a + '\\n' for a in sys.argv[1:]))\n";
  // A newly written file has no execute permission, and without it the script could not be started
  // through its first line.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

// The words the started target wrote (bounded wait for the child).
std::string WordsOf(const std::string& folder, pid_t pid) {
  // The wait is at most 3000 times 10 ms, about 30 seconds. The file appears before its text is
  // complete, hence the short extra pause. If it never appears the result is empty, which differs
  // from a start without words, since that still gives the mark.
  const std::string file = folder + "/argv-" + std::to_string(pid);
  for (int i = 0; i < 3000 && !std::filesystem::exists(file); ++i) ::usleep(10000);
  ::usleep(20000);
  std::ifstream in(file);
  std::string all;
  for (std::string line; std::getline(in, line);) all += line + "|";
  return all;
}

// Adds two startable programs to the database and runs the library on it. The file must be written
// before init, because the current connector is filled from it. connector_ is borrowed from the
// library and not deleted here; main_ is owned and must go before the shutdown.
class Launching : public Connector {
 protected:
  void SetUp() override {
    Connector::SetUp();
    messaging_test::OwnFolders();
    folder_ = kelvra::testkit::TempPath("targets");
    std::filesystem::create_directories(folder_ + "/dev");
    target_ = TargetScript(folder_, "argvtarget", "plain");
    Write(std::string(kCaps) + "\n[/vostrel/tellwyn/argv-1.0]\nPath=" + target_ +
          "\n[/vostrel/tellwyn/dev-1.0]\nPath=" + folder_ + "/dev/devtarget\n");
    TargetScript(folder_ + "/dev", "devtarget", "installed");
    ASSERT_TRUE(ZqObjects::Tellwyn::init(own_, false));
    main_ = new ZqObjects::Tellwyn(own_, nullptr, true, nullptr);
    connector_ = TellwynConnector::currentConnector();
    ASSERT_NE(connector_, nullptr);
  }
  void TearDown() override {
    delete main_;
    ZqObjects::Tellwyn::shutdown();
    Connector::TearDown();
  }
  // The words the target started for `specifier` was given, once it has
  // ended: a target that still runs is not started again, so the next
  // launch of it waits for this one to end.
  std::string Words(const char* specifier) {
    // The process id comes from the target's record, so this must follow a launch of the same
    // specifier. The folder is taken from the installed path, because the program writes beside
    // itself.
    const auto pid = static_cast<pid_t>(connector_->processIdOf(specifier));
    const std::string words = WordsOf(
        std::filesystem::path(connector_->applicationPath(specifier).str()).parent_path().string(), pid);
    for (int i = 0; i < 3000 && pid != 0 && ZqObjects::ProcessHelpers::isProcessAlive(pid); ++i)
      ::usleep(10000);
    return words;
  }

  std::string own_ = "kelvra" + std::to_string(::getpid()) + "-5.0";
  std::string folder_;
  std::string target_;
  ZqObjects::Tellwyn* main_ = nullptr;
  TellwynConnector* connector_ = nullptr;
};

TEST_F(Launching, TargetsGetTheirWordsLiterallyWithoutAShell) {
  ASSERT_TRUE(
      ZqObjects::Tellwyn::launch("argv-1.0", "a;b $(touch pwned) \"two words\" 'q' `id` |x", false, nullptr));
  // Spaces separate words and double quotes hold one together, so "two words" arrives as one.
  // Single quotes, backquotes, ';' and '$(' are ordinary characters: "$(touch pwned)" becomes the
  // two words "$(touch" and "pwned)". The bar belonging to "|x" follows the separator, which gives
  // "||x|".
  EXPECT_EQ(Words("argv-1.0"),
            "plain|-specifier|argv-1.0|-nostartupscreen|a;b|$(touch|pwned)|two words|'q'|`id`||x|");
  // Had a shell read the words, touch would have created this file in the working folder.
  EXPECT_FALSE(std::filesystem::exists("pwned"));
  // "-noparam": no words at all.
  ASSERT_TRUE(ZqObjects::Tellwyn::launch("argv-1.0", "-noparam", false, nullptr));
  EXPECT_EQ(Words("argv-1.0"), "plain|");
  // An instance of a known application: its program, with the instance,
  // and a record of its own for the process.
  ASSERT_TRUE(ZqObjects::Tellwyn::launch("argv_2-1.0", "", false, nullptr));
  EXPECT_NE(connector_->processIdOf("argv_2-1.0"), connector_->processIdOf("argv-1.0"));
  // The instance is taken from the specifier argv_2-1.0 and handed over as two more words after
  // the usual ones.
  EXPECT_EQ(Words("argv_2-1.0"), "plain|-specifier|argv_2-1.0|-nostartupscreen|-instance|2|");
  // Unknown targets, NUL bytes and over-long texts start nothing.
  EXPECT_FALSE(ZqObjects::Tellwyn::launch("absent-1.0", "", false, nullptr));
  // The explicit length keeps the NUL inside the string; built from the literal alone it would end
  // after "a".
  EXPECT_FALSE(ZqObjects::Tellwyn::launch("argv-1.0", std::string("a\0b", 3), false, nullptr));
  // One character more than 65,536.
  EXPECT_FALSE(ZqObjects::Tellwyn::launch("argv-1.0", std::string(65537, 'x'), false, nullptr));
  EXPECT_FALSE(ZqObjects::Tellwyn::launch(std::string(257, 'a'), "", false, nullptr));
}

TEST_F(Launching, ADeveloperLinkRedirectsTheStart) {
  // The developer's program lies in folder_ itself, not in its dev subfolder where the installed
  // one is.
  const std::string developer = TargetScript(folder_, "developer-build", "developer");
  std::filesystem::create_symlink(developer, folder_ + "/dev/DeveloperApp.lnk");
  ASSERT_TRUE(ZqObjects::Tellwyn::launch("dev-1.0", "", false, nullptr));
  const pid_t pid = static_cast<pid_t>(connector_->processIdOf("dev-1.0"));
  // The words are read from folder_ because the linked program writes beside its real file.
  // Words() would look beside the installed program and wait in vain.
  EXPECT_EQ(WordsOf(folder_, pid), "developer|-specifier|dev-1.0|-nostartupscreen|");
  // A target that still runs is not started again: the next launch waits
  // for this one to end.
  for (int i = 0; i < 1000 && ZqObjects::ProcessHelpers::isProcessAlive(pid); ++i) ::usleep(10000);
  // A link to nothing is passed over.
  std::filesystem::remove(developer);
  // The link still exists but its goal does not, so the start falls back to the path in the
  // record.
  ASSERT_TRUE(ZqObjects::Tellwyn::launch("dev-1.0", "", false, nullptr));
  EXPECT_EQ(Words("dev-1.0"), "installed|-specifier|dev-1.0|-nostartupscreen|");
}

TEST_F(Launching, AMessageToATargetThatDoesNotRunStartsIt) {
  ZqObjects::Tellwyn::Message m;
  m.target = SoString("argv-1.0");
  m.body = SoString("app.name");
  const SoString parameters("-take 4");
  EXPECT_FALSE(main_->send(m, true, 0, &parameters));  // not delivered yet: it waits to go out
  // The message stays queued while its target starts up. The child here never answers as a peer,
  // so the message is still waiting.
  EXPECT_TRUE(main_->hasOutgoing());
  // The parameters given to send follow the usual words, split in the same way as those given to
  // launch.
  EXPECT_EQ(Words("argv-1.0"), "plain|-specifier|argv-1.0|-nostartupscreen|-take|4|");
  ZqObjects::Tellwyn::Message other;
  other.target = SoString("absent-1.0");
  other.body = SoString("1");
  other.sender = main_->getSpecifier();
  // The result is false for an unknown target as well as for a message that waits, so the return
  // value alone does not tell the two apart.
  EXPECT_FALSE(main_->send(other, true, 0, nullptr));
}

}  // namespace

namespace {

// Versions 2, 3 and 12 tell number order from text order, in which "12" comes before "3". The two
// kelvra records differ only in their locale.
const char* const kVersions = R"([/vostrel/tellwyn/tool-1.0]
Path=/opt/tool1
[/vostrel/tellwyn/tool-2.0]
Path=/opt/tool2
[/vostrel/tellwyn/tool-2.5-de_de]
Path=/opt/tool25
[/vostrel/tellwyn/tool-3.0-fr_fr]
Path=/opt/tool3
[/vostrel/tellwyn/tool-12.0]
Path=/opt/tool12
[/vostrel/tellwyn/tool-12.5]
Path=/opt/tool125
[/vostrel/tellwyn/kelvra-5.0-en_us]
Path=/opt/kelvra-en
[/vostrel/tellwyn/kelvra-5.0-de_de]
Path=/opt/kelvra-de
)";

// Replaces the database before any table is built and sets a German locale, which decides between
// records of equal version.
class Versions : public Connector {
 protected:
  void SetUp() override {
    Connector::SetUp();
    Write(kVersions);
    ::setenv("LC_ALL", "de_DE.UTF-8", 1);
  }
  void TearDown() override {
    ::unsetenv("LC_ALL");
    Connector::TearDown();
  }
};

TEST_F(Versions, SpecifiersNormalizeToTheBestKnownVersion) {
  EXPECT_EQ(ZqObjects::Tellwyn::Specifier::userLocale(), "de_de");
  // Normalizing looks targets up in the process-wide connector, so there must be one before the
  // cases run.
  ASSERT_TRUE(TellwynConnector::ensureCurrentConnector("kelvra-5.0"));
  ASSERT_NE(TellwynConnector::currentConnector(), nullptr);
  struct Case {
    const char* text;
    const char* normalized;
  };
  // A bare "tool" gives 12.5, although 2.5 is in the user's locale; kelvra has two records of
  // version 5.0, so there the locale decides. "tool-2" names a major version and gives its
  // highest, 2.5, while "tool-2.0" is exact. "TOOL-3.0" takes on fr_fr, the only locale that
  // version has. Instance and endpoint stay as given, and an unknown name comes back without a
  // version.
  const Case cases[] = {
      // The highest version; one in the user's locale only when no other is higher.
      {"tool", "tool-12.5"},
      {"Kelvra", "kelvra-5.0-de_de"},
      {"tool-12", "tool-12.5"},
      {"tool-2", "tool-2.5-de_de"},
      {"tool-2.0", "tool-2.0"},
      {"TOOL-3.0", "tool-3.0-fr_fr"},
      {"tool_2-2.0#main", "tool_2-2.0#main"},
      {"tool-1.0-fr_fr", "tool-1.0-fr_fr"},
      {"absent", "absent"},
  };
  for (const Case& c : cases) EXPECT_EQ(ZqObjects::Tellwyn::Specifier(c.text, true), c.normalized) << c.text;
  EXPECT_TRUE(ZqObjects::Tellwyn::Specifier("tool", true).isComplete());
  // A version without a record is not replaced by another one, so the specifier stays incomplete.
  EXPECT_FALSE(ZqObjects::Tellwyn::Specifier("tool-4.0", true).isComplete());
  TellwynConnector::shutDownConnectors();
  EXPECT_EQ(ZqObjects::Tellwyn::Specifier("TOOL", true), "tool");  // without a table only lower-cased
}

TEST_F(Versions, ScriptsCompleteSpecifiers) {
  messaging_test::OwnFolders();
  ASSERT_TRUE(ZqObjects::initializeScriptClasses("kelvra" + std::to_string(::getpid()) + "-5.0", false));
  ZqScript::Engine* engine = ZqScript::Engine::createEngine(0);
  ZqCore::Variant value;
  // The arguments are name, version and locale. The number 2.0 finds tool-2.0 exactly, unlike the
  // text "tool-2", which normalizes to 2.5. Version 0 leaves the version open, and EN_US matches
  // en_us. A locale or version without a record gives an empty text rather than a near match, but
  // the negative -2.9 accepts 2.5.
  ASSERT_TRUE(
      engine->evaluate(ZqCore::String(u"[Tellwyn.getSpecifier('tool'), Tellwyn.getSpecifier('tool', 2.0),"
                                      " Tellwyn.getSpecifier('kelvra', 0, 'EN_US'),"
                                      " Tellwyn.getSpecifier('kelvra', 5, 'fr_fr'),"
                                      " Tellwyn.getSpecifier('tool', 4), Tellwyn.getSpecifier('tool', -2.9)]"
                                      ".join('|')"),
                       &value, 0, 1, 0, 0, 0));
  EXPECT_EQ(ZqObjects::ScriptText::ToUtf8(value.toString()),
            "tool-12.5|tool-2.0|kelvra-5.0-en_us|||tool-2.5-de_de");
  delete engine;
  EXPECT_TRUE(ZqObjects::terminateScriptClasses());
}

}  // namespace

namespace {

// Builds the groups section with keys counted from 1: the entry "s/3/app-1.0" becomes
// Group1=/vostrel/tellwyn/groups/s/3/app-1.0. The extra text goes in front of the section heading.
std::string Groups(const std::vector<std::string>& entries, const std::string& extra = "") {
  std::string text = extra + "[/vostrel/tellwyn/groups]\n";
  for (std::size_t i = 0; i < entries.size(); ++i)
    text += "Group" + std::to_string(i + 1) + "=/vostrel/tellwyn/groups/" + entries[i] + "\n";
  return text;
}

// The records behind the group entries. The member ghost-1.0 used below has none here on purpose
// of the test: it is in a group but has no path.
const char* const kMembers =
    "[/vostrel/tellwyn/app-1.0]\nPath=/opt/app1\n[/vostrel/tellwyn/snd-1.0]\nPath=/opt/snd1\n"
    "[/vostrel/tellwyn/snd-2.0]\nPath=/opt/snd2\n[/vostrel/tellwyn/tgt-1.0]\nPath=/opt/tgt1\n"
    "[/vostrel/tellwyn/tgt-2.0]\nPath=/opt/tgt2\n[/vostrel/tellwyn/wild-12.0]\nPath=/opt/w120\n"
    "[/vostrel/tellwyn/wild-12.5]\nPath=/opt/w125\n[/vostrel/tellwyn/wild-13.0]\nPath=/opt/w130\n";

TEST_F(Connector, GroupsAndTheirResolution) {
  struct Case {
    std::vector<std::string> entries;
    const char* specifier;
    const char* group;  // group/version
  };
  // The highest group version wins in whichever order the entries stand. Version 0 does not count
  // as membership, which leaves group and version empty and so gives "/". The entry "s/3" names no
  // member and is skipped without harm to the one after it.
  const Case cases[] = {
      {{"s/3/app-1.0", "s/4/app-1.0"}, "app-1.0", "s/4"},
      {{"s/4/app-1.0", "s/3/app-1.0"}, "app-1.0", "s/4"},
      {{"s/0/app-1.0"}, "app-1.0", "/"},
      {{"s/2/app-1.0"}, "app", "s/2"},  // looked up as app-1.0
      {{"s/3", "t/2/app-1.0"}, "app-1.0", "t/2"},
  };
  for (const Case& c : cases) {
    Write(std::string(kMembers) + Groups(c.entries));
    auto connector = Make();
    ASSERT_NE(connector, nullptr);
    SoString version;
    const SoString group = connector->groupForSpecifier(c.specifier, &version);
    EXPECT_EQ(group.str() + "/" + version.str(), c.group) << c.entries[0];
  }

  Write(std::string(kMembers) +
        Groups({"g/1/snd-1.0", "g/1/tgt-1.0", "g/2/snd-2.0", "g/2/tgt-2.0", "g/1/ghost-1.0"}));
  // Resolution normalizes through the process's current table.
  TellwynConnector::shutDownConnectors();
  ASSERT_TRUE(TellwynConnector::ensureCurrentConnector("kelvra-5.0"));
  TellwynConnector* connector = TellwynConnector::currentConnector();
  ASSERT_NE(connector, nullptr);
  // The sender's own group version decides: snd-1.0 is in g/1, so it gets tgt-1.0 although tgt-2.0
  // is newer.
  EXPECT_EQ(connector->preferredApplication("snd-1.0", "tgt", "g"), "tgt-1.0");
  EXPECT_EQ(connector->preferredApplication("snd-2.0", "tgt", "g"), "tgt-2.0");
  EXPECT_EQ(connector->specifierForGroup("tgt", "g", "2"), "tgt-2.0");
  // A member without a known path: the bare target resolves itself.
  EXPECT_EQ(connector->specifierForGroup("ghost", "g", "1"), "");
  // app is in no group, so its own best version is used.
  EXPECT_EQ(connector->specifierForGroup("app", "g", "1"), "app-1.0");
  // The star leaves only the minor version open: 12.5 is chosen over 12.0, and 13.0 does not
  // match.
  EXPECT_EQ(connector->resolveSpecifier("wild-12.*", ""), "wild-12.5");
  EXPECT_EQ(connector->resolveSpecifier("wild-13", ""), "wild-13.0");  // a major version names its best
  EXPECT_EQ(connector->resolveSpecifier("wild-14", ""), "");
  // The second argument is used when the first names no known target.
  EXPECT_EQ(connector->resolveSpecifier("fallback", "tgt-1.0"), "tgt-1.0");
  // Drops the process-wide table, which would otherwise keep these groups for the next test.
  TellwynConnector::shutDownConnectors();
}

}  // namespace

namespace {

TEST_F(Connector, ScriptsAskForGroups) {
  Write(std::string(kMembers) + Groups({"g/1/snd-1.0", "g/1/tgt-1.0", "g/2/snd-2.0", "g/2/tgt-2.0"}));
  messaging_test::OwnFolders();
  ASSERT_TRUE(ZqObjects::initializeScriptClasses("kelvra" + std::to_string(::getpid()) + "-5.0", false));
  ZqScript::Engine* engine = ZqScript::Engine::createEngine(0);
  ZqCore::Variant value;
  // The three typeof questions ask with an argument too many, one too few and an empty specifier.
  // Each gives undefined instead of an exception, which would make the evaluation itself fail.
  ASSERT_TRUE(engine->evaluate(
      ZqCore::String(
          u"[Tellwyn.getGroupForSpecifier('snd-1.0'), typeof Tellwyn.getGroupForSpecifier('snd-1.0', 1),"
          " Tellwyn.getSpecifierForGroup('tgt', 'g', '2'), typeof Tellwyn.getSpecifierForGroup('tgt', 'g'),"
          " Tellwyn.getPreferredApp('snd-1.0', 'tgt', 'g'), typeof Tellwyn.getPreferredApp('', 'tgt', 'g')]"
          ".join('|')"),
      &value, 0, 1, 0, 0, 0));
  EXPECT_EQ(ZqObjects::ScriptText::ToUtf8(value.toString()),
            "g/1|undefined|tgt-2.0|undefined|tgt-1.0|undefined");
  delete engine;
  EXPECT_TRUE(ZqObjects::terminateScriptClasses());
}

}  // namespace

namespace {

// xmllint judges the document well-formed.
bool WellFormed(const std::string& xml) {
  const std::string file = kelvra::testkit::TempPath("configuration.xml");
  std::ofstream(file, std::ios::binary | std::ios::trunc) << xml;
  // The shell's result is 0 only if xmllint ran and accepted the file, so a machine without the
  // tool fails these checks as well.
  return std::system(("xmllint --noout '" + file + "' 2>/dev/null").c_str()) == 0;
}

TEST_F(Connector, ConfigurationTexts) {
  Write(std::string(kCaps) + "[/vostrel/tellwyn/odd-1.0]\nPath=/opt/odd\nDisplayName=Cut <&> \"Print\"\n" +
        "TellwynVersion=1.0\nOMVDictionary=none\nExecutableExtensionUnix=sh\n");
  auto connector = Make();
  ASSERT_NE(connector, nullptr);
  const std::string take = connector->configurationText("take-2.0").str();
  // The text is compared exactly, tabs and order included. The version 2.0 is written as 2. The
  // record's path and its IsShellTool line do not appear in it.
  EXPECT_EQ(take,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configuration>\n\t<Payload>\n"
            "\t\t<Data key=\"TellwynCode\">/vostrel/tellwyn/take-2.0</Data>\n\t</Payload>\n\n"
            "\t<Other vostrelCode=\"/vostrel/tellwyn/take-2.0\">\n"
            "\t\t<Data key=\"Specifier\">take-2.0</Data>\n"
            "\t\t<Data key=\"WindowClassName\">take</Data>\n"
            "\t\t<Data key=\"DisplayName\">Take Logger</Data>\n"
            "\t\t<Data key=\"TellwynVersion\">2</Data>\n"
            "\t\t<Data key=\"MessageDigest\">false</Data>\n"
            "\t\t<Data key=\"SupportsJXTK\">true</Data>\n"
            "\t\t<Data key=\"OMVDictionary\">full</Data>\n"
            "\t</Other>\n</Configuration>\n");
  EXPECT_TRUE(WellFormed(take));
  // Version 1.0, no dictionary, an extension without a base name: not
  // written; a display name with markup characters stays well-formed.
  const std::string odd = connector->configurationText("odd-1.0").str();
  // The characters '<', '&', '>' and the double quotes are written as entities, so the name stays
  // plain text inside its element.
  EXPECT_NE(odd.find("<Data key=\"DisplayName\">Cut &lt;&amp;&gt; &quot;Print&quot;</Data>"),
            std::string::npos);
  for (const char* absent : {"TellwynVersion", "OMVDictionary", "ExecutableExtensionUnix"})
    EXPECT_EQ(odd.find(absent), std::string::npos) << absent;
  EXPECT_TRUE(WellFormed(odd));
  // The counterpart to odd-1.0: this record has a base name, so its extension is written too.
  const std::string located = connector->configurationText("located-3.0").str();
  EXPECT_NE(located.find("\t\t<Data key=\"ExecutableBasename\">locate</Data>\n"
                         "\t\t<Data key=\"ExecutableExtensionUnix\">sh</Data>\n"),
            std::string::npos);
  EXPECT_EQ(connector->configurationText("absent-1.0"), "");
  EXPECT_EQ(connector->configurationText(""), "");

  // The word "groups" asks for the group entries instead of a target. They are numbered anew from
  // 000 with three digits, whatever keys the database used, and carry the lower-cased names.
  const std::string groups = connector->configurationText("groups").str();
  EXPECT_NE(groups.find("\t<Other vostrelCode=\"/vostrel/tellwyn/groups\">\n"
                        "\t\t<Data key=\"Group000\">/vostrel/tellwyn/groups/crew/1.0/app-1.0</Data>\n"
                        "\t\t<Data key=\"Group001\">/vostrel/tellwyn/groups/crew/1.0/take-2.0</Data>\n"
                        "\t</Other>\n"),
            std::string::npos)
      << groups;
  EXPECT_TRUE(WellFormed(groups));
  // Eleven entries reach index 10, which shows that two-digit numbers are padded to three places
  // as well.
  std::vector<std::string> eleven;
  for (int i = 0; i < 11; ++i) eleven.push_back("g/1/m" + std::to_string(i) + "-1.0");
  Write(Groups(eleven));
  EXPECT_NE(Make()->configurationText("groups").str().find(
                "<Data key=\"Group010\">/vostrel/tellwyn/groups/g/1/m10-1.0"),
            std::string::npos);
  Write("");
  // Even an empty database gives a groups text: entries for kelvra 5.0 are there without any
  // record.
  EXPECT_NE(Make()->configurationText("groups").str().find(
                "<Data key=\"Group001\">/vostrel/tellwyn/groups/kelvra/5.0/"
                "jxtoolkit</Data>"),
            std::string::npos);
}

}  // namespace
