// A media file's information read through the importer host, for the files
// the media bin cannot open itself: the importer object of the file, its
// first video stream's length, rate, picture size, pixel aspect and field
// order.
#include "Importer/ImporterFactory.h"
#include "IngesthubInitialize.h"
#include "Source/UI/AppImportSupport.h"
#include "Stackroot/MediaInfo.h"
#include "Stackroot/MediaTypes.h"
#include "Stackroot/VideoSource.h"
#include "Tapewell/BinaryData.h"
#include "Tapewell/Source.h"
#include "com/Result.h"

namespace kelvra::ui::importsupport {

namespace {

// Opens a media file through the importer factory and copies the properties of its first video
// stream into a MediaInfo. The path leads from factory to media object to source, and that source
// is then asked for two interfaces: one for picture properties, one for the duration. Every step
// must succeed, and the caller's structure is written only at the end, so a failure leaves it as
// it was.
constexpr std::int32_t kFail = com::E_FAIL;

// Adopt takes over the reference that a successful QueryInterface has already added, so no further
// AddRef may be made. A null object, a refused interface or a null result all give an empty
// reference.
template <class Interface>
KWB::InterfaceRef<Interface> Query(const KWB::InterfaceRef<KWB::KWBUnknown>& object, const com::GUID& iid) {
  void* face = nullptr;
  if (!object || object->QueryInterface(iid, &face) != 0 || face == nullptr) return {};
  return KWB::InterfaceRef<Interface>::Adopt(static_cast<Interface*>(face));
}

}  // namespace

std::int32_t ReadMediaInfoThroughImporters(const std::u16string& path, qd::ctrl::MediaInfo* info) {
  // Importers can be used only while the ingest hub is started, hence the test of its start count
  // before the factory is asked for.
  if (info == nullptr || path.empty() || ingesthub::StartCount() == 0) return kFail;
  try {
    KWB::InterfaceRef<QV::ImporterFactory> factory = QV::ImporterFactory::Instance();
    if (!factory) return kFail;
    yulmediatypes::FrameRate videoRate = yulmediatypes::kFrameRate_Zero,
                             audioRate = yulmediatypes::kFrameRate_Zero;
    YW::Rect rect{};
    yulmediatypes::PixelAspectRatio pixelAspect{};
    // Zero rates, an empty rectangle and a zeroed aspect: no particular interpretation is asked of
    // the importer.
    const QV::ImporterInterpretation any{videoRate, audioRate, rect, pixelAspect};
    KWB::InterfaceRef<JQ::Deprecated::IMediaInfo> media;
    YW::BinaryData data;
    QV::ImporterOptions options;
    std::uint8_t outByte = 0;
    if (factory->CreateMediaInfo(path, any, false, &outByte, &media, data, options, false) != 0 || !media)
      return kFail;
    const yulcore::utility::Guid video(YW::kMediaType_Video);
    // Sound-only files end here, because everything below is read from a video stream.
    if (media->GetStreamCount(video) < 1) return kFail;
    KWB::InterfaceRef<KWB::KWBUnknown> source;
    if (media->GetSource(video, 0, {}, yulmediatypes::kFrameRate_Zero, u"", source) < 0 || !source)
      return kFail;
    const auto pictures = Query<JQ::Deprecated::IVideoSource>(source, JQ::Deprecated::kIID_IVideoSource);
    const auto stream = Query<YW::ISource>(source, YW::kIID_ISource);
    if (!pictures || !stream) return kFail;
    qd::ctrl::MediaInfo read{};
    read.duration = stream->GetDuration();
    read.frameDuration = pictures->GetFrameRate().GetTicksPerFrame();
    const JQ::FrameRect bounds = pictures->GetFrameBounds();
    read.width = static_cast<std::uint32_t>(bounds.right - bounds.left);
    read.height = static_cast<std::uint32_t>(bounds.bottom - bounds.top);
    const yulmediatypes::PixelAspectRatio aspect = pictures->GetPixelAspectRatio();
    // An aspect with a zero or negative part is ignored and the fields keep their initial values;
    // a negative part would otherwise turn into a huge unsigned number.
    if (aspect.numerator > 0 && aspect.denominator > 0) {
      read.pixelAspectNumerator = static_cast<std::uint32_t>(aspect.numerator);
      read.pixelAspectDenominator = static_cast<std::uint32_t>(aspect.denominator);
    }
    read.fieldType = static_cast<std::int32_t>(pictures->GetFieldType());
    // A stream without a positive length counts as unreadable, even though its other properties
    // were found.
    if (read.duration <= 0) return kFail;
    *info = read;
    return 0;
  } catch (const std::exception&) {
    // An importer that throws reads nothing.
    return kFail;
  }
}

}  // namespace kelvra::ui::importsupport
