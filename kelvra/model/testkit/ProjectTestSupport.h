#pragma once

// Shared by the project cache's tests and benchmark: clips with every part
// the project file stores, a listener that keeps the results, and a wait for
// the cache's worker.

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "KWBFoundation/ThreadedQueueRequest.h"
#include "model/CClipBin.h"
#include "model/ProjectCache.h"
#include "model/ThumbnailBlob.h"
#include "model/testkit/ClipTestSupport.h"
#include "testing/TempFiles.h"
#include "yulcore/Trace.h"
#include "yulcore/Utf16.h"

namespace projecttest {

using cliptest::CClipInfo;
using cliptest::CClipInfoPtr;
using kelvra::ui::CClipBin;
using kelvra::ui::ProjectCache;

// Runs everything queued on the cache's worker so far. `meanwhile`, when
// given, runs about once a millisecond while the worker is busy: a test on the
// manual clock moves its clock there, so that a request sleeping on the
// process clock (a save trying again a file another updater holds) gets its
// time as it would in the program. A worker that has not got through its
// queue within `bound` ends the test program with a message instead of
// hanging it: a request waits for something that never comes.
inline void WaitForWorker(ProjectCache& cache, const std::function<void()>& meanwhile = {},
                          std::chrono::seconds bound = std::chrono::seconds(60)) {
  struct Marker : KWB::ThreadedQueueRequest {
    std::promise<void> done;
    void Execute() override { done.set_value(); }
  };
  auto* marker = new Marker;
  KWB::InterfaceRef<KWB::IThreadedQueueRequest> held(marker);
  std::future<void> done = marker->done.get_future();
  if (cache.GetWorkQueue()->QueueRequest(marker) != 0) return;
  const auto until = std::chrono::steady_clock::now() + bound;
  while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    if (std::chrono::steady_clock::now() > until) {
      yulcore::debug::Log("projecttest", yulcore::debug::kTraceError,
                          "the project cache's worker has not got through its queue in %lld s; one of its "
                          "requests waits for something that never comes (a manual clock that nobody moves?)",
                          static_cast<long long>(bound.count()));
      std::abort();
    }
    if (meanwhile) meanwhile();
  }
}

// The results as the application would hear them.
struct RecordingListener : ProjectCache::ProjectListener {
  std::string name;
  std::vector<std::string>* order = nullptr;
  std::vector<std::vector<tagvault::BinsTblStruct>> bins;
  std::vector<CClipInfoPtr> inserted;
  std::vector<std::pair<std::vector<CClipInfoPtr>, CClipBin*>> enumerated;
  std::vector<CClipInfoPtr> metadataSaved;

  void Heard(const char* what) {
    if (order != nullptr) order->push_back(name + ":" + what);
  }
  void BinsEnumerated(std::vector<tagvault::BinsTblStruct> rows) override {
    Heard("bins");
    bins.push_back(std::move(rows));
  }
  void ClipInserted(CClipInfoPtr clip) override {
    Heard("inserted");
    inserted.push_back(std::move(clip));
  }
  void ClipsEnumerated(std::vector<CClipInfoPtr> clips, CClipBin* bin) override {
    Heard("clips");
    enumerated.emplace_back(std::move(clips), bin);
  }
  void ClipMetadataSaved(CClipInfoPtr clip) override {
    Heard("saved");
    metadataSaved.push_back(std::move(clip));
  }
};

// The application's side of the project file: the failures it shows.
class StoreHost : public cliptest::TestHost {
 public:
  void ReportProjectStoreFailure(const std::u16string& text) override {
    std::lock_guard<std::mutex> hold(lock_);
    failures.push_back(yulcore::ToUTF8(text));
  }
  void BeginMetadataSave() override { ++metadataSaves; }
  std::vector<std::string> Failures() {
    std::lock_guard<std::mutex> hold(lock_);
    return failures;
  }
  std::vector<std::string> failures;
  int metadataSaves = 0;

 private:
  std::mutex lock_;
};

inline constexpr std::int64_t kSecond = CClipInfo::kTicksPerSecond;

// A recorded clip with everything the project file keeps of one: its row,
// an XMP packet of about `xmpBytes` bytes, an audio history, two alerts, one
// comment marker and a 64 x 36 thumbnail. `n` makes its values its own.
inline CClipInfoPtr FullClip(cliptest::TestHost* host, int n, std::size_t xmpBytes = 0) {
  CClipInfoPtr clip = cliptest::MakeClip(host);
  clip->CreateGUID();
  clip->SetShotGUID(clip->GetGUID());
  const std::u16string name = u"Shot " + yulcore::ToUTF16(std::to_string(n));
  clip->SetRootName(u"Shot");
  clip->SetClipName(name);
  clip->SetFileName(name + u".avi");
  clip->SetExtensionFromFileName(u".avi", false);
  clip->SetImportPath(yulcore::ToUTF16(kelvra::testkit::TempPath("media")));
  clip->SetFileFormat(1);
  clip->SetStatus(4, false);
  clip->SetFileCounter(n);
  clip->SetTake(1 + n % 3);
  clip->SetSequence(static_cast<float>(10 * (n + 1)));
  clip->SetDuration(90 * kSecond + n);
  clip->SetFrameDuration(10160640000);
  clip->SetScene(u"Sc\u00e8ne " + yulcore::ToUTF16(std::to_string(n % 7)));
  std::u16string note = u"take note";
  while (note.size() * 2 < xmpBytes) note += u" lorem ipsum dolor sit amet";
  clip->SetNote(note);
  clip->InitializeXMP(nullptr, std::string());
  clip->CommitChanges(false);

  kelvra::ui::ClipAudioHistory history;
  history.Reset(0, 10160640000);
  for (std::size_t i = 64; i < kelvra::ui::ClipAudioHistory::kBytes; ++i)
    history.MutableBytes()[i] = static_cast<std::uint8_t>(i * 7 + n);
  clip->SetAudioHistory(history);
  clip->SetAnalysisPosition(20 * kSecond);

  std::vector<tagvault::DefectsTblStruct> alerts(2);
  alerts[0].type = 3;
  alerts[0].start_TC = kSecond * (1 + n % 5);
  alerts[0].end_TC = alerts[0].start_TC + kSecond;
  alerts[0].intensity = 0.5;
  alerts[1].type = 7;
  alerts[1].start_TC = 10 * kSecond;
  alerts[1].end_TC = 12 * kSecond;
  alerts[1].intensity = 0.25;
  clip->LoadDefectRows(alerts);
  clip->AddUserDefect(30 * kSecond, u"focus soft \u00e9 " + yulcore::ToUTF16(std::to_string(n)));

  std::vector<std::uint8_t> pixels(64 * 4 * 36);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i + n);
  qd::bitmap::bitmap_t thumbnail;
  thumbnail.width = 64;
  thumbnail.height = 36;
  thumbnail.rowBytes[0] = 64 * 4;
  thumbnail.bytesPerPixel = 4;
  thumbnail.fourcc = qd::bitmap::FourCC("BGRA");
  thumbnail.displayAspect = 16.0f / 9.0f;
  thumbnail.planes[0] = pixels.data();
  clip->LoadThumbnail(thumbnail, pixels.size());
  thumbnail.planes[0] = nullptr;
  clip->FillClipsTblStruct();
  return clip;
}

// What the project file keeps of a clip, for comparing a clip with the one
// read back.
struct StoredParts {
  tagvault::ClipsTblStruct row;
  std::string packet;
  std::vector<std::uint8_t> history;
  std::vector<tagvault::DefectsTblStruct> alerts;
  std::vector<tagvault::UserDefectsTblStruct> markers;
  std::vector<std::uint8_t> thumbnail;
};

inline StoredParts PartsOf(CClipInfo& clip, const std::string& packet) {
  StoredParts parts;
  clip.FillClipsTblStruct();
  parts.row = clip.CopyClipsTblStruct();
  parts.packet = packet;
  const kelvra::ui::ClipAudioHistory history = clip.GetAudioHistory();
  parts.history.assign(history.Bytes(), history.Bytes() + kelvra::ui::ClipAudioHistory::kBytes);
  clip.FillDefectRows(parts.alerts);
  clip.FillUserDefectRows(parts.markers);
  qd::bitmap::bitmap_t thumbnail;
  clip.GetThumbnail(thumbnail);
  parts.thumbnail = kelvra::ui::EncodeThumbnailBlob(thumbnail);
  thumbnail.planes[0] = nullptr;
  return parts;
}

}  // namespace projecttest
