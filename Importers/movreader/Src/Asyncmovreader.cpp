/*
 * Forwards the host's frame requests, cancellations, flushes and cache lookups to one of two
 * readers. Each constructor fills one of the two pointers, and the methods test the native reader
 * first, then the server, and answer kNoReader when both are null. Calls into a reader run inside
 * Guarded, which turns an exception into an error code.
 */
#include "Asyncmovreader.h"

#include <utility>

#include "ImporterFrame/CvImportModule.h"

using namespace ImporterFrame;

namespace {

constexpr std::int32_t kNoReader = -1;

// The host calls these through the asynchronous entry: nothing is thrown
// back at it (a reader without its file answers 3).
template <class Call>
std::int32_t Guarded(Call&& call) {
  try {
    return call();
  } catch (...) {
    return kImporterUnsupported;
  }
}

const ImporterSourceVideoRecord* AsRequest(void* request) {
  return static_cast<const ImporterSourceVideoRecord*>(request);
}

}  // namespace

Asyncmovreader::Asyncmovreader(std::shared_ptr<QTNativeReader> native) : native_(std::move(native)) {}

Asyncmovreader::Asyncmovreader(std::shared_ptr<QTServerReader> server) : server_(std::move(server)) {}

// Flush makes its reader call inside Guarded, so a reader's exception does not leave the
// destructor, where it would end the program.
Asyncmovreader::~Asyncmovreader() { Flush(); }

std::int32_t Asyncmovreader::RequestFrame(void* request) {
  if (request == nullptr) return kImporterUnsupported;
  if (native_) return Guarded([&] { return native_->RequestFrame(AsRequest(request)); });
  if (server_) return Guarded([&] { return server_->RequestFrame(AsRequest(request), server_); });
  return kNoReader;
}

std::int32_t Asyncmovreader::CancelFrame(void* request) {
  if (request == nullptr) return kImporterUnsupported;
  // The native reader's reads are short and never withdrawn.
  if (native_) return kImporterDone;
  if (server_) return Guarded([&] { return server_->CancelFrame(AsRequest(request)); });
  return kNoReader;
}

std::int32_t Asyncmovreader::Flush() {
  // The native reader has no withdrawal, so flushing it means waiting until it is idle.
  if (native_) return Guarded([&] { return native_->WaitIdle(); });
  if (server_) return Guarded([&] { return server_->Flush(); });
  return kNoReader;
}

std::int32_t Asyncmovreader::GetFrame(void* record) {
  if (record == nullptr) return kImporterUnsupported;
  if (native_)
    return Guarded([&] { return native_->GetCachedFrame(static_cast<ImporterSourceVideoRecord*>(record)); });
  if (server_) return kImporterUnsupported;
  return kNoReader;
}
