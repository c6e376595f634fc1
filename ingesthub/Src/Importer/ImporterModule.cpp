/*
 * Turns a file, or a synthetic source, into a media-info object for the host and sorts plug-in
 * selectors into static and instance ones. CreateMediaInfo picks a creator, runs the setup step
 * where it applies and then opens the object, handing Open the same settings data that Setup was
 * given.
 */
#include "Importer/ImporterModule.h"

#include <cstring>

#include "Importer/Importer.h"
#include "Sprigwell/SprigwellSupport.h"

namespace QV {

// Zeroed so that every capability question answers no until the record is filled.
ImporterModule::ImporterModule() { std::memset(&info_, 0, sizeof info_); }

ImporterModule::~ImporterModule() = default;

std::vector<std::u16string> ImporterModule::GetSupportedInstanceStrings() {
  std::vector<std::u16string> strings;
  for (const FileDesc& format : formats_) {
    const std::string digits = std::to_string(format.fileType);
    // Digits and the minus sign are plain ASCII, so widening each character is enough: -3 becomes
    // u"-3".
    strings.emplace_back(digits.begin(), digits.end());
  }
  return strings;
}

std::int32_t ImporterModule::CreateMediaInfo(KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>* mediaInfo,
                                             const std::u16string& path, std::int32_t fileType,
                                             YW::BinaryData& data, ImporterOptions& options,
                                             const ImporterInterpretation& interpretation,
                                             bool numberedStills, std::uint8_t* outByte, bool noSetup,
                                             bool alwaysReadFile) {
  *mediaInfo = {};
  const bool file = !NoFile() || alwaysReadFile;
  const ImporterObjectCreator creator =
      GetImporterObjectCreator(file ? ImporterObjectKind::File : ImporterObjectKind::Synthetic);
  if (!creator) return ImporterResult::kUnsupported;
  KWB::InterfaceRef<IImporterObject> object = creator(ImporterCreationArgs{
      KWB::InterfaceRef<ImporterModule>(this), fileType, interpretation, numberedStills});
  if (!object) return ImporterResult::kUnsupported;

  if (HasSetup() && data.Size() == 0 && !noSetup) {
    KWB::InterfaceRef<KWB::KWBUnknown> sequence;
    std::int64_t time = 0;
    GetActiveSequenceAndTime(&sequence, &time);
    // The object must know its file before Setup, because Open comes only later.
    if (file) object->SetMediaPath(path);
    const std::int32_t setup = object->Setup(data, options, 0, sequence, time, path);
    // Cancelling is a success code, yet it ends the creation too: the caller gets that code and an
    // empty `mediaInfo`.
    if (setup < 0 || setup == ImporterResult::kSuccessCancelled) return setup;
  }

  const std::int32_t opened = object->Open(path, outByte, data, options, noSetup);
  if (opened >= 0) {
    void* found = nullptr;
    // The queried reference is adopted, not counted again. If the object lacks the interface, the
    // open's result is still returned and `mediaInfo` stays empty.
    if (object->QueryInterface(JQ::Deprecated::kIID_IMediaInfo, &found) == 0 && found != nullptr)
      *mediaInfo = KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>::Adopt(
          static_cast<JQ::Deprecated::IMediaInfo*>(found));
  }
  return opened;
}

bool ImporterModule::SelectorIsStatic(std::int32_t selector) {
  switch (selector) {
    case 0:
    case 1:
    case 14:
    case 28:
    case 36:
    case 38:
    case 41:
    case 50:
    case 54:
    case 57:
      return true;
    default:
      return false;
  }
}

}  // namespace QV
