#include "IngesthubInitialize.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "AsyncOperationManager.h"
#include "Audio/IAudioSourceQueue.h"
#include "Hookwell/Hookwell.h"
#include "Hookwell/PluginSuites.h"
#include "ImportableFileTypeUtils.h"
#include "Importer/FileImporter.h"
#include "Importer/ImporterDeferredProcessing.h"
#include "Importer/ImporterFactory.h"
#include "Importer/ImporterPool.h"
#include "Importer/MediaImporterModule.h"
#include "Importer/MediaImporterModuleShim.h"
#include "Importer/SyntheticImporter.h"
#include "IngesthubStartSteps.h"
#include "KWBFoundation/ClassFactory.h"
#include "KWBFoundation/CriticalSection.h"
#include "KWBFoundation/Exception.h"
#include "KWBMessaging/Station.h"
#include "MetadataWrites.h"
#include "QVFoundation/QVFoundation.h"
#include "QVFoundation/QVTests.h"
#include "Source/AudioSourcesStartup.h"
#include "Sprigwell/SprigwellSupport.h"
#include "Suites/HostCallbackSuites.h"
#include "Suites/SuiteCall.h"
#include "TestCode/ImporterTests.h"
#include "xmp/XMP.h"
#include "yulcore/Console.h"
#include "yulcore/Contract.h"

namespace ingesthub {
namespace {

KWB::CriticalSection& StartLock() {
  static KWB::CriticalSection lock;
  return lock;
}

// Read and changed only under the start lock.
std::int32_t startCount = 0;
// What the library holds while it runs.
KWB::InterfaceRef<QV::ImporterFactory> heldFactory;
KWB::InterfaceRef<QV::ImporterPool> heldPool;
KWB::InterfaceRef<MediaImporterFactory> heldMediaImporterFactory;
KWB::InterfaceRef<AsyncOperationManager> heldOperations;
bool fileImporterRegistered = false;
bool syntheticImporterRegistered = false;
// Whether a start initialised the two parts of the XMP toolkit.
bool xmpMetaInitialized = false;
bool xmpFilesInitialized = false;

StepFake stepFake;

const char* const kStationNames[] = {"QV.Station.ConformedAudio", "QV.Station.RenderedAudioSource",
                                     "QV.Station.ImporterProcessNotification"};

// Runs one step, or the test's fake in its place; the result of a step that
// has one (0 for the others).
template <class Real>
std::int32_t RunStep(std::string_view name, Real&& real) {
  if (stepFake) {
    if (const std::optional<std::int32_t> faked = stepFake(name)) return *faked;
  }
  if constexpr (std::is_void_v<decltype(real())>) {
    real();
    return 0;
  } else {
    return real();
  }
}

void RegisterClasses() {
  KWB::ClassFactory::RegisterKWBClass(
      QV::kImporterFactoryClassID, "kImporterFactoryClassID", "QV::ImporterFactory",
      [](KWB::InterfaceRef<KWB::KWBUnknown>& object) {
        object = KWB::InterfaceRef<KWB::KWBUnknown>(
            static_cast<QV::IPluginModuleFactory*>(QV::ImporterFactory::Instance().Get()));
        if (!object) throw KWB::InterfaceNotFoundException();
      });
}

// The audio services' part of the first start (their classes, the audio
// source pool and the audio source queue held), and of the last stop (the
// pool let go, the queue shut down for good and let go).
void StartAudioServices() { QV::StartAudioSources(); }
void StopAudioServices() { QV::StopAudioSources(); }

void RegisterStations() {
  for (const char* name : kStationNames) KWB::StationRegistry::RegisterStation(KWB::ImmutableString(name));
}

void DisposeStations() {
  for (const char* name : kStationNames) KWB::StationRegistry::DisposeStation(KWB::ImmutableString(name));
}

std::int32_t LookUpDocumentIDs(const std::u16string& path, bool allowWrite,
                               yulcore::utility::Guid& documentID, yulcore::utility::Guid& contentStateID) {
  return QV::FileImporter::GetDocumentIDAndContentStateFromPath(path, allowWrite, &documentID,
                                                                &contentStateID);
}

// The document-id lookup the media layer asks, and the XMP toolkit the
// readers and writers of media files' metadata rely on.
void SetUpXMP() {
  QV::QVFoundation::RegisterGetDocumentIDAndContentStateFromPathFunction(LookUpDocumentIDs);
  if (!SXMPMeta::Initialize()) return;
  xmpMetaInitialized = true;
  if (SXMPFiles::Initialize(0)) xmpFilesInitialized = true;
  SXMPMeta::RegisterNamespace(kXMP_NS_CreatorAtom, "creatorAtom");
}

void TerminateXMP() {
  QV::QVFoundation::RegisterGetDocumentIDAndContentStateFromPathFunction(nullptr);
  if (xmpMetaInitialized) SXMPMeta::Terminate();
  if (xmpFilesInitialized) SXMPFiles::Terminate();
}

// Plug-ins read the same filter texts through the suite table's file-filter
// entry.
void InstallFileFilterCallback() {
  const CvPluginSuites* suites = QV::GetPluginSuitePtr();
  if (suites != nullptr && suites->utilFuncs != nullptr)
    QV::GetUtilityFuncs()->fileFilterCallback = &QV::FileFilterCallback;
}

void InstallFileFilterTexts() {
  QV::SetImportableFileTextSource({[](std::int32_t type) {
                                     std::u16string text;
                                     QV::ImportableFileTypeUtils::GetImportableFileFilter(type, false, text);
                                     return text;
                                   },
                                   [](std::int32_t type) {
                                     std::set<std::u16string> extensions;
                                     QV::ImportableFileTypeUtils::GetImportableFileExtensions(type,
                                                                                              extensions);
                                     return extensions;
                                   }});
  InstallFileFilterCallback();
}

// One step of the first start and what undoes it at the last stop. The
// stops run in their own order (which is not the reverse of the starts).
struct Step {
  const char* name;
  void (*start)();
};
struct StopStep {
  const char* name;
  // The start step whose work this undoes: after a failed first start only
  // the stops of the steps that ran are run (null: always run).
  const char* undoes;
  void (*stop)();
};

// The host suites, with the gates of the deferred processing their plug-ins
// ask for opened; the last stop ends that processing before the suites go.
void RegisterHostSuites() {
  const std::int32_t sperr = RunStep("RegisterHostSuites", [] {
    QV::ImporterDeferredProcessing::Startup();
    return QV::HostCallbackSuites::Register();
  });
  if (sperr != 0)
    yulcore::debug::ThrowOutputContractViolation("sperr == kASNoError", "IngesthubInitialize.cpp", __LINE__);
}

const Step kStartSteps[] = {
    {"RegisterClasses", [] { RunStep("RegisterClasses", RegisterClasses); }},
    {"HoldImporterPool",
     [] { RunStep("HoldImporterPool", [] { heldPool = QV::ImporterPool::Instance(); }); }},
    {"StartAudioServices", [] { RunStep("StartAudioServices", StartAudioServices); }},
    {"HoldMediaImporterFactory",
     [] {
       RunStep("HoldMediaImporterFactory",
               [] { heldMediaImporterFactory = MediaImporterFactory::Instance(); });
     }},
    {"HoldAsyncOperationManager",
     [] {
       RunStep("HoldAsyncOperationManager", [] { heldOperations = AsyncOperationManager::Instance(); });
     }},
    {"RegisterHostSuites", RegisterHostSuites},
    {"RegisterImporterPluginModuleFactory",
     [] {
       RunStep("RegisterImporterPluginModuleFactory", [] {
         heldFactory = QV::ImporterFactory::Instance();
         QV::RegisterPluginModuleFactory(QV::kImporterPluginModuleFactoryID, QV::ImporterFactory::Create());
       });
     }},
    // From here on the plug-in support library offers the plug-ins it loads
    // to the media-importer factory too.
    {"RegisterMediaImporterPluginModuleFactory",
     [] {
       RunStep("RegisterMediaImporterPluginModuleFactory", [] {
         // Each module it makes reaches the classic importer host behind
         // a shim.
         MediaImporterFactory::Instance()->SetReadyHandler(
             [](const KWB::InterfaceRef<MediaImporterModule>& module) {
               QV::AddMediaImporterModuleToImporterFactory(module);
             });
         QV::RegisterPluginModuleFactory(
             kMediaImporterPluginModuleFactoryID,
             KWB::InterfaceRef<QV::IPluginModuleFactory>(MediaImporterFactory::Instance().Get()));
       });
     }},
    // A clip file's media information is made by the file importer, unless
    // another creator was registered before the start (as tests do).
    {"RegisterFileImporterCreator",
     [] {
       RunStep("RegisterFileImporterCreator", [] {
         if (!QV::GetImporterObjectCreator(QV::ImporterObjectKind::Synthetic)) {
           QV::SyntheticImporter::RegisterCreator();
           syntheticImporterRegistered = true;
         }
         if (QV::GetImporterObjectCreator(QV::ImporterObjectKind::File)) return;
         QV::FileImporter::RegisterCreator();
         fileImporterRegistered = true;
       });
     }},
    {"RegisterConsoleCommand", [] { RunStep("RegisterConsoleCommand", RegisterPauseConformationCommand); }},
    {"AddSelfTestSuite",
     [] { RunStep("AddSelfTestSuite", [] { QV::QVTests::AddTest(QV::ImporterTests::CreateSuite); }); }},
    {"RegisterStations", [] { RunStep("RegisterStations", RegisterStations); }},
    {"SetUpXMP", [] { RunStep("SetUpXMP", SetUpXMP); }},
    // Plug-ins' file dialogs list what the importers read; this stays in
    // place after the last stop.
    {"InstallFileFilterTexts", [] { RunStep("InstallFileFilterTexts", InstallFileFilterTexts); }},
};

const StopStep kStopSteps[] = {
    {"ShutdownMetadataWrites", nullptr, [] { RunStep("ShutdownMetadataWrites", ShutdownMetadataWrites); }},
    {"UnregisterHostSuites", "RegisterHostSuites",
     [] {
       RunStep("UnregisterHostSuites", [] {
         QV::ImporterDeferredProcessing::Shutdown();
         QV::HostCallbackSuites::Unregister();
       });
     }},
    {"UnregisterFileImporterCreator", "RegisterFileImporterCreator",
     [] {
       RunStep("UnregisterFileImporterCreator", [] {
         if (fileImporterRegistered) QV::RegisterImporterObjectCreator(QV::ImporterObjectKind::File, nullptr);
         fileImporterRegistered = false;
         if (syntheticImporterRegistered)
           QV::RegisterImporterObjectCreator(QV::ImporterObjectKind::Synthetic, nullptr);
         syntheticImporterRegistered = false;
       });
     }},
    {"StopAudioServices", "StartAudioServices", [] { RunStep("StopAudioServices", StopAudioServices); }},
    {"ReleaseImporterPool", "HoldImporterPool",
     [] { RunStep("ReleaseImporterPool", [] { heldPool.Reset(); }); }},
    {"ReleaseImporterFactory", "RegisterImporterPluginModuleFactory",
     [] { RunStep("ReleaseImporterFactory", [] { heldFactory.Reset(); }); }},
    {"ReleaseMediaImporterFactory", "HoldMediaImporterFactory",
     [] {
       RunStep("ReleaseMediaImporterFactory", [] {
         if (heldMediaImporterFactory) heldMediaImporterFactory->SetReadyHandler({});
         heldMediaImporterFactory.Reset();
       });
     }},
    {"ReleaseAsyncOperationManager", "HoldAsyncOperationManager",
     [] { RunStep("ReleaseAsyncOperationManager", [] { heldOperations.Reset(); }); }},
    {"TerminateXMP", "SetUpXMP", [] { RunStep("TerminateXMP", TerminateXMP); }},
    {"DisposeStations", "RegisterStations", [] { RunStep("DisposeStations", DisposeStations); }},
};

// Runs the stops of the start steps named in `ran` (every step at the last
// stop), each even when one before it failed; the first failure leaves
// once all have run.
void RunStops(const std::vector<std::string_view>& ran) {
  std::exception_ptr first;
  for (const StopStep& step : kStopSteps) {
    if (step.undoes != nullptr && std::find(ran.begin(), ran.end(), step.undoes) == ran.end()) continue;
    try {
      step.stop();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

void Start() {
  std::vector<std::string_view> ran;
  try {
    for (const Step& step : kStartSteps) {
      step.start();
      ran.push_back(step.name);
    }
  } catch (...) {
    // A failed first start leaves nothing running behind it.
    try {
      RunStops(ran);
    } catch (...) {
    }
    throw;
  }
}

void Stop() {
  // A plug-in's read may still hold a clip the host let go of; it ends on
  // the host's releasing thread, whose quiet waits for the plug-in's reads.
  // Both go before the plug-ins and the media layer they call.
  QV::suites::WaitForImporterReleases();
  std::vector<std::string_view> all;
  for (const Step& step : kStartSteps) all.push_back(step.name);
  RunStops(all);
}

// "true" pauses audio conformation; anything else resumes it.
class PauseConformation {
 public:
  static bool Run(const std::u16string& arguments, std::ostream& out) {
    KWB::InterfaceRef<QV::IAudioSourceQueue> queue;
    if (const auto id = com::GUID::FromString(QV::kAudioSourceQueueClassID)) {
      if (KWB::InterfaceRef<KWB::KWBUnknown> made = KWB::CreateClassInstanceRef(*id)) {
        void* answer = nullptr;
        if (made->QueryInterface(QV::kIID_IAudioSourceQueue, &answer) == 0 && answer != nullptr) {
          queue =
              KWB::InterfaceRef<QV::IAudioSourceQueue>::Adopt(static_cast<QV::IAudioSourceQueue*>(answer));
        }
      }
    }
    const bool pause = arguments == u"true";
    out << (pause ? "Pausing audio conformation" : "Resuming audio conformation") << std::endl;
    queue->Pause(pause);
    return true;
  }
};

}  // namespace

const char* const kPauseConformationCommand = "QV.PauseConformation";
const char* const kPauseConformationHelp =
    "QV.PauseConformation <true/false> - true pauses audio conformation, false resumes it.";

void RegisterPauseConformationCommand() {
  yulcore::console::RegisterCommand(kPauseConformationCommand, PauseConformation::Run);
}

std::int32_t Initialize() {
  // Counted by the registry itself; it runs before this library's lock.
  RunStep("SprigwellSupport::Initialize", [] { QV::SprigwellSupport::Initialize(); });
  KWB::CriticalSection::Lock hold(StartLock(), "ingesthub::Initialize");
  if (startCount == 0) {
    try {
      Start();
    } catch (...) {
      // The registry was started for this call; the call did not count.
      RunStep("SprigwellSupport::Shutdown", [] { QV::SprigwellSupport::Shutdown(); });
      throw;
    }
  }
  ++startCount;
  return 0;
}

std::int32_t Shutdown() {
  KWB::CriticalSection::Lock hold(StartLock(), "ingesthub::Shutdown");
  // A stop without a start would leave the count below zero, so that the
  // next start started nothing.
  if (startCount == 0) return 0;
  std::exception_ptr failed;
  if (--startCount == 0) {
    try {
      Stop();
    } catch (...) {
      failed = std::current_exception();
    }
  }
  RunStep("SprigwellSupport::Shutdown", [] { QV::SprigwellSupport::Shutdown(); });
  if (failed) std::rethrow_exception(failed);
  return 0;
}

std::int32_t StartCount() {
  KWB::CriticalSection::Lock hold(StartLock(), "ingesthub::StartCount");
  return startCount;
}

void SetStepFakeForTesting(StepFake fake) { stepFake = std::move(fake); }

}  // namespace ingesthub

namespace QV {
bool GetLoadImportersInSeparateProcess() { return false; }
}  // namespace QV
