// "Corvane File Registration Suite" v1: the files a medium depends on, by
// key, in the dependency registry of the call the id names.
#include "HostCallbackSuites.h"
#include "KWBFoundation/StringUtils.h"
#include "Stackroot/PluginDependencyRegistry.h"
#include "SuiteCall.h"

namespace QV {
namespace {

using namespace suites;

KWB::InterfaceRef<JQ::IPluginDependencyRegistry> FindRegistry(std::int32_t instanceID) {
  return FindInterface<JQ::IPluginDependencyRegistry>(instanceID, JQ::kIID_IPluginDependencyRegistry);
}

std::int32_t RegisterFile(std::int32_t instanceID, const char* key, const char* path) {
  if (instanceID == 0 || key == nullptr || path == nullptr) return kBadArgument;
  return Guarded(kFailed, [&] {
    auto registry = FindRegistry(instanceID);
    if (!registry) return kFailed;
    registry->SetDependency(KWB::MakeString(key), KWB::StringUtils::CodePageMultiByteToUnicode16(path));
    return kNoError;
  });
}

std::int32_t GetRegisteredFile(std::int32_t instanceID, const char* key, char* path, std::int32_t size) {
  if (instanceID == 0 || key == nullptr || path == nullptr || size <= 0) return kBadArgument;
  return Guarded(kFailed, [&] {
    auto registry = FindRegistry(instanceID);
    if (!registry) return kFailed;
    const std::u16string found = registry->GetDependency(KWB::MakeString(key));
    if (found.empty()) return kFailed;
    // The bytes that are copied must fit with their zero: a path of
    // multi-byte characters is longer in bytes than in UTF-16 units.
    const std::string bytes = KWB::StringUtils::Unicode16ToCodePageMultiByte(found);
    if (bytes.size() >= static_cast<std::size_t>(size)) return kFailed;
    bytes.copy(path, bytes.size());
    path[bytes.size()] = '\0';
    return kNoError;
  });
}

std::int32_t UnregisterFile(std::int32_t instanceID, const char* key) {
  if (instanceID == 0 || key == nullptr) return kBadArgument;
  return Guarded(kFailed, [&] {
    auto registry = FindRegistry(instanceID);
    if (!registry) return kFailed;
    registry->DeleteDependency(KWB::MakeString(key));
    return kNoError;
  });
}

}  // namespace

const CvFileRegistrationSuite HostCallbackSuites::kFileRegistration{RegisterFile, GetRegisteredFile,
                                                                    UnregisterFile};

}  // namespace QV
