/*
 * Answers stream-format queries out of one frame reader, which the constructor insists on so that
 * the getters can call it unchecked. The object counts its own references from zero and deletes
 * itself when the last is released.
 */
#include "framesmith/Src/VideoSourceStreamFormat.h"

#include <utility>

#include "Tapewell/Source.h"
#include "framesmith/Inc/NodeParameters.h"

namespace QV {

VideoSourceStreamFormat::VideoSourceStreamFormat(KWB::InterfaceRef<JQ::Deprecated::IVideoSource> source)
    : mSource(std::move(source)) {
  if (!mSource) throw KWB::NullInterfaceException();
}

std::int32_t VideoSourceStreamFormat::Release() {
  const std::int32_t left = --mReferences;
  if (left == 0) delete this;
  return left;
}

std::int32_t VideoSourceStreamFormat::QueryInterface(const com::GUID& iid, void** object) {
  if (iid != KWB::kIID_KWBUnknown && iid != JQ::kIID_IVideoStreamFormat) {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  *object = static_cast<JQ::IVideoStreamFormat*>(this);
  AddRef();
  return 0;
}

std::int32_t VideoSourceStreamFormat::GetSourceKind() {
  const auto source = QueryAs<YW::ISource>(mSource.Get(), YW::kIID_ISource);
  // A reader that yields no ISource answers 0, as does one of a kind other than 1.
  return source && source->GetSourceKind() == 1 ? 1 : 0;
}

}  // namespace QV
