#pragma once

#include "ImporterSDK.h"

namespace ImporterFrame {

// One of the host's suites for one use, released when done; none when the
// host has none (or no basic suite to ask).
template <class Table>
class HostSuite {
 public:
  HostSuite(const ImporterStdParms* stdParms, const char* name, std::int32_t version)
      : name_(name), version_(version) {
    if (stdParms == nullptr || stdParms->piSuites == nullptr || stdParms->piSuites->utilFuncs == nullptr ||
        stdParms->piSuites->utilFuncs->getSPBasicSuite == nullptr)
      return;
    basic_ = stdParms->piSuites->utilFuncs->getSPBasicSuite();
    const void* suite = nullptr;
    if (basic_ == nullptr || basic_->AcquireSuite == nullptr ||
        basic_->AcquireSuite(name, version, &suite) != 0)
      return;
    suite_ = static_cast<const Table*>(suite);
  }
  ~HostSuite() {
    if (suite_ != nullptr && basic_->ReleaseSuite != nullptr) basic_->ReleaseSuite(name_, version_);
  }
  HostSuite(const HostSuite&) = delete;
  HostSuite& operator=(const HostSuite&) = delete;
  const Table* Get() const { return suite_; }
  const Table* operator->() const { return suite_; }

 private:
  const char* name_;
  std::int32_t version_;
  const CvBasicSuite* basic_ = nullptr;
  const Table* suite_ = nullptr;
};

}  // namespace ImporterFrame
