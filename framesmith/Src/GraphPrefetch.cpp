#include "framesmith/Inc/GraphPrefetch.h"

#include <memory>
#include <utility>

#include "framesmith/Inc/CutlistRenderer.h"
#include "framesmith/Inc/MediaImporterNodeProducer.h"
#include "framesmith/Inc/MediaNodePrefetcher.h"
#include "framesmith/Inc/NodeParameters.h"

namespace QV {
namespace {

// (A media node's prefetcher is the queue's kind of prefetcher itself.)
// A media importer node's prefetcher seen by the queue: begun, asked for
// its frame and ended through its own calls. It never asks the queue to
// wait: its producer waits for the frame itself.
class ImporterPrefetch final : public IRenderableNodePrefetch {
 public:
  explicit ImporterPrefetch(KWB::InterfaceRef<MediaImporterNodePrefetcher> prefetcher)
      : prefetcher_(std::move(prefetcher)) {}
  std::int32_t BeginPrefetch() override { return prefetcher_->StartPrefetch(); }
  std::int32_t FetchFrame(YW::VideoFrameRef& frame) override {
    return prefetcher_->GetPrefetchedFrame(frame);
  }
  void EndPrefetch() override { prefetcher_->CancelPrefetch(); }
  bool WantsMoreTime(double seconds) override { return prefetcher_->WaitForPrefetch(seconds); }

 private:
  KWB::InterfaceRef<MediaImporterNodePrefetcher> prefetcher_;
};

}  // namespace

RenderableNodePrefetchPtr AdoptGraphPrefetcher(const KWB::InterfaceRef<KWB::KWBUnknown>& prefetcher) {
  if (std::shared_ptr<MediaNodePrefetcher> media = MediaNodePrefetchObject::Unwrap(prefetcher)) return media;
  if (QueryAs<KWB::KWBUnknown>(prefetcher.Get(), kIID_IMediaImporterNodePrefetch))
    return std::make_shared<ImporterPrefetch>(KWB::InterfaceRef<MediaImporterNodePrefetcher>(
        static_cast<MediaImporterNodePrefetcher*>(prefetcher.Get())));
  return {};
}

void AppendCutlistPrefetchers(const YW::RenderableCutlistRef& cutlist, const RenderParams& params,
                              std::vector<RenderableNodePrefetchPtr>& out) {
  std::vector<KWB::InterfaceRef<KWB::KWBUnknown>> graph;
  PrefetchNodeAtTime(cutlist, params, graph);
  for (const KWB::InterfaceRef<KWB::KWBUnknown>& prefetcher : graph)
    if (RenderableNodePrefetchPtr adopted = AdoptGraphPrefetcher(prefetcher))
      out.push_back(std::move(adopted));
}

RenderSource::PrefetchProvider CutlistPrefetchProvider(YW::RenderableCutlistRef cutlist) {
  return [cutlist = std::move(cutlist)](const RenderParams& params,
                                        std::vector<RenderableNodePrefetchPtr>& out) {
    AppendCutlistPrefetchers(cutlist, params, out);
  };
}

}  // namespace QV
