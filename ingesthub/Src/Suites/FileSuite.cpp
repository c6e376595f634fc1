// "Corvane File Suite" v1 and v2: the open-dialog filter text and the
// extensions of a class of files, as texts of the system code page.
#include <mutex>
#include <string>

#include "HostCallbackSuites.h"
#include "KWBFoundation/StringUtils.h"
#include "SuiteCall.h"

namespace QV {
namespace {

using namespace suites;

// Both statics are built on first use, so they are ready even for a caller that runs during static
// initialisation. Source may be read or changed only with this lock held.
std::mutex& SourceLock() {
  static std::mutex lock;
  return lock;
}
ImportableFileTextSource& Source() {
  static ImportableFileTextSource source;
  return source;
}

// The importable file type a plug-in's file class stands for; 0 for a class
// the suite does not know.
std::int32_t ImportableTypeOfClass(std::int32_t fileClass) {
  switch (fileClass) {
    case kCvFileClass_StillImages:
      return 1;
    case kCvFileClass_Audio:
      return 2;
    case kCvFileClass_Movies:
      return 3;
    case kCvFileClass_AllSupportedMedia:
      return 5;
    default:
      return 0;
  }
}

// The function is copied under the lock and called after its release, so a slow source does not
// hold up others, and one that calls SetImportableFileTextSource does not deadlock. Without a
// source the text is empty.
std::string FilterText(std::int32_t type) {
  std::function<std::u16string(std::int32_t)> filter;
  {
    std::lock_guard hold(SourceLock());
    filter = Source().filter;
  }
  return KWB::StringUtils::Unicode16ToCodePageMultiByte(filter ? filter(type) : std::u16string());
}

std::string ExtensionsText(std::int32_t type) {
  std::function<std::set<std::u16string>(std::int32_t)> extensions;
  {
    std::lock_guard hold(SourceLock());
    extensions = Source().extensions;
  }
  // Every extension is followed by a semicolon, the last one too, in the sorted order of the set:
  // {avi, mov} gives "avi;mov;".
  std::u16string text;
  if (extensions)
    for (const std::u16string& extension : extensions(type)) text += extension + u";";
  return KWB::StringUtils::Unicode16ToCodePageMultiByte(text);
}

// The size is in code page bytes and includes the closing zero, so "avi;mov;" gives 9. An unknown
// class sets *size to 0 and returns kUnknownClass, whereas CopyText answers kBadArgument for it.
template <class Text>
std::int32_t TextSize(std::int32_t fileClass, std::int32_t* size, Text&& text) {
  if (size == nullptr) return kBadArgument;
  return Guarded(kFailed, [&] {
    const std::int32_t type = ImportableTypeOfClass(fileClass);
    if (type == 0) {
      *size = 0;
      return kUnknownClass;
    }
    *size = static_cast<std::int32_t>(text(type).size() + 1);
    return kNoError;
  });
}

// The text is built anew here and may differ from the one TextSize measured if the source was
// replaced in between, so the fit is tested again. A text of 8 bytes needs a size of 9; a size of
// 8 returns kBufferTooSmall and leaves the buffer untouched.
template <class Text>
std::int32_t CopyText(std::int32_t fileClass, std::int32_t size, char* buffer, Text&& text) {
  if (buffer == nullptr || size <= 0) return kBadArgument;
  return Guarded(kFailed, [&] {
    const std::int32_t type = ImportableTypeOfClass(fileClass);
    if (type == 0) return kBadArgument;
    const std::string bytes = text(type);
    if (bytes.size() >= static_cast<std::size_t>(size)) return kBufferTooSmall;
    bytes.copy(buffer, bytes.size());
    buffer[bytes.size()] = '\0';
    return kNoError;
  });
}

std::int32_t GetFilterSize(std::int32_t fileClass, std::int32_t* size) {
  return TextSize(fileClass, size, FilterText);
}
std::int32_t GetFilter(std::int32_t fileClass, std::int32_t size, char* filter) {
  return CopyText(fileClass, size, filter, FilterText);
}
std::int32_t GetExtensionsSize(std::int32_t fileClass, std::int32_t* size) {
  return TextSize(fileClass, size, ExtensionsText);
}
std::int32_t GetExtensions(std::int32_t fileClass, std::int32_t size, char* extensions) {
  return CopyText(fileClass, size, extensions, ExtensionsText);
}

}  // namespace

// A call that has already copied the old function finishes with it; later calls use the new one.
void SetImportableFileTextSource(ImportableFileTextSource source) {
  std::lock_guard hold(SourceLock());
  Source() = std::move(source);
}

const CvFileSuite1 HostCallbackSuites::kFile1{GetFilterSize, GetFilter};
const CvFileSuite2 HostCallbackSuites::kFile2{GetFilterSize, GetFilter, GetExtensionsSize, GetExtensions};

}  // namespace QV
