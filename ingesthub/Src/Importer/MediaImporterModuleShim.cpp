/*
 * Lets a media-importer module stand in the classic importer host as one of its own modules, and
 * hands such modules to the classic importer factory. Host queries for names, file types and
 * priority pass through Module(), which throws until SetModule has supplied a module, so binding
 * comes before registration. Creating media information opens the document and then its first
 * stream's clip; OpenAndWait turns each of these asynchronous opens into a blocking call with a
 * time limit.
 */
#include "Importer/MediaImporterModuleShim.h"

#include <memory>

#include "Importer/ImporterFactory.h"
#include "Importer/MediaImporterMediaInfoShim.h"
#include "ManualResetEvent.h"
#include "MediaDocuments.h"
#include "yulcore/Contract.h"
#include "yulcore/Utf16.h"

namespace QV {
namespace {

constexpr std::int32_t kFailed = static_cast<std::int32_t>(0xA00F0001u);
// The clip is opened in the host's all-streams mode.
constexpr std::int32_t kClipOpenModes = 32;

std::atomic<std::uint32_t> nextImporterID{1};
std::atomic<std::uint32_t> nextFileType{0};

// One open of a document or clip: its completion may come on any thread, and
// late (after the wait gave up), so the result and event are owned by the
// open and by its completion together.
struct OpenWait {
  ManualResetEvent done;
  std::atomic<std::int32_t> result{kFailed};
};

template <class Opener>
std::int32_t OpenAndWait(Opener&& open) {
  auto wait = std::make_shared<OpenWait>();
  std::int64_t operation = 0;
  const std::int32_t started = open(
      [wait](std::int32_t result) {
        // The result is stored before the event is set, so a waiter that wakes reads the
        // completion's value and not the initial kFailed.
        wait->result = result;
        wait->done.Set();
      },
      &operation);
  // A negative start code goes straight back, without waiting for a completion that may never
  // come.
  if (started < 0) return started;
  if (!wait->done.Wait(kMediaImporterOpenTimeoutMs)) return kFailed;
  return wait->result.load();
}

}  // namespace

MediaImporterModuleShim::MediaImporterModuleShim() : importerID_(nextImporterID++) {}

KWB::InterfaceRef<MediaImporterModuleShim> MediaImporterModuleShim::Create() {
  // Adopt takes over the reference the object is born with, so the count stays at 1.
  return KWB::InterfaceRef<MediaImporterModuleShim>::Adopt(new MediaImporterModuleShim);
}

bool MediaImporterModuleShim::ClaimsEveryFile(const ingesthub::MediaImporterModule& module) {
  for (const auto& [pattern, description] : module.GetFileTypes())
    if (pattern == "*") return true;
  return false;
}

bool AddMediaImporterModuleToImporterFactory(
    const KWB::InterfaceRef<ingesthub::MediaImporterModule>& module) {
  if (!module || MediaImporterModuleShim::ClaimsEveryFile(*module)) return false;
  const KWB::InterfaceRef<MediaImporterModuleShim> shim = MediaImporterModuleShim::Create();
  shim->SetModule(module);
  ImporterFactory::Instance()->AddImporterModule(KWB::InterfaceRef<IMediaModule>(shim.Get()));
  return true;
}

std::int32_t MediaImporterModuleShim::Release() {
  // The decrement yields the new count in one atomic step, so a single caller sees 0 and deletes.
  // The value is returned from a local because the members are gone by then.
  const std::int32_t left = --references_;
  if (left == 0) delete this;
  return left;
}

std::int32_t MediaImporterModuleShim::QueryInterface(const com::GUID& iid, void** object) {
  if (iid == kIID_IMediaModule || iid == kIID_MediaImporterImplementation || iid == KWB::kIID_KWBUnknown) {
    *object = static_cast<IMediaModule*>(this);
    // The caller gets a reference of its own and has to release it.
    AddRef();
    return 0;
  }
  *object = nullptr;
  return KWB::kResult_NoInterface;
}

ingesthub::MediaImporterModule& MediaImporterModuleShim::Module() {
  if (!module_) throw KWB::NullInterfaceException();
  return *module_;
}

void MediaImporterModuleShim::GetSupportedFileTypes(std::vector<FileDesc>* formats) {
  for (const auto& [pattern, description] : Module().GetFileTypes()) {
    FileDesc format;
    // A count of 5 gives 0xFFFF0005. The count moves on with each call, so asking the same module
    // twice gives its patterns different file types.
    format.fileType = static_cast<std::int32_t>(nextFileType++ | 0xFFFF0000u);
    format.displayName = yulcore::ToUTF16(description);
    format.filter = u"*." + yulcore::ToUTF16(pattern);
    format.flags = 12;
    formats->push_back(std::move(format));
  }
}

std::int32_t MediaImporterModuleShim::CreateMediaInfo(
    KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>* mediaInfo, const std::u16string& path, std::int32_t,
    YW::BinaryData&, ImporterOptions&, const ImporterInterpretation&, bool numberedStills,
    std::uint8_t* outByte, bool, bool) {
  if (numberedStills)
    yulcore::debug::ThrowInputContractViolation("!inAsNumberedStills", "MediaImporterModuleShim", __LINE__);
  const KWB::InterfaceRef<ingesthub::IMediaDocument> document =
      ingesthub::CreateMediaDocumentFromFile(yulcore::ToUTF8(path), ingesthub::ImportMediaMode::Default);
  if (!document) return kFailed;
  // The document has to be open before its stream name is asked for below; the handler is moved in
  // because the open takes it over.
  std::int32_t result = OpenAndWait([&](ingesthub::MediaOpenHandler handler, std::int64_t* operation) {
    return document->Open(std::move(handler), operation);
  });
  if (result < 0) return result;
  const KWB::InterfaceRef<ingesthub::IMediaClip> clip =
      ingesthub::CreateMediaClipFromMediaDocument(document, document->GetStreamName(0));
  if (!clip) return result;
  result = OpenAndWait([&](ingesthub::MediaOpenHandler handler, std::int64_t* operation) {
    return clip->Open(kClipOpenModes, std::move(handler), operation);
  });
  // The outputs are written only after both opens succeed; on a failure mediaInfo and outByte keep
  // what the caller put there.
  if (result < 0) return result;
  *mediaInfo = MediaImporterMediaInfoShim::Create(clip, path);
  if (outByte != nullptr) *outByte = 0;
  return result;
}

}  // namespace QV
