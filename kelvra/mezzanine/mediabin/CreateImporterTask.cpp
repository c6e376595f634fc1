/*
 * Creates the importer for one file and puts it in the media bin's cache, unless the file is gone,
 * creation fails or the task was cancelled. Whichever way Run() goes, it ends by setting the
 * waiters, so being woken doesn't tell them that an importer exists.
 */
#include "mezzanine/mediabin/CreateImporterTask.h"

#include <filesystem>
#include <system_error>

#include "capture/ctrl/Controller.h"
#include "capture/ctrl/ControllerItem.h"
#include "capture/ctrl/Producer.h"
#include "com/Result.h"
#include "mezzanine/mediabin/MediaBin.h"
#include "yulcore/Utf16.h"

namespace kelvra::mezzanine {

void CreateImporterTask::Run() {
  KWB::InterfaceRef<MediaBin> bin = MediaBin::Instance();
  std::error_code error;
  // With an error code given, exists() returns false on failure instead of throwing, so a path
  // that can't be examined also counts as gone.
  if (!std::filesystem::exists(std::filesystem::path(yulcore::ToUTF8(path)), error)) {
    // Gone before its turn: no importer, and no failure mark either.
    bin->createWorker.ClearCurrentPath();
  } else {
    qd::ctrl::ControllerItem* importer = nullptr;
    qd::ctrl::Controller* controller = bin->GetController();
    const std::int32_t result =
        controller != nullptr ? controller->CreateFileItem(path, &importer) : com::E_FAIL;
    if (result < 0 || importer == nullptr) {
      bin->MarkFailed(path);
    } else {
      bool cached = false;
      {
        // The cancel flag is read and the cache filled under one hold, so a cancel made under this
        // lock can't fall between them.
        KWB::CriticalSection::Lock hold(bin->createWorker.lock);
        if (!bin->createWorker.currentTask.cancelled) {
          bin->AddToCache(path, importer);
          cached = true;
        }
      }
      if (!cached) {
        // The cache never received this importer, so it is detached from its controller and
        // released here.
        if (qd::ctrl::Producer* producer = importer->GetProducer()) producer->SetController(nullptr);
        importer->Release();
        bin->createWorker.ClearCurrentPath();
      } else if (startConforming) {
        bin->StartConforming(path);
      }
    }
  }
  SetWaiters();
}

}  // namespace kelvra::mezzanine
