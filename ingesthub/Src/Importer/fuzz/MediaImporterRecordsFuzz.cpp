// What a media-importer plug-in answers while a stream opens and its sources
// serve frames and sound: the stream record (its source count and timing,
// audio and picture blocks), each source's description text and record, and
// the frame and audio id records. The logging media importer answers with the
// input's bytes. Input: the stream record (188 bytes), the source record
// (258), the frame id answer (45), the audio id answer (37), then for each
// source one length byte and that many bytes of its name. The host must
// never crash or read past a record, must refuse a source count it does not
// believe, and must list exactly the sources an accepted open named.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Hookwell/PluginImpl.h"
#include "Importer/MediaSDKStream.h"
#include "LoggingMediaImporter.h"
#include "Sprigwell/SDKString.h"
#include "Tapewell/Source.h"
#include "testing/FuzzCheck.h"

namespace {

struct Harness {
  Harness() {
    plugin = QV::PluginImpl::Create(std::string(KELVRA_HARNESS_DIR) + "/LoggingMediaImporter.cvm");
    reset = reinterpret_cast<HarnessMIResetFunc>(plugin->GetEntryPoint(u"HarnessMIReset"));
    queuePatch = reinterpret_cast<HarnessMIQueuePatchFunc>(plugin->GetEntryPoint(u"HarnessMIQueuePatch"));
    setCompletion =
        reinterpret_cast<HarnessMISetCompletionFunc>(plugin->GetEntryPoint(u"HarnessMISetCompletion"));
    setAudioChannels =
        reinterpret_cast<HarnessMISetAudioChannelsFunc>(plugin->GetEntryPoint(u"HarnessMISetAudioChannels"));
    KELVRA_FUZZ_CHECK(reset && queuePatch && setCompletion && setAudioChannels);
    module = ingesthub::MediaImporterModule::Create();
    module->SetPlugin(KWB::InterfaceRef<KWB::KWBUnknown>(plugin.Get()));
  }
  KWB::InterfaceRef<QV::IPlugin> plugin;
  KWB::InterfaceRef<ingesthub::MediaImporterModule> module;
  HarnessMIResetFunc reset = nullptr;
  HarnessMIQueuePatchFunc queuePatch = nullptr;
  HarnessMISetCompletionFunc setCompletion = nullptr;
  HarnessMISetAudioChannelsFunc setAudioChannels = nullptr;
};

class Clip final : public ingesthub::IMediaStreamClip {
 public:
  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override {
    const std::int32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }
  std::int32_t QueryInterface(const com::GUID&, void** object) override {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  MediaImporterClipRecord GetClipRecord() override { return {}; }
  void OnStreamOpened(ingesthub::MediaSDKStream*, std::int32_t result) override {
    ++opened;
    code = result;
  }
  int opened = 0;
  std::int32_t code = 1;

 private:
  std::int32_t references_ = 0;
};

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  void Take(void* out, std::size_t bytes) {
    std::memset(out, 0, bytes);
    const std::size_t n = std::min(bytes, size - at);
    std::memcpy(out, data + at, n);
    at += n;
  }
  std::uint8_t Byte() { return at < size ? data[at++] : 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Harness harness;
  harness.reset();
  harness.setAudioChannels(0);  // the sources' channel counts are the input's: the harness writes no samples
  Reader in{data, size};
  MediaImporterStreamRecord stream{};
  in.Take(&stream, sizeof stream);
  // Source counts the host believes stay small enough to walk quickly.
  if (stream.sourceCount > 8 && stream.sourceCount <= 1024) stream.sourceCount %= 9;
  MediaImporterSourceRecord source{};
  in.Take(&source, sizeof source);
  std::uint8_t frameAnswer[45];
  in.Take(frameAnswer, sizeof frameAnswer);
  std::uint8_t audioAnswer[kMediaImporterIDTextSize];
  in.Take(audioAnswer, sizeof audioAnswer);

  const bool believed = stream.sourceCount >= 0 && stream.sourceCount <= 1024;
  std::vector<std::string> names;
  for (std::int32_t i = 0; believed && i < stream.sourceCount; ++i) {
    std::string name(in.Byte() % 24, '\0');
    in.Take(name.data(), name.size());
    names.push_back(name);
  }
  harness.setCompletion(kMediaImporterSelector_OpenStream, kHarnessMIComplete_Inline, 0, 0, &stream,
                        sizeof stream);
  harness.setCompletion(kMediaImporterSelector_OpenSource, kHarnessMIComplete_Inline, 0, 0, &source,
                        sizeof source);
  for (int i = 0; i < 4; ++i) {
    harness.queuePatch(kMediaImporterSelector_GetFrameID, 2, 0, frameAnswer, sizeof frameAnswer);
    harness.queuePatch(kMediaImporterSelector_GetAudioBlockID, 2, 0, audioAnswer, sizeof audioAnswer);
  }
  harness.setCompletion(kMediaImporterSelector_RequestFrame, kHarnessMIComplete_Inline, 0, 0, nullptr, 0);
  harness.setCompletion(kMediaImporterSelector_RequestAudio, kHarnessMIComplete_Inline, 0, 0, nullptr, 0);

  for (const com::GUID& type : {YW::kMediaType_Audio, YW::kMediaType_Video}) {
    for (const std::string& name : names) {
      const CvSDKString handle = QV::SDKString::Allocate(name);
      harness.queuePatch(kMediaImporterSelector_GetSourceDescription, 2, 4, &handle, sizeof handle);
    }
    ingesthub::MediaSDKStream sdkStream;
    sdkStream.Init("fuzz", type, harness.module);
    KWB::InterfaceRef<Clip> clip(new Clip);
    const std::int32_t started =
        sdkStream.OpenForClip(2, KWB::InterfaceRef<ingesthub::IMediaStreamClip>(clip.Get()));
    KELVRA_FUZZ_CHECK(started == 0);
    KELVRA_FUZZ_CHECK(clip->opened == 1);
    const auto info = sdkStream.GetSourceInfo();
    if (!believed) KELVRA_FUZZ_CHECK(clip->code < 0 && !info.valid);
    if (clip->code < 0) continue;
    KELVRA_FUZZ_CHECK(info.valid && info.count == names.size());
    std::vector<ingesthub::MediaSDKSource*> sources = sdkStream.Sources();
    for (std::size_t i = 0; i < sources.size(); ++i) KELVRA_FUZZ_CHECK(sources[i]->GetName() == names[i]);
    for (ingesthub::MediaSDKSource* sdkSource : sources) {
      std::int64_t id = 0;
      yulcore::utility::Guid content;
      if (type == YW::kMediaType_Video) {
        sdkSource->GetFrameID({static_cast<std::int64_t>(stream.timing.duration), 25}, {16, 8}, {1, 1},
                              &content);
        sdkSource->ReadFrame(
            {1, 25}, {16, 8}, {1, 1}, [](auto&&...) {}, {}, &id);
      } else {
        sdkSource->GetAudioID(static_cast<std::int64_t>(stream.timing.frameCount), 16, &content);
        sdkSource->ReadAudio(
            0, 16, [](auto&&...) {}, {}, &id);
      }
    }
  }
  return 0;
}
