/*
 * Packages one row operation on a clip as a queue request. The template fixes the operation and
 * the class id at compile time, while the base class carries the store, the clip and the cache.
 * Execute passes its kind to Run, which hands store and clip back to the cache unless a pointer is
 * missing or the queue has been abandoned.
 */
#pragma once
// The index's requests: insert, update or delete one clip's row, on
// "MetadataCacheThread". Each holds the store (which outlives the cache while
// a request still holds it) and the clip.

#include <memory>

#include "KWBFoundation/ThreadedQueueRequest.h"
#include "model/CClipInfo.h"
#include "shotlist/MetadataCache.h"

namespace kelvra::ui {

class MetadataCacheRequestBase {
 public:
  MetadataCacheRequestBase(std::shared_ptr<tagvault::MetadataDB> db, CClipInfoPtr clip,
                           MetadataCache* context)
      : db_(std::move(db)), clip_(std::move(clip)), context_(context) {}
  virtual ~MetadataCacheRequestBase() = default;

 protected:
  void Run(MetadataCache::RequestKind kind);

  std::shared_ptr<tagvault::MetadataDB> db_;
  CClipInfoPtr clip_;
  // Not owned, unlike the store and the clip: Run calls through this raw pointer, so the cache has
  // to stay alive until Run returns.
  MetadataCache* context_;
};

// {8B4D3F97-BD1D-4B3B-AD3A-A0016F9232DA}
inline constexpr com::GUID kCLSID_MetadataCacheInsertRequest{
    0x8B4D3F97, 0xBD1D, 0x4B3B, {0xAD, 0x3A, 0xA0, 0x01, 0x6F, 0x92, 0x32, 0xDA}};
// {56FA9B6B-8562-4A69-AF42-D5B4536A3B16}
inline constexpr com::GUID kCLSID_MetadataCacheUpdateRequest{
    0x56FA9B6B, 0x8562, 0x4A69, {0xAF, 0x42, 0xD5, 0xB4, 0x53, 0x6A, 0x3B, 0x16}};
// {B1FEB826-C2C9-4E03-A5B9-09FCDA13448F}
inline constexpr com::GUID kCLSID_MetadataCacheDeleteRequest{
    0xB1FEB826, 0xC2C9, 0x4E03, {0xA5, 0xB9, 0x09, 0xFC, 0xDA, 0x13, 0x44, 0x8F}};

template <MetadataCache::RequestKind Kind, const com::GUID& ClassId>
class MetadataCacheRequest : public KWB::ThreadedQueueRequest, public MetadataCacheRequestBase {
 public:
  using MetadataCacheRequestBase::MetadataCacheRequestBase;
  void Execute() override { Run(Kind); }

 protected:
  // Answers to its own class id alone, which differs between the three kinds, so an insert can be
  // told from an update or a delete.
  bool AnswersInterface(const com::GUID& iid) const override { return iid == ClassId; }
};

using MetadataCacheInsertRequest =
    MetadataCacheRequest<MetadataCache::RequestKind::kInsert, kCLSID_MetadataCacheInsertRequest>;
using MetadataCacheUpdateRequest =
    MetadataCacheRequest<MetadataCache::RequestKind::kUpdate, kCLSID_MetadataCacheUpdateRequest>;
using MetadataCacheDeleteRequest =
    MetadataCacheRequest<MetadataCache::RequestKind::kDelete, kCLSID_MetadataCacheDeleteRequest>;

}  // namespace kelvra::ui
