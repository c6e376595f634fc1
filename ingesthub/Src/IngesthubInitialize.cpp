#include "IngesthubInitialize.h"

#include "Hookwell/Hookwell.h"
#include "Importer/FileImporter.h"
#include "Importer/ImporterFactory.h"
#include "Importer/ImporterPool.h"
#include "KWBFoundation/ClassFactory.h"
#include "KWBFoundation/CriticalSection.h"
#include "KWBFoundation/Exception.h"
#include "Sprigwell/SprigwellSupport.h"
#include "Suites/HostCallbackSuites.h"

namespace ingesthub {
namespace {

KWB::CriticalSection& StartLock() {
  static KWB::CriticalSection lock;
  return lock;
}

// Read and changed only under the start lock.
std::int32_t startCount = 0;
// What the library holds while it runs.
KWB::InterfaceRef<QV::ImporterFactory>* heldFactory = nullptr;
KWB::InterfaceRef<QV::ImporterPool>* heldPool = nullptr;
bool fileImporterRegistered = false;
bool suitesRegistered = false;

void Start() {
  // The registry runs (started just before): a failure here is a fault of
  // the registry, and plug-ins then find no callback suites.
  suitesRegistered = QV::HostCallbackSuites::Register() == 0;
  KWB::ClassFactory::RegisterKWBClass(
      QV::kImporterFactoryClassID, "kImporterFactoryClassID", "QV::ImporterFactory",
      [](KWB::InterfaceRef<KWB::KWBUnknown>& object) {
        object = KWB::InterfaceRef<KWB::KWBUnknown>(
            static_cast<QV::IPluginModuleFactory*>(QV::ImporterFactory::Instance().Get()));
        if (!object) throw KWB::InterfaceNotFoundException();
      });
  heldFactory = new KWB::InterfaceRef<QV::ImporterFactory>(QV::ImporterFactory::Instance());
  QV::RegisterPluginModuleFactory(QV::kImporterPluginModuleFactoryID, QV::ImporterFactory::Create());
  heldPool = new KWB::InterfaceRef<QV::ImporterPool>(QV::ImporterPool::Instance());
  // A clip file's media information is made by the file importer, unless
  // another creator was registered before the start (as tests do).
  fileImporterRegistered = !QV::GetImporterObjectCreator(QV::ImporterObjectKind::File);
  if (fileImporterRegistered) QV::FileImporter::RegisterCreator();
}

void Stop() {
  if (suitesRegistered) QV::HostCallbackSuites::Unregister();
  suitesRegistered = false;
  if (fileImporterRegistered) QV::RegisterImporterObjectCreator(QV::ImporterObjectKind::File, nullptr);
  fileImporterRegistered = false;
  delete heldPool;
  heldPool = nullptr;
  delete heldFactory;
  heldFactory = nullptr;
}

}  // namespace

std::int32_t Initialize() {
  // Counted by the registry itself; it runs before this library's lock.
  QV::SprigwellSupport::Initialize();
  KWB::CriticalSection::Lock hold(StartLock(), "ingesthub::Initialize");
  if (startCount++ == 0) Start();
  return 0;
}

void Shutdown() {
  {
    KWB::CriticalSection::Lock hold(StartLock(), "ingesthub::Shutdown");
    if (startCount == 0) return;
    if (--startCount == 0) Stop();
  }
  QV::SprigwellSupport::Shutdown();
}

std::int32_t StartCount() {
  KWB::CriticalSection::Lock hold(StartLock(), "ingesthub::StartCount");
  return startCount;
}

}  // namespace ingesthub

namespace QV {
bool GetLoadImportersInSeparateProcess() { return false; }
}  // namespace QV
