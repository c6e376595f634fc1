// The audio peak history and the thumbnail of a clip.
#include <algorithm>
#include <cstring>

#include "framework/property/ResultCodes.h"
#include "model/CClipInfo.h"
#include "model/ClipAtoms.h"
#include "model/ClipModelHost.h"

namespace kelvra::ui {

// Keeps a clip's audio peak history and its thumbnail. The history is one fixed-size block in the
// property set: it is read whole, extended in a local copy and written back. m_analysisPosition is
// the time of the next sample to fetch; a reset puts it at 0 and each update moves it on by
// frames. The thumbnail is a description plus a pixel buffer owned by the clip, which loading
// replaces and GetThumbnail lends out. A changed thumbnail reaches the XMP only if
// m_thumbnailChanged is set before ThumbnailChanged runs.
ClipAudioHistory CClipInfo::GetAudioHistory() const {
  ClipAudioHistory history;
  if (m_props == nullptr) return history;
  qd::property::QDAtom type = 0;
  std::int32_t size = ClipAudioHistory::kBytes;
  ClipAudioHistory stored;
  // A stored value of another type or size reads as no history.
  if (m_props->GetProp(&type, 0, ClipAtoms::Get().audioHistory, stored.MutableBytes(), &size) ==
          qd::property::kOk &&
      type == qd::property::kTypeData && size == static_cast<std::int32_t>(ClipAudioHistory::kBytes))
    history = stored;
  return history;
}

void CClipInfo::SetAudioHistory(const ClipAudioHistory& history) {
  if (m_props != nullptr)
    m_props->SetProp(qd::property::kTypeData, 0, ClipAtoms::Get().audioHistory, history.Bytes(),
                     ClipAudioHistory::kBytes);
}

void CClipInfo::ResetAnalysis() {
  ClipAudioHistory history = GetAudioHistory();
  history.Reset(0, m_frameDuration);
  SetAudioHistory(history);
  // Zero also lets UpdateAudioHistory past its test for a negative position, so sampling starts at
  // the first frame.
  m_analysisPosition = 0;
}

void CClipInfo::UpdateAudioHistory(std::int64_t time) {
  const std::uint32_t s = GetStatus();
  // Only the sign of `time` matters; how far the history grows is decided by the host's analysed
  // time below.
  if (time < 0 || (s != Recording && s != OnlineAnalyzed && s != OfflineAnalyzed && s != Analyzing)) return;
  // A clip whose analysis never began (its position is still the invalid
  // time) has no history to extend; counting up from there a frame at a time
  // would take a billion steps.
  if (m_analysisPosition.Get() < 0) return;
  const bool live = s == Recording;
  ClipModelHost& host = GetClipModelHost();
  const std::int64_t step = m_frameDuration;
  ClipAudioHistory history = GetAudioHistory();
  // The analysed time is asked for on each turn. With a step of 10, position 0 and 25 analysed,
  // samples are taken at 0, 10 and 20, and the position ends at 30.
  while (host.GetAnalysedAudioTime(live) > m_analysisPosition.Get()) {
    std::int8_t sample[4] = {};
    // The position does not advance when no sample is to be had, so the next call tries the same
    // time again.
    if (!host.GetAudioAnalysisAt(m_analysisPosition, live, sample)) break;
    history.AddSample(m_analysisPosition, {sample[0], sample[1], sample[2], sample[3]});
    // A clip without a frame duration would never get past this record.
    if (step <= 0) break;
    m_analysisPosition = m_analysisPosition.Get() + step;
  }
  // Written back once after the loop, also when it stopped early, so the samples already taken are
  // kept.
  SetAudioHistory(history);
}

void CClipInfo::ThumbnailChanged() {
  // A replaced thumbnail (the caller set m_thumbnailChanged) rebuilds the XMP.
  if (m_thumbnailChanged) {
    // The lock covers both the rewrite of the XMP and its store, and is released before the clip
    // is marked.
    std::lock_guard<ClipLock> hold(m_xmpLock);
    WritePropertiesToXMP();
    StoreXMPBlob(true);
  }
  MarkModified(true);
  m_thumbnailChanged = false;
}

bool CClipInfo::HasThumbnail() const { return m_thumbnail.width > 0 && m_thumbnail.height > 0; }

void CClipInfo::SetThumbnail(const qd::bitmap::bitmap_t& description) {
  // The caller vouches that planes[0] holds height times rowBytes[0] bytes. A negative stride
  // counts as 0 here and is refused by LoadThumbnail.
  LoadThumbnail(description, static_cast<std::size_t>(description.height) *
                                 static_cast<std::size_t>(std::max(description.rowBytes[0], 0)));
  ThumbnailChanged();
}

void CClipInfo::ClearThumbnail() {
  m_thumbnail.Reset();
  m_thumbnail.bytesPerPixel = 0;
  m_thumbnailPixels.clear();
  m_thumbnailPixels.shrink_to_fit();
  ThumbnailChanged();
}

void CClipInfo::GetThumbnail(qd::bitmap::bitmap_t& description) const {
  description.Reset();
  description.width = m_thumbnail.width;
  description.height = m_thumbnail.height;
  description.rowBytes[0] = m_thumbnail.rowBytes[0];
  description.bytesPerPixel = m_thumbnail.bytesPerPixel;
  description.fourcc = m_thumbnail.fourcc;
  description.displayAspect = m_thumbnail.displayAspect;
  // The pixels are lent: the pointer holds only until the clip's thumbnail is next replaced or
  // cleared, and the borrower must not free or write them.
  description.flags = qd::bitmap::bitmap_t::kNotOwned;
  description.planes[0] =
      m_thumbnailPixels.empty() ? nullptr : const_cast<std::uint8_t*>(m_thumbnailPixels.data());
}

bool CClipInfo::LoadThumbnail(const qd::bitmap::bitmap_t& description, std::size_t availableBytes) {
  const std::int64_t stride = description.rowBytes[0];
  if (stride < 0) return false;
  // Whole rows count, padding included: 90 rows of 640 bytes need 57,600 bytes.
  const std::size_t bytes = static_cast<std::size_t>(description.height) * static_cast<std::size_t>(stride);
  if (bytes > availableBytes || (bytes > 0 && description.planes[0] == nullptr)) return false;
  const auto* from = static_cast<const std::uint8_t*>(description.planes[0]);
  // Copied before anything in the clip changes, so a refused description leaves the old thumbnail,
  // and the source may be pixels lent by GetThumbnail.
  std::vector<std::uint8_t> pixels(from, from + bytes);
  m_thumbnail.Reset();
  m_thumbnail.width = description.width;
  m_thumbnail.height = description.height;
  m_thumbnail.rowBytes[0] = description.rowBytes[0];
  m_thumbnail.bytesPerPixel = description.bytesPerPixel;
  m_thumbnail.fourcc = description.fourcc;
  m_thumbnail.displayAspect = description.displayAspect;
  m_thumbnail.flags = qd::bitmap::bitmap_t::kNotOwned;
  m_thumbnailPixels = std::move(pixels);
  // Taken after the move, so that the description points into the clip's own buffer and not at the
  // caller's pixels.
  m_thumbnail.planes[0] = m_thumbnailPixels.empty() ? nullptr : m_thumbnailPixels.data();
  return true;
}

}  // namespace kelvra::ui
