// The media layer start-up against a recording media layer: the folders it
// registers (under redirected documents and preferences folders), the order
// in which it starts and stops the libraries, and the plug-in loader's
// status texts on standard output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "KWBFoundation/DirectoryRegistry.h"
#include "KWBFoundation/Foundation.h"
#include "KWBMessaging/SetStatusTextMessage.h"
#include "KWBMessaging/Station.h"
#include "PeakFiles.h"
#include "Stackroot/Backend.h"
#include "base/Paths.h"
#include "base/UiQueue.h"
#include "mezzanine/medialayer/CBInitializer.h"
#include "mezzanine/medialayer/MediaLayerHost.h"
#include "shell/Dir.h"
#include "testing/TempFiles.h"
#include "yulcore/Utf16.h"

namespace kelvra::mezzanine {
namespace {

// A message of another kind on the loader's station.
class OtherMessage : public KWB::MessageImpl<OtherMessage>, public KWB::Allocated<OtherMessage> {};

// Every step the start-up takes, in order; the plug-in loading posts two
// status texts and one other message, as a loader would.
class RecordingHost : public MediaLayerHost {
 public:
  // The steps as text, arguments included, in call order; the first test compares the whole list
  // at once.
  std::vector<std::string> calls;
  void FoundationInitialize() override { calls.push_back("FoundationInitialize"); }
  void FoundationTerminate() override { calls.push_back("FoundationTerminate"); }
  void BackendInitialize() override { calls.push_back("BackendInitialize"); }
  void BackendShutdown() override { calls.push_back("BackendShutdown"); }
  void BackendPreferencesOpen(bool flag) override {
    calls.push_back(std::string("BackendPreferencesOpen ") + (flag ? "true" : "false"));
  }
  std::int32_t GetCacheFolder(CacheFolder which, std::u16string* folder) override {
    calls.push_back("GetCacheFolder " + std::to_string(which));
    // Only the media cache folder can be reported as set, and only when a test has filled
    // mediaCache: the comma expression then stores the path and yields 0. Any other case returns
    // -1 and leaves the output untouched, which the start-up answers with SetCacheFolder.
    return which == kMediaCacheFolder && !mediaCache.empty() ? (*folder = mediaCache, 0) : -1;
  }
  void SetCacheFolder(CacheFolder which, const std::u16string& folder, bool flag) override {
    calls.push_back("SetCacheFolder " + std::to_string(which) + (flag ? " true" : " false"));
    // Kept apart from the call text because the path depends on the temporary folder; calls can
    // then be compared with fixed strings.
    set.push_back(folder);
  }
  void SuiteRegistryInitialize() override { calls.push_back("SuiteRegistryInitialize"); }
  void SuiteRegistryShutdown() override { calls.push_back("SuiteRegistryShutdown"); }
  void ImporterHostInitialize() override { calls.push_back("ImporterHostInitialize"); }
  void ImporterHostShutdown() override { calls.push_back("ImporterHostShutdown"); }
  void PluginSupportInitialize() override { calls.push_back("PluginSupportInitialize"); }
  void PluginSupportShutdown() override { calls.push_back("PluginSupportShutdown"); }
  void LoadAllPlugins() override {
    calls.push_back("LoadAllPlugins");
    KWB::StationUtils::PostMessageToUIThread(KWB::kStation_AboutDialog,
                                             KWB::SetStatusTextMessage(u"Loading Zürich.prm"), false);
    KWB::StationUtils::PostMessageToUIThread(KWB::kStation_AboutDialog, OtherMessage(), false);
    KWB::StationUtils::PostMessageToUIThread(KWB::kStation_AboutDialog, KWB::SetStatusTextMessage(u"Done"),
                                             false);
    // Delivers the three posted messages within the load step, so that the status texts are
    // printed before the constructor returns and the test's capture ends.
    base::UiQueue::Get().Drain();
  }
  void SuppressPeakFileGeneration(bool suppress) override {
    calls.push_back(std::string("SuppressPeakFileGeneration ") + (suppress ? "true" : "false"));
    // The base version runs as well, because the first test reads the switch back through
    // QV::GetSuppressPeakFileGeneration, not just from the recorded call.
    MediaLayerHost::SuppressPeakFileGeneration(suppress);
  }
  // Expected again as the last part of the plugins.localized folder.
  std::u16string GetLanguageString() override { return u"de_DE"; }

  std::u16string mediaCache;
  std::vector<std::u16string> set;
};

// Redirects the documents and preferences folders to temporary ones, names the application and
// installs the recording host around each test. The name and version given here come back in the
// expected paths as /Vostrel/Kelvra/5.0/.
class CBInitializerTest : public ::testing::Test {
 protected:
  // The members declared below are initialised before this body runs, so the paths and the host
  // are ready to use here. All of it must be in place before a test body builds a CBInitializer,
  // since the constructor does the start-up work.
  CBInitializerTest() {
    for (const std::string& dir : {docs, prefs}) std::filesystem::create_directories(dir);
    setenv("KELVRA_DOCS_DIR", docs.c_str(), 1);
    setenv("KELVRA_PREFS_DIR", prefs.c_str(), 1);
    MediaLayerHost::SetApplicationIdentity(u"Kelvra", u"5.0");
    MediaLayerHost::Install(&host);
  }
  // Runs before the host member is destroyed, so the installed pointer does not outlive the
  // object.
  ~CBInitializerTest() override { MediaLayerHost::Install(nullptr); }

  std::string docs = testkit::TempPath("docs");
  std::string prefs = testkit::TempPath("prefs");
  RecordingHost host;
};

std::u16string U(const std::string& text) { return yulcore::ToUTF16(text); }

TEST_F(CBInitializerTest, StartsAndStopsTheLibrariesInOrderAndEchoesTheLoadersTexts) {
  host.mediaCache = u"/media/cache/";  // set by the user: kept
  ::testing::internal::CaptureStdout();
  // Made on the heap so that the test decides when the stop happens, and so that the capture
  // covers the start alone.
  auto* start = new CBInitializer();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "QV::LoadPlugins - Loading Zürich.prm\nQV::LoadPlugins - Done\n")
      << "each status text on a line of its own, nothing for other messages";
  delete start;
  // Compared after the delete, so one list covers both directions: the five libraries stop in the
  // reverse of their starting order. Folder 0 is unset and is followed by a SetCacheFolder; folder
  // 1 returns the user's path and is not.
  EXPECT_EQ(host.calls, (std::vector<std::string>{
                            "FoundationInitialize", "BackendInitialize", "BackendPreferencesOpen false",
                            "GetCacheFolder 0", "SetCacheFolder 0 false", "GetCacheFolder 1",
                            "SuiteRegistryInitialize", "ImporterHostInitialize", "PluginSupportInitialize",
                            "LoadAllPlugins", "SuppressPeakFileGeneration true",
                            // and down again
                            "PluginSupportShutdown", "ImporterHostShutdown", "SuiteRegistryShutdown",
                            "BackendShutdown", "FoundationTerminate"}));
  const std::u16string shared = U(prefs) + u"/Vostrel/Common/";
  // One element only: the media cache folder that was already set must not be written again.
  EXPECT_EQ(host.set, (std::vector<std::u16string>{shared}))
      << "the unset cache folder gets the shared folder";
  // The switch is the importer host's, which its audio sources read.
  EXPECT_TRUE(QV::GetSuppressPeakFileGeneration()) << "the peak-file switch stays after the stop";
  // The switch outlives the stop, so it is turned off here for the tests that run later in the
  // same process.
  QV::SuppressPeakFileGeneration(false);

  // Once stopped, the loader's texts reach nobody.
  ::testing::internal::CaptureStdout();
  KWB::StationUtils::PostMessageToUIThread(KWB::kStation_AboutDialog, KWB::SetStatusTextMessage(u"late"),
                                           false);
  // Without this the message would still be waiting in the queue, and the empty output would prove
  // nothing about the listener having left.
  base::UiQueue::Get().Drain();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(CBInitializerTest, TheFolderKeysNameTheApplicationsFoldersAndAreMade) {
  CBInitializer start;
  const std::u16string application = U(yulcore::ToUTF8(yulcore::filesupport::Dir::PackageDir().FullPath()));
  const std::u16string documents = U(docs) + u"/Vostrel/Kelvra/5.0/";
  // The rows stand in registration order, because row i is matched with kDirectoryKeys[i].
  // Trailing slashes are part of the expected values: plugins.localized has none while
  // plugins.nonlocalized has one. Two keys, userdocuments and corebay.base.intermediate.path,
  // share one folder.
  const struct {
    const char* key;
    std::u16string folder;
  } cases[] = {
      {"application", application},
      {"userdocuments", documents},
      {"corvanedocuments", U(prefs) + u"/Vostrel/Kelvra/5.0/"},
      {"yulshared.documents", U(prefs) + u"/Vostrel/Common/"},
      {"dictionaries", application + u"/Dictionaries/"},
      {"corebay.base.intermediate.path", documents},
      {"plugins.localized", U(base::PluginsDir()) + u"/de_DE"},
      {"plugins.nonlocalized", U(base::PluginsDir()) + u"/Common/"},
  };
  // Fatal on a mismatch, because the loop below reads both arrays with one index.
  ASSERT_EQ(std::size(cases), std::size(CBInitializer::kDirectoryKeys));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].key);
    EXPECT_STREQ(CBInitializer::kDirectoryKeys[i], cases[i].key) << "registration order";
    EXPECT_EQ(KWB::DirectoryRegistry::FindDirectory(cases[i].key), cases[i].folder);
  }
  // The lookups above compare names only; this checks that the folders under documents and
  // preferences were also made on disk. The fixture creates just their temporary parents.
  for (const std::u16string& made :
       {documents, U(prefs) + u"/Vostrel/Kelvra/5.0/", U(prefs) + u"/Vostrel/Common/"})
    EXPECT_TRUE(std::filesystem::is_directory(yulcore::ToUTF8(made))) << yulcore::ToUTF8(made);
}

}  // namespace
}  // namespace kelvra::mezzanine

namespace kelvra::mezzanine {
namespace {

// The program's own host: the start brings up the foundation library and the
// back end, whose preferences hold the cache folders, and the stop takes them
// down again.
TEST_F(CBInitializerTest, TheBuiltInHostStartsTheFoundationAndTheBackEnd) {
  // Takes out the recording host that the fixture installed, so that the start below goes through
  // the built-in one.
  MediaLayerHost::Install(nullptr);
  // Makes sure that no earlier test left the foundation running, otherwise the check after the
  // start would pass without the start doing anything.
  EXPECT_FALSE(KWB::Foundation::IsInitialized());
  auto* start = new CBInitializer();
  EXPECT_TRUE(KWB::Foundation::IsInitialized());
  // This reference is still held when the start is deleted; the final check therefore asks
  // GetBackend again instead of looking at this variable.
  KWB::InterfaceRef<JQ::IBackend> backend = JQ::GetBackend();
  ASSERT_TRUE(backend);
  const std::u16string shared = U(prefs) + u"/Vostrel/Common/";
  // Unlike in the first test, no media cache folder was chosen beforehand, so both folders are
  // expected to hold the shared one.
  for (JQ::PreferenceFolder which : {JQ::kPrefsFolder_Cache, JQ::kPrefsFolder_MediaCache}) {
    std::u16string folder;
    EXPECT_EQ(backend->GetPreferences()->GetFolder(which, &folder), 0) << which;
    EXPECT_EQ(folder, shared) << which;
  }
  delete start;
  EXPECT_FALSE(KWB::Foundation::IsInitialized());
  EXPECT_FALSE(JQ::GetBackend());
}

}  // namespace
}  // namespace kelvra::mezzanine
