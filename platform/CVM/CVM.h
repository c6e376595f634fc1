#pragma once

#include <cstdint>
#include <string>

// The host application as the media layer and its plug-ins see it: which
// kind of application it is, whether it runs without a user interface, its
// name and version, and the features it enables. The program sets it once
// at start; tests set what they need.
namespace CVM {

// Kinds of host application.
inline constexpr std::int32_t kApplicationTypeUnknown = 0;
// The editing product, which lists its own project formats.
inline constexpr std::int32_t kApplicationTypeEditor = 5;
// This program.
inline constexpr std::int32_t kApplicationTypeKelvra = 9;

// Name and version are UTF-8.
void Initialize(std::int32_t applicationType, const std::string& name, const std::string& version,
                bool headless);

// Before Initialize: type 0, not headless, empty name and version.
std::int32_t GetApplicationType();
bool GetIsHeadless();
std::string GetApplicationName();
std::string GetApplicationVersion();

namespace Feature {
// Files that hold several sequences; off unless a host turns it on.
bool MultipleSequences();
void SetMultipleSequences(bool enabled);
}  // namespace Feature

}  // namespace CVM
