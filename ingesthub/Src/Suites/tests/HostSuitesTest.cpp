// The import library's callback suites as a C plug-in reaches them: acquired
// through the suite registry after the library's start, called from the
// tables of testing/CallbackSuitesCaller.c against host objects named by
// callback instance ids (a file importer over the raw-clip test importer, a
// dependency registry session, an object doing deferred work).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Hookwell/CallbackInstanceID.h"
#include "Hookwell/PluginImpl.h"
#include "Importer/FileImporter.h"
#include "Importer/IDeferredProcessing.h"
#include "Importer/ImporterFactory.h"
#include "IngesthubInitialize.h"
#include "KWBFoundation/Exception.h"
#include "KWBFoundation/RegistryKey.h"
#include "Pictline/CPix.h"
#include "Pictline/PixelFormatMaps.h"
#include "Pictline/SharedVideoFrameCache.h"
#include "PluginSupportShutdownAtEnd.h"
#include "Sprigwell/SprigwellSupport.h"
#include "Stackroot/PluginDependencyRegistry.h"
#include "Suites/HostCallbackSuites.h"
#include "Tapewell/CountedObject.h"
#include "base/UiQueue.h"
#include "hostsuites/HostSuites.h"
#include "testing/TempFiles.h"
#include "yulmediatypes/PixelFormat.h"

namespace {

constexpr int kWidth = 64, kHeight = 48, kFrames = 10, kSamples = 19200;

// A host object that answers only the interface of the base.
using PlainObject = YW::CountedObject<KWB::KWBUnknown, KWB::kIID_KWBUnknown>;

// A host object that does deferred work: it notes what it was asked.
class Worker final : public YW::CountedObject<QV::IDeferredProcessing, QV::kIID_IDeferredProcessing> {
 public:
  void RequestDeferredProcessing(std::int32_t fileIndex, std::int32_t unused) override {
    requests.emplace_back(fileIndex, unused);
  }
  std::vector<std::pair<std::int32_t, std::int32_t>> requests;
};

// A host object that throws when asked for any interface.
class ThrowingObject final : public YW::CountedObject<KWB::KWBUnknown, KWB::kIID_KWBUnknown> {
 public:
  std::int32_t QueryInterface(const com::GUID&, void**) override { throw KWB::InterfaceNotFoundException(); }
};

template <class T>
void Put(std::string& bytes, T value) {
  bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// A raw clip the test importer reads: 10 BGRA frames and silence.
std::string MakeClip() {
  std::string bytes = "KVRAW001";
  for (std::int32_t word : {kWidth, kHeight, kFrames, 25, 1, 2}) Put(bytes, word);
  const std::size_t video = static_cast<std::size_t>(kWidth) * kHeight * 4 * kFrames;
  Put(bytes, 48000.0f);
  Put(bytes, static_cast<std::int64_t>(kSamples));
  Put(bytes, static_cast<std::int64_t>(64));
  Put(bytes, static_cast<std::int64_t>(64 + video));
  Put(bytes, static_cast<std::uint32_t>(0));
  for (std::size_t i = 0; i < video; ++i) bytes.push_back(static_cast<char>(i * 13));
  bytes.append(static_cast<std::size_t>(kSamples) * 2 * 4, '\0');
  const std::string path = kelvra::testkit::TempPath("suites.kvr");
  return kelvra::testkit::WriteFile(path, bytes) ? path : std::string();
}

using RefusalsFunc = int32_t (*)(const CvBasicSuite*, int32_t, int32_t, char*);
using ExceptionsFunc = int32_t (*)(const CvBasicSuite*, int32_t, char*);
using FileSuiteFunc = int32_t (*)(const CvBasicSuite*, const char* const*, const char* const*, char*);
using FileRegistrationFunc = int32_t (*)(const CvBasicSuite*, int32_t, const char*, const char*, int32_t,
                                         char*);
using ImporterCallsFunc = int32_t (*)(const CvBasicSuite*, int32_t, int32_t, const char16_t*, char*);
using CPixCacheFunc = int32_t (*)(const CvBasicSuite*, int32_t, int32_t, uint32_t, int32_t, int32_t, uint32_t,
                                  const char*, char*);

class HostSuites : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ingesthub::Initialize(), 0);
    ASSERT_EQ(hostsuites::RegisterHostSuites(), 0);
    caller = QV::PluginImpl::Create(std::string(KELVRA_HARNESS_DIR) + "/CallbackSuitesCaller.cvm");
    ASSERT_TRUE(caller);
    ASSERT_NE(caller->GetEntryPoint(u"CallerRefusals"), nullptr);
  }
  void TearDown() override {
    for (std::int32_t id : ids) QV::RemoveIDFromInstanceIDMap(id);
    base::UiQueue::Get().Drain();
    ingesthub::Shutdown();
    // The frames a test put into the shared cache go with it, so that a
    // later run's first asks miss as they should.
    PQ::SharedVideoFrameCache::PurgeUnused();
  }

  template <class F>
  F Entry(const char16_t* name) {
    return reinterpret_cast<F>(caller->GetEntryPoint(name));
  }
  std::int32_t Name(KWB::KWBUnknown* object) {
    ids.push_back(QV::CreateUniqueCallbackInstanceID(KWB::InterfaceRef<KWB::KWBUnknown>(object)));
    return ids.back();
  }

  // The media information of a raw clip through the test importer's module.
  KWB::InterfaceRef<JQ::Deprecated::IMediaInfo> OpenClip() {
    auto plugin = QV::PluginImpl::Create(std::string(KELVRA_INGESTHUB_PLUGIN_DIR) + "/RawClipImporter.cvm");
    EXPECT_TRUE(plugin);
    auto factory = QV::ImporterFactory::Instance();
    KWB::InterfaceRef<QV::IPluginModule> module;
    EXPECT_EQ(factory->CreateModule(&module, plugin), 0);
    KWB::RegistryKey key(registry::Hive::kCurrentUser, u"Software\\Test\\HostSuites");
    std::uint8_t cacheable = 0;
    EXPECT_EQ(module->SaveToPluginCache(key, &cacheable), 0);
    factory->ModuleReady(module);
    const std::string path = MakeClip();
    yulmediatypes::FrameRate rate = yulmediatypes::kFrameRate_Zero, audio = yulmediatypes::kFrameRate_Zero;
    YW::Rect rect{};
    yulmediatypes::PixelAspectRatio aspect{};
    KWB::InterfaceRef<JQ::Deprecated::IMediaInfo> info;
    YW::BinaryData data;
    QV::ImporterOptions options;
    std::uint8_t outByte = 0;
    EXPECT_EQ(factory->CreateMediaInfo(std::u16string(path.begin(), path.end()),
                                       QV::ImporterInterpretation{rate, audio, rect, aspect}, false, &outByte,
                                       &info, data, options, false),
              0);
    return info;
  }

  // The library's start hands the importer factory to plug-in support:
  // without its shutdown the factory would keep the modules each test adds.
  const ingesthub_test::PluginSupportShutdownAtEnd registrationsGo;
  KWB::InterfaceRef<QV::IPlugin> caller;
  std::vector<std::int32_t> ids;
  char failed[64] = {};
  const CvBasicSuite* basic = QV::SprigwellSupport::GetBasicSuite();
};

TEST_F(HostSuites, EveryFunctionRefusesWhatItCannotUse) {
  const std::int32_t plain = Name(new PlainObject());
  const std::int32_t gone = Name(new PlainObject());
  QV::RemoveIDFromInstanceIDMap(gone);
  EXPECT_EQ(Entry<RefusalsFunc>(u"CallerRefusals")(basic, plain, gone, failed), 0) << failed;
}

TEST_F(HostSuites, NoExceptionOfAHostObjectReachesThePlugin) {
  const std::int32_t id = Name(new ThrowingObject());
  EXPECT_EQ(Entry<ExceptionsFunc>(u"CallerExceptions")(basic, id, failed), 0) << failed;
}

// Registered at the start in their order, taken back at the stop while the
// registry still runs for others.
TEST_F(HostSuites, SuitesComeWithTheLibraryAndGoWithIt) {
  const std::vector<std::pair<const char*, std::int32_t>> suites{{kCvCPixCacheSuite, 1},
                                                                 {kCvCPixCacheSuite, 2},
                                                                 {kCvCPixCacheSuite, 3},
                                                                 {kCvDeferredProcessingSuite, 1},
                                                                 {kCvFileRegistrationSuite, 1},
                                                                 {kCvImporterFileManagerSuite, 2},
                                                                 {kCvFileSuite, 1},
                                                                 {kCvFileSuite, 2}};
  const void* table = nullptr;
  for (const auto& [name, version] : suites)
    EXPECT_EQ(basic->AcquireSuite(name, version, &table), 0) << name << " " << version;
  QV::SprigwellSupport::Initialize();
  ingesthub::Shutdown();
  for (const auto& [name, version] : suites)
    EXPECT_NE(basic->AcquireSuite(name, version, &table), 0) << name << " " << version;
  ASSERT_EQ(ingesthub::Initialize(), 0);
  QV::SprigwellSupport::Shutdown();
  EXPECT_EQ(basic->AcquireSuite(kCvFileSuite, 2, &table), 0);
}

TEST_F(HostSuites, FileSuiteTextsBySizeThenByBuffer) {
  QV::SetImportableFileTextSource(
      QV::ImportableFileTextSource{[](std::int32_t type) -> std::u16string {
                                     switch (type) {
                                       case 1:
                                         return u"Still Images (*.png;*.jpg)";
                                       case 2:
                                         return u"Audio (*.wav)";
                                       case 3:
                                         return u"Movies (*.avi;*.mov)";
                                       case 5:
                                         return u"Médias (*.*)";  // more bytes than units
                                       default:
                                         return u"wrong type";
                                     }
                                   },
                                   [](std::int32_t type) -> std::set<std::u16string> {
                                     switch (type) {
                                       case 1:
                                         return {u"png", u"jpg"};
                                       case 2:
                                         return {u"wav"};
                                       case 3:
                                         return {u"mov", u"avi"};
                                       default:
                                         return {};
                                     }
                                   }});
  const char* const filters[4] = {"Still Images (*.png;*.jpg)", "Audio (*.wav)", "Movies (*.avi;*.mov)",
                                  "M\xC3\xA9"
                                  "dias (*.*)"};
  const char* const extensions[4] = {"jpg;png;", "wav;", "avi;mov;", ""};
  EXPECT_EQ(Entry<FileSuiteFunc>(u"CallerFileSuite")(basic, filters, extensions, failed), 0) << failed;
  QV::SetImportableFileTextSource({});
}

// A path whose bytes outnumber its UTF-16 units is copied only into a
// buffer of its bytes and zero: a buffer sized by the units is refused, not
// written past.
TEST_F(HostSuites, RegisteredFileIsReadBackOnlyIntoABufferOfItsBytes) {
  auto session = JQ::Utils::PluginDependencyRegistry::Create();
  session->SetTracking(true);
  const std::int32_t id = Name(static_cast<JQ::IPluginDependencyRegistry*>(session.Get()));
  auto run = Entry<FileRegistrationFunc>(u"CallerFileRegistration");
  const std::string multiByte = "/media/K\xC3\xA4rtchen/\xE6\x9D\xB1\xE4\xBA\xAC take.mov";
  EXPECT_EQ(run(basic, id, "index", multiByte.c_str(), 26, failed), 0) << failed;
  EXPECT_EQ(run(basic, id, "plain", "/media/card/take.mov", 20, failed), 0) << failed;
  EXPECT_TRUE(session->GetDependencies().empty());
}

TEST_F(HostSuites, PendingDeferredWorkAndFileCountsReachTheirObjects) {
  auto info = OpenClip();
  ASSERT_TRUE(info);
  auto* importer = static_cast<QV::FileImporter*>(info.Get());
  auto* worker = new Worker();
  const std::int32_t workerID = Name(worker);
  const std::int32_t importerID = Name(info.Get());
  const std::size_t queued = base::UiQueue::Get().Pending();
  std::u16string path = u"/media/card/changed.mov";
  EXPECT_EQ(
      Entry<ImporterCallsFunc>(u"CallerImporterCalls")(basic, importerID, workerID, path.c_str(), failed), 0)
      << failed;
  EXPECT_TRUE(importer->GetIsPending());
  EXPECT_EQ(worker->requests, (std::vector<std::pair<std::int32_t, std::int32_t>>{{3, 9}}));
  // The counts of 1001 and -1 were refused by the file's importer instance.
  // The file change waits for the main thread (behind the pending state's
  // media-changed message), with its own copy of the path.
  EXPECT_EQ(base::UiQueue::Get().Pending(), queued + 2);
  path.assign(path.size(), u'x');
  EXPECT_EQ(base::UiQueue::Get().Drain(), queued + 2);
}

// The suites reach an importer object's base through the implementation id,
// counted by the object itself.
TEST_F(HostSuites, ImporterObjectsAnswerTheImplementationID) {
  auto info = OpenClip();
  ASSERT_TRUE(info);
  const std::int32_t held = info->AddRef();
  info->Release();
  void* face = nullptr;
  ASSERT_EQ(info->QueryInterface(QV::GetImporterImplementationID(), &face), 0);
  EXPECT_EQ(face, static_cast<QV::Importer*>(static_cast<QV::FileImporter*>(info.Get())));
  // The answer holds one more reference of the object's own.
  EXPECT_EQ(info->AddRef(), held + 1);
  info->Release();
  info->Release();
}

// A file importer comes with its own id, which plug-ins are handed and which
// reaches it only while it lives: the id never keeps it alive.
TEST_F(HostSuites, AFileImportersOwnIdReachesItWhileItLives) {
  auto info = OpenClip();
  ASSERT_TRUE(info);
  auto* importer = static_cast<QV::FileImporter*>(info.Get());
  const std::int32_t id = importer->GetCallbackInstanceID();
  ASSERT_NE(id, 0);
  QV::Importer::RawFrameRef page;
  ASSERT_EQ(PQ::CreateVideoFrameMemoryAccess(page, 64), 0);
  page->GetMemory()[0] = 0x5A;
  ASSERT_EQ(importer->AddRawFrameToCache(page, 5), 0x20070000);
  const void* table = nullptr;
  ASSERT_EQ(basic->AcquireSuite(kCvCPixCacheSuite, 1, &table), 0);
  const auto* cache = static_cast<const CvCPixCacheSuite1*>(table);
  CvCPixHandle out = nullptr;
  ASSERT_EQ(cache->GetRawPage(id, 5, &out), 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(cpixGetPixels(reinterpret_cast<CPixHand>(out))[0], 0x5A);
  PQ::DisposeCPixFromVideoFrame(reinterpret_cast<CPixHand>(out));
  const KWB::WeakReference weak = importer->GetWeakReference();
  info = {};
  EXPECT_TRUE(weak.Expired());
  EXPECT_EQ(cache->GetRawPage(id, 5, &out), static_cast<std::int32_t>(0x80000001u));
  EXPECT_FALSE(QV::GetRefFromCallbackInstanceID(id));
}

TEST_F(HostSuites, CPixCacheVersionsHitAndMissOnAFileImporter) {
  auto info = OpenClip();
  ASSERT_TRUE(info);
  const std::int32_t id = Name(info.Get());
  const std::uint32_t bgra = PQ::JQToSDKPixelFormat(yulmediatypes::kPixelFormat_BGRA_4444_8u);
  auto run = Entry<CPixCacheFunc>(u"CallerCPixCache");
  const char* const shared[3] = {"", "{7D4B2F10-6A3E-4C55-9B21-0E8F3A6C1D02}",
                                 "7D4B2F10-6A3E-4C55-9B21-0E8F3A6C1D03"};
  for (std::int32_t version = 1; version <= 3; ++version)
    EXPECT_EQ(run(basic, version, id, bgra, kWidth, kHeight, 100u * static_cast<std::uint32_t>(version),
                  shared[version - 1], failed),
              0)
        << "version " << version << ": " << failed;
  // The raw pages went into the importer's own raw frame cache.
  auto* importer = static_cast<QV::FileImporter*>(info.Get());
  QV::Importer::RawFrameRef page;
  for (std::uint32_t key : {100u, 200u, 300u}) {
    EXPECT_EQ(importer->GetRawFrameFromCache(page, key), 0x20070000) << key;
    ASSERT_TRUE(page);
    EXPECT_EQ(page->GetMemory()[999], 0x3C);
  }
  importer->ClearRawFrameCache();
  EXPECT_EQ(importer->GetRawFrameFromCache(page, 100), QV::ImporterResult::kNotCached);
}

// Plug-ins call from their own threads: four at once on one importer, each
// with its own keys.
TEST_F(HostSuites, CPixCacheCallsFromSeveralThreadsAtOnce) {
  auto info = OpenClip();
  ASSERT_TRUE(info);
  const std::int32_t id = Name(info.Get());
  const std::uint32_t bgra = PQ::JQToSDKPixelFormat(yulmediatypes::kPixelFormat_BGRA_4444_8u);
  auto run = Entry<CPixCacheFunc>(u"CallerCPixCache");
  std::vector<std::thread> threads;
  std::int32_t results[4] = {-2, -2, -2, -2};
  char names[4][64] = {};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        const std::string shared =
            "{5E0C9A44-1B7F-4D2E-8A63-" + std::to_string(100000000000 + 10 * t + round) + "}";
        results[t] = run(basic, 2 + t % 2, id, bgra, kWidth, kHeight, 10000u + 100u * (5 * t + round),
                         shared.c_str(), names[t]);
        if (results[t] != 0) break;
      }
    });
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(results[t], 0) << names[t];
}

}  // namespace
