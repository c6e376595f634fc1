#pragma once

#include <cstdint>
#include <string>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "KWBMessaging/ImmutableString.h"
#include "KWBMessaging/Message.h"

// What the importer host tells of plug-ins' lengthy work on opened files
// (indexing). All of them reach their listeners on the UI thread.
namespace QV {

// Where indexing is announced to the user.
inline const KWB::ImmutableString kStation_ConformedAudio{"QV.Station.ConformedAudio"};
// Where an importer announces that it re-read its media after indexing.
inline const KWB::ImmutableString kStation_ImporterProcessNotification{
    "QV.Station.ImporterProcessNotification"};

// The path is that of the indexing importer's main file.
class IndexingStarted : public KWB::MessageImpl<IndexingStarted> {
 public:
  explicit IndexingStarted(std::u16string path) : path(std::move(path)) {}
  std::u16string path;
};
class IndexingProgress : public KWB::MessageImpl<IndexingProgress> {
 public:
  IndexingProgress(std::u16string path, float progress) : path(std::move(path)), progress(progress) {}
  std::u16string path;
  float progress;
};
class IndexingFailed : public KWB::MessageImpl<IndexingFailed> {
 public:
  IndexingFailed(std::u16string path, std::int32_t result) : path(std::move(path)), result(result) {}
  std::u16string path;
  std::int32_t result;
};
class IndexingFinished : public KWB::MessageImpl<IndexingFinished> {
 public:
  explicit IndexingFinished(std::u16string path) : path(std::move(path)) {}
  std::u16string path;
};

// To an importer's own station: re-read the media; `clearPending` ends its
// pending state first.
class IndexingRefreshMessage : public KWB::MessageImpl<IndexingRefreshMessage> {
 public:
  explicit IndexingRefreshMessage(bool clearPending) : clearPending(clearPending) {}
  bool clearPending;
};
// To an importer's own station: a refresh held back may run now.
class RefreshMediaMessage : public KWB::MessageImpl<RefreshMediaMessage> {};
// The importer that re-read its media after indexing.
class ImporterIndexingComplete : public KWB::MessageImpl<ImporterIndexingComplete> {
 public:
  explicit ImporterIndexingComplete(KWB::InterfaceRef<KWB::KWBUnknown> importer)
      : importer(std::move(importer)) {}
  KWB::InterfaceRef<KWB::KWBUnknown> importer;
};

}  // namespace QV
