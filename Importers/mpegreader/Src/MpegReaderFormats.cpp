/*
 * Answers an importer host's fixed questions: what the module can do, which two file types it
 * reads, and which sub-types each has. Init and Shutdown take and release the module state that
 * the decoder callbacks use. GetIndFormat is called with a rising index until it reports no more
 * entries, and the file type codes it gives out are the ones GetSubTypeNames accepts. Display
 * names come from the default text inside localisation keys.
 */
#include "MpegReaderFormats.h"

#include <algorithm>
#include <cstring>

#include "CVM/CVM.h"
#include "DecoderBinding.h"
#include "ImporterFrame/CvImportModule.h"

using ImporterFrame::kImporterDone;
using ImporterFrame::kImporterNoMoreEntries;

namespace MpegReaderFormats {

namespace {

constexpr std::uint32_t kMpeg = 0x4D504547;  // 'MPEG'
constexpr std::uint32_t kMxf = 0x4D584620;   // 'MXF '

// Text that is too long is cut, and the field always ends in a zero. The capacity must be at least
// 1, because capacity - 1 would wrap round at zero.
void CopyText(char* field, std::size_t capacity, const std::string& text) {
  const std::size_t length = std::min(text.size(), capacity - 1);
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

}  // namespace

// Takes what follows the first '=', so "$$$/Corebay/Importers/mpegreader/ShortName=MPEG" gives
// "MPEG". A key without '=' comes back whole.
std::string Localized(const char* key) {
  const char* text = std::strchr(key, '=');
  return text != nullptr ? std::string(text + 1) : std::string(key);
}

// The host type decides which extensions are added and also their order. A type not tested for
// here gets "mpeg" followed by the common ones.
std::string BuildMpegExtensionList(std::int32_t type) {
  std::string list;
  const auto add = [&list](const char* e) {
    list += e;
    // The zero is added by hand because += with a C string stops before its terminator.
    list += '\0';
  };
  add("mpeg");
  if (type == 7) {
    add("vob");
  } else if (type == 3 || type == 4 || type == 6 || type == 8) {
    add("vob");
    add("mod");
    add("ac3");
  } else if (type == 5) {
    add("ac3");
    add("vob");
  }
  for (const char* e : {"mpe", "mpg", "m2v", "mpa", "mp2", "m2a", "mpv", "m2p", "m2t", "m2ts", "mts", "m1v",
                        "mp4", "m4v", "mov"})
    add(e);
  if (type != 4) add("m4a");
  for (const char* e : {"aac", "3gp", "avc", "264"}) add(e);
  if (type == 4) add("tod");
  add("f4v");
  // With the last extension's own zero, this makes the two zeros in a row that mark the end of the
  // list.
  list += '\0';
  return list;
}

// The recycler is taken even when no info record is passed, so Shutdown has the same work to do in
// both cases.
std::int32_t Init(ImporterStdParms*, std::intptr_t param1, std::intptr_t) {
  auto* info = reinterpret_cast<ImporterInfoRecord*>(param1);
  if (info != nullptr) {
    info->canResize = 1;
    info->canDoSubsize = 0;
    info->keepLoaded = 0;
    info->priority = 1;
    info->canAsync = 1;
    info->canTrim = 0;
    info->canCopy = 1;
  }
  mpegreader::TakeMemoryRecycler();
  return kImportResult_InitCacheable;
}

std::int32_t Shutdown(ImporterStdParms*, std::intptr_t, std::intptr_t) {
  mpegreader::ReleaseModuleState();
  return kImporterDone;
}

std::int32_t GetIndFormat(ImporterStdParms*, std::intptr_t param1, std::intptr_t param2) {
  auto* format = reinterpret_cast<ImporterIndFormatRecord*>(param2);
  const auto index = static_cast<std::int32_t>(param1);
  // Index 0 is MPEG and 1 is MXF; anything else ends the host's enumeration, as does a missing
  // record.
  if (format == nullptr || (index != 0 && index != 1)) return kImporterNoMoreEntries;
  std::string extensions;
  if (index == 0) {
    format->filetype = kMpeg;
    CopyText(format->formatName, sizeof format->formatName,
             Localized("$$$/Corebay/Importers/mpegreader/Name=MPEG Movie"));
    CopyText(format->formatShortName, sizeof format->formatShortName,
             Localized("$$$/Corebay/Importers/mpegreader/ShortName=MPEG"));
    extensions = BuildMpegExtensionList(CVM::GetApplicationType());
  } else {
    format->filetype = kMxf;
    CopyText(format->formatName, sizeof format->formatName,
             Localized("$$$/Corebay/Importers/mpegreader/XDCAMName=XDCAM-HD 422 Movie"));
    CopyText(format->formatShortName, sizeof format->formatShortName,
             Localized("$$$/Corebay/Importers/mpegreader/XDCAMShortName=XDCAM-HD 422"));
    // The length is given because a string built from the pointer alone would stop at the first
    // zero. The five bytes are "mxf", its zero and the literal's own zero, which ends the list.
    extensions = std::string("mxf\0", 5);
  }
  format->flags = 0xE008;
  // The list holds zeros inside it, so it is copied by length and not as a C string. The copy is
  // bounded by the field, and bytes after the list are left as they were.
  std::memcpy(format->platformExtension, extensions.data(),
              std::min(extensions.size(), sizeof format->platformExtension));
  return kImporterDone;
}

// Hands back an array of entries through param2, which is the address of the caller's pointer. The
// result is the same whether or not an array was made, so the caller can tell only from that
// pointer.
std::int32_t GetSubTypeNames(ImporterStdParms* stdParms, std::intptr_t param1, std::intptr_t param2) {
  struct Entry {
    std::uint32_t code;
    const char* key;
  };
  static const Entry mpeg[] = {
      {0x4D504547, "$$$/Corebay/Importers/mpegreader/MPEG2Subtype=MPEG 2"},
      {0x41564348, "$$$/Corebay/Importers/mpegreader/AVCHDSubtype=AVC HD"},
      {0x4D504731, "$$$/Corebay/Importers/mpegreader/MPEG1Subtype=MPEG 1"},
      {0x4D504734, "$$$/Corebay/Importers/mpegreader/MPEG4Subtype=MPEG 4"},
  };
  static const Entry mxf[] = {{0x58343232, "$$$/Corebay/Importers/mpegreader/XDCAMSubtype=XDCAM-HD 422"}};
  const auto type = static_cast<std::uint32_t>(param1);
  const Entry* entries = type == kMpeg ? mpeg : type == kMxf ? mxf : nullptr;
  // Must match the tables above. An unknown type also gets 1 here, but its null `entries` returns
  // before the count is used.
  const std::size_t count = type == kMpeg ? 4 : 1;
  if (entries == nullptr || param2 == 0 || stdParms == nullptr || stdParms->piSuites == nullptr ||
      stdParms->piSuites->memFuncs == nullptr || stdParms->piSuites->memFuncs->newPtr == nullptr)
    return kImporterDone;
  // The block comes from the host's own allocator and is not freed here, as the host goes on using
  // it after the call.
  char* block =
      stdParms->piSuites->memFuncs->newPtr(static_cast<std::int32_t>(count * sizeof(ImporterSubTypeEntry)));
  // No block from the host: nothing is written.
  if (block == nullptr) return kImporterDone;
  for (std::size_t i = 0; i < count; ++i) {
    // Starts as all zeros, so the name is terminated without a further step; the loop below leaves
    // at least the last unit untouched.
    ImporterSubTypeEntry entry{};
    entry.subcode = entries[i].code;
    const std::string name = Localized(entries[i].key);
    // Each byte becomes one UTF-16 unit, which is right because the names in both tables are plain
    // ASCII.
    for (std::size_t k = 0; k < name.size() && k < CV_SUBTYPE_NAME_UNITS - 1; ++k)
      entry.name[k] = static_cast<char16_t>(name[k]);
    std::memcpy(block + i * sizeof entry, &entry, sizeof entry);
  }
  // Copies the pointer itself, not the entries, into the caller's variable.
  std::memcpy(reinterpret_cast<void*>(param2), &block, sizeof block);
  return kImporterDone;
}

}  // namespace MpegReaderFormats
