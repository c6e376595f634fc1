/*
 * Serves media that a plug-in generates, through one plug-in instance and the stream list kept by
 * the Importer base. Create builds the object around its weak-reference block, the constructor
 * links the instance, and Open has the module open it and then fills the base's streams from file
 * index 0. GetStreamCount, GetStream and GetSource read those streams after translating the
 * caller's media type, so they depend on a successful Open. Open and GetMediaPath take the
 * instance lock, which is why the destructor closes the instance last.
 */
#include "SyntheticImporter.h"

#include <string>

#include "AudioImporterStream.h"
#include "FileImporter.h"
#include "Importer/ImporterPool.h"
#include "SyntheticAudioSource.h"
#include "yulcore/Contract.h"
#include "yulcore/Utf16.h"

namespace QV {
namespace {

// Callers name media types with the JQ identifiers while the base's stream list is asked with the
// YW ones. A type that is neither JQ video nor JQ audio passes through unchanged, so a YW
// identifier works as well.
com::GUID LayerMediaType(const com::GUID& type) {
  return type == JQ::kMediaType_Video   ? YW::kMediaType_Video
         : type == JQ::kMediaType_Audio ? YW::kMediaType_Audio
                                        : type;
}

}  // namespace

com::GUID GetSyntheticImporterImplementationID() { return kSyntheticImporterImplementationID; }

void SyntheticImporter::RegisterCreator() {
  RegisterImporterObjectCreator(ImporterObjectKind::Synthetic, &SyntheticImporter::Create);
}

KWB::InterfaceRef<IImporterObject> SyntheticImporter::Create(const ImporterCreationArgs& args) {
  // Checked before the object exists, because the constructor hands the module to the instance
  // link and later methods call it without testing it again.
  if (!args.module)
    yulcore::debug::ThrowInputContractViolation("inModule != NULL", "SyntheticImporter", __LINE__);
  // The block comes before the object since the constructor registers callbacks with it; the
  // object is attached once construction is over.
  KWB::WeakReference holder = KWB::WeakReference::CreateBlock();
  auto* importer = new SyntheticImporter(args, holder);
  holder.Attach(static_cast<IImporterObject*>(importer));  // the creator's reference
  // Adopt takes over the reference counted by Attach instead of adding another, so the caller ends
  // up holding the sole strong one.
  return KWB::InterfaceRef<IImporterObject>::Adopt(static_cast<IImporterObject*>(importer));
}

SyntheticImporter::SyntheticImporter(const ImporterCreationArgs& args, KWB::WeakReference holder)
    : holder_(std::move(holder)),
      module_(args.module),
      fileType_(args.fileType),
      videoFrameRate_(args.interpretation.videoFrameRate),
      audioRate_(args.interpretation.audioRate),
      frameRect_(args.interpretation.frameRect),
      pixelAspectRatio_(args.interpretation.pixelAspectRatio) {
  // Registration precedes the link, which is created with this object's callback instance ID.
  RegisterCallbackInstance(holder_);
  instance_ = PooledInstanceLink::Create(module_, static_cast<std::uint32_t>(fileType_),
                                         GetCallbackInstanceID(), true);
  // The base is given the same link, so instance_ and the base's instance list refer to one
  // plug-in instance.
  AddInstance(KWB::InterfaceRef<ImporterInstanceLink>(instance_.Get()));
}

SyntheticImporter::~SyntheticImporter() {
  // The pool entry goes while the instance is still open, because GetMediaPath locks it to form
  // the key. Closing comes after that.
  ImporterPool::Instance()->Remove(GetMediaPath());
  instance_->Close();
}

// The strong count lives in the weak-reference block, not in the object. The remaining count is
// held in a local so that it can still be returned after the delete.
std::int32_t SyntheticImporter::Release() {
  const std::int32_t left = holder_.ReleaseStrong();
  if (left == 0) delete this;
  return left;
}

// The bases lie at different addresses, so the casts matter. The two implementation IDs yield a
// SyntheticImporter pointer and an Importer pointer, and the caller must cast back to exactly that
// type. An unknown identifier sets the result to null and adds no reference.
std::int32_t SyntheticImporter::QueryInterface(const com::GUID& iid, void** object) {
  if (iid == kSyntheticImporterImplementationID)
    *object = this;
  else if (iid == kIID_IImporterObject || iid == KWB::kIID_KWBUnknown)
    *object = static_cast<IImporterObject*>(this);
  else if (iid == JQ::Deprecated::kIID_IMediaInfo)
    *object = static_cast<JQ::Deprecated::IMediaInfo*>(this);
  else if (iid == KWB::kIID_IWeakReferenceCapable)
    *object = static_cast<KWB::IWeakReferenceCapable*>(this);
  else if (iid == kIID_IDeferredProcessing)
    *object = static_cast<IDeferredProcessing*>(this);
  else if (iid == JQ::Deprecated::kIID_IMediaAnalysis)
    *object = static_cast<JQ::Deprecated::IMediaAnalysis*>(this);
  else if (iid == kImporterImplementationID)
    *object = static_cast<Importer*>(this);
  else {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  AddRef();
  return 0;
}

std::int32_t SyntheticImporter::Open(const std::u16string&, std::uint8_t*, YW::BinaryData& data,
                                     ImporterOptions&, bool) {
  KWB::CriticalSection::Lock lock(instance_->GetLock());
  // The module opens the instance with the settings and the interpretation
  // values; the plug-in gets no open selector.
  const ImporterInstance::ModuleOpenArguments arguments{
      reinterpret_cast<std::intptr_t>(&data), reinterpret_cast<std::intptr_t>(&videoFrameRate_),
      reinterpret_cast<std::intptr_t>(&audioRate_), reinterpret_cast<std::intptr_t>(&frameRect_),
      reinterpret_cast<std::intptr_t>(&pixelAspectRatio_)};
  // The arguments carry the addresses of the settings and of the interpretation members, not
  // copies. Anything the module writes through them is what OpenStreamFile reads afterwards, so
  // this call has to come first.
  const std::int32_t opened = instance_->OpenThroughModule(arguments);
  if (opened < 0) return opened;
  // The caller's path is ignored, so the instance's file name is taken from the path the instance
  // itself reports.
  instance_->SetFileName(instance_->GetFilePath());
  // The dependencies and both flags are required by the call but dropped here: this road opens
  // file index 0 and goes no further.
  JQ::DependencyMap dependencies;
  bool moreFiles = false, multipleSequences = false;
  return OpenStreamFile(data, dependencies, 0, &moreFiles, &multipleSequences);
}

std::int32_t SyntheticImporter::OpenStreamFile(YW::BinaryData& data, JQ::DependencyMap& dependencies,
                                               std::int32_t fileIndex, bool* moreFiles,
                                               bool* multipleSequences) {
  const ImporterInterpretation interpretation{videoFrameRate_, audioRate_, frameRect_, pixelAspectRatio_};
  yulmediatypes::FieldType field = yulmediatypes::kFieldType_Unknown;
  return AddFileStreams(data, dependencies, fileIndex, interpretation,
                        yulmediatypes::kPixelAspectRatio_Unknown, &field, moreFiles, multipleSequences, true,
                        0);
}

std::u16string SyntheticImporter::GetMediaPath() {
  KWB::CriticalSection::Lock lock(instance_->GetLock());
  // File type 1234 gives "1234", and a negative one keeps its minus sign. The characters are plain
  // ASCII, so widening them one by one is a correct conversion.
  const std::string digits = std::to_string(fileType_);
  return std::u16string(digits.begin(), digits.end());
}

YW::BinaryData SyntheticImporter::GetStreamSourceKey() {
  // The length counts UTF-8 bytes, not characters; an empty match name gives an empty key.
  const std::string text = yulcore::ToUTF8(module_->GetMatchName());
  return text.empty() ? YW::BinaryData()
                      : YW::BinaryData(reinterpret_cast<const std::uint8_t*>(text.data()),
                                       static_cast<std::int32_t>(text.size()));
}

std::int32_t SyntheticImporter::GetStreamCount(const yulcore::utility::Guid& mediaType) {
  return Importer::GetStreamCount(LayerMediaType(mediaType.Value()));
}

KWB::InterfaceRef<KWB::KWBUnknown> SyntheticImporter::GetStream(const yulcore::utility::Guid& mediaType,
                                                                std::int32_t index) {
  return KWB::InterfaceRef<KWB::KWBUnknown>(
      Importer::GetStream(LayerMediaType(mediaType.Value()), index).Get());
}

// Video hands out the existing stream and ignores the settings and the rate; audio wraps its
// stream together with both. A type that is neither leaves the source as the caller passed it,
// with the same success code.
std::int32_t SyntheticImporter::GetSource(const yulcore::utility::Guid& mediaType, std::int32_t index,
                                          const YW::BinaryData& settings,
                                          const yulmediatypes::FrameRate& frameRate, const std::u16string&,
                                          KWB::InterfaceRef<KWB::KWBUnknown>& source) {
  const com::GUID type = LayerMediaType(mediaType.Value());
  if (type == YW::kMediaType_Video) {
    // Valid indices run from 0 to one below the base's count, so with no video streams even index
    // 0 is refused.
    if (index < 0 || index >= Importer::GetStreamCount(YW::kMediaType_Video))
      yulcore::debug::ThrowInputContractViolation("inIndex < mVideoStreams.size()", "SyntheticImporter",
                                                  __LINE__);
    source = KWB::InterfaceRef<KWB::KWBUnknown>(Importer::GetStream(YW::kMediaType_Video, index).Get());
  } else if (type == YW::kMediaType_Audio) {
    if (index < 0 || index >= Importer::GetStreamCount(YW::kMediaType_Audio))
      yulcore::debug::ThrowInputContractViolation("inIndex < mAudioStreams.size()", "SyntheticImporter",
                                                  __LINE__);
    if (frameRate <= yulmediatypes::kFrameRate_Zero)
      yulcore::debug::ThrowInputContractViolation("inFrameRate > yulmediatypes::kFrameRate_Zero",
                                                  "SyntheticImporter", __LINE__);
    const KWB::InterfaceRef<AudioImporterStream> stream = GetAudioStream(index);
    const auto made = SyntheticAudioSource::Create(
        KWB::InterfaceRef<KZ::IAudioSource>(static_cast<KZ::IAudioSource*>(stream.Get())), settings,
        frameRate);
    // The audio source has several interface bases, so the cast through YW::ISource picks the one
    // whose unknown is handed out.
    source = KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<YW::ISource*>(made.Get()));
  }
  return ImporterResult::kSuccessNothingDone;
}

std::int32_t SyntheticImporter::GetMediaInfoReference(KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>& self) {
  self = KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>(static_cast<JQ::Deprecated::IMediaInfo*>(this));
  return ImporterResult::kSuccessNothingDone;
}

std::int32_t SyntheticImporter::GuessPixelAspectRatio(const YW::BinaryData&, const JQ::FrameRect& rect,
                                                      yulmediatypes::PixelAspectRatio* ratio, bool* guessed) {
  // The guess rests on the frame rectangle alone; the settings have no part in it.
  return FileImporter::GuessAspectFromRules(rect, ratio, guessed);
}

// Made media says nothing of its fields: the host's own guess stands.
std::int32_t SyntheticImporter::GuessFieldType(const YW::BinaryData&, yulmediatypes::FieldType* fieldType,
                                               bool* absent) {
  *fieldType = yulmediatypes::kFieldType_Unknown;
  *absent = true;
  return 0;
}

// Reports no alpha information, with neutral outputs. Kind 3 is the value
// VideoImporterStream::Initialize gives to alpha types 6 and 7.
std::int32_t SyntheticImporter::GetAlphaInfo(const YW::BinaryData&, yulmediatypes::AlphaChannel* kind,
                                             std::uint32_t* matte, bool* inverted, bool* absent) {
  *kind = static_cast<yulmediatypes::AlphaChannel>(3);
  *matte = 0;
  *inverted = false;
  *absent = true;
  return 0;
}

}  // namespace QV
