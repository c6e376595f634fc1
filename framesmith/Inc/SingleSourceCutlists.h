#pragma once

#include <cstdint>

#include "Stackroot/SequenceModel.h"
#include "Tapewell/RenderableCutlist.h"

// Cutlists of one source: one segment showing the source's node under a
// compositor. 0, or a thrown KWB::NullInterfaceException when the input
// lacks what the source needs.
namespace QV {

// The whole source of a clip item, placed so that the item's source start
// falls on time zero.
std::int32_t BuildClipItemCutlist(const JQ::UnknownRef& clipItem, YW::RenderableCutlistRef& out);
// A medium from zero over its duration (for ever for a still).
std::int32_t BuildMediaCutlist(const JQ::UnknownRef& media, YW::RenderableCutlistRef& out);
// The video of an importer's media stream (ingesthub::IMediaStream) from
// zero over the stream's duration, 30 seconds when the importer does not
// know it.
std::int32_t BuildMediaImporterCutlist(const JQ::UnknownRef& importerSource, YW::RenderableCutlistRef& out);
// A preview source's video stream from zero over the source's length.
std::int32_t BuildPreviewSourceCutlist(const JQ::UnknownRef& source, YW::RenderableCutlistRef& out);
// A preview stream from zero over its length.
std::int32_t BuildPreviewCutlist(const JQ::UnknownRef& stream, YW::RenderableCutlistRef& out);

void CreateMediaNode(YW::RenderableNodeRef& out, const JQ::UnknownRef& media);
// The media importer node of an ingesthub::IMediaStream.
void CreateMediaImporterNode(YW::RenderableNodeRef& out, const JQ::UnknownRef& importerSource);

}  // namespace QV
