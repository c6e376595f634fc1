/*
 * Borrows the file's importer from the media bin and hands the metadata to its producer, provided
 * that is a usable file producer.
 */
#include "mezzanine/mediabin/WriteMetaDataAsyncTask.h"

#include "capture/ctrl/ControllerItem.h"
#include "capture/ctrl/FileProducerCB.h"
#include "mezzanine/mediabin/MediaBin.h"

namespace kelvra::mezzanine {

void WriteMetaDataAsyncTask::Run() {
  KWB::InterfaceRef<MediaBin> bin = MediaBin::Instance();
  qd::ctrl::ControllerItem* importer = bin->GetImporter(path, false, true);
  if (importer == nullptr) return;
  auto* producer = dynamic_cast<qd::ctrl::FileProducerCB*>(importer->GetProducer());
  if (producer != nullptr && qd::ctrl::FileProducerCB::IsUsable(producer->GetImporterStatus()))
    producer->SetMetaData(metadata);
  // GetImporter gave us a reference, so it goes back whether or not anything was written.
  importer->Release();
}

}  // namespace kelvra::mezzanine
