/*
 * Fetches the importer through the media bin, which can block this thread until the create worker
 * has settled the file, and posts the media information to the bin's station.
 */
#include "mezzanine/mediabin/GetMediaInfoAsyncTask.h"

#include "KWBMessaging/Station.h"
#include "capture/ctrl/ControllerItem.h"
#include "capture/ctrl/FileProducerCB.h"
#include "capture/ctrl/ImporterMediaInfoReadyMessage.h"
#include "mezzanine/mediabin/MediaBin.h"

namespace kelvra::mezzanine {

void GetMediaInfoAsyncTask::Run() {
  KWB::InterfaceRef<MediaBin> bin = MediaBin::Instance();
  qd::ctrl::ControllerItem* importer = bin->GetImporter(path, false, true);
  // Null here, or an unusable producer below, ends the run without a message.
  if (importer == nullptr) return;
  auto* producer = dynamic_cast<qd::ctrl::FileProducerCB*>(importer->GetProducer());
  if (producer != nullptr && qd::ctrl::FileProducerCB::IsUsable(producer->GetImporterStatus())) {
    qd::ctrl::MediaInfo info;
    producer->GetMediaInfo(&info);
    KWB::StationUtils::PostMessageToUIThread(bin->GetStationName(),
                                             trovan::ImporterMediaInfoReadyMessage(path, info), false);
  }
  // Gives back the reference GetImporter took for its caller.
  importer->Release();
}

}  // namespace kelvra::mezzanine
