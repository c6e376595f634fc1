#pragma once

#include <string>
#include <string_view>

#include "ImporterSDK.h"

namespace QV {

// Texts that cross to plug-ins as 16-byte CvSDKString handles. A handle
// names one entry of a process-wide table: its id is never reused and its
// check word is random, so a handle that a plug-in hands back after it was
// freed, or one it made up, names nothing.
class SDKString {
 public:
  // Texts are UTF-8; the UTF-16 forms convert.
  static CvSDKString Allocate(std::string_view text);
  static CvSDKString Allocate(std::u16string_view text);
  // False for a handle that names no live text (the out text is left alone).
  static bool Find(const CvSDKString& handle, std::string* text);
  static bool Find(const CvSDKString& handle, std::u16string* text);
  static bool Deallocate(const CvSDKString& handle);
  static bool FindAndDeallocate(const CvSDKString& handle, std::string* text);
  static bool FindAndDeallocate(const CvSDKString& handle, std::u16string* text);

  // Test hook: how many texts are live.
  static std::size_t LiveCount();
};

// The error and warning texts that the plug-in kit's caller receives with
// the current error or warning. One pair per thread: a text set on one
// thread never reaches the caller on another.
class SDKErrors {
 public:
  static void SetSDKErrorString(const std::u16string& text);
  static void SetSDKWarningString(const std::u16string& text);
  static std::u16string GetSDKErrorString();
  static std::u16string GetSDKWarningString();
  // Forgets this thread's texts.
  static void Clear();
};

}  // namespace QV
