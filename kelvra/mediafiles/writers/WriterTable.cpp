/*
 * Turns a clip format code into a freshly allocated writer. One constant table pairs each code
 * with the input its writer takes and a small factory function; lookup walks that table, and
 * creation calls the factory only when the source delivers that input. Nothing here keeps the
 * returned pointer, so deleting the writer falls to the caller.
 */
#include "mediafiles/writers/WriterTable.h"

#include "mediafiles/writers/DVAVIType1Writer.h"
#include "mediafiles/writers/DVAVIType2Writer.h"
#include "mediafiles/writers/DVQTWriter.h"
#include "mediafiles/writers/MPEG2TSWriter.h"

namespace qd::mediaio {

namespace {

// Of the settings only the pre-roll count reaches this writer; pulldown, sound and flips have no
// effect on type 1.
Writer* NewAVIType1(const WriterSettings& s) { return new DVAVIType1Writer(u"", s.queuedFrames); }

Writer* NewAVIType2(const WriterSettings& s) {
  return new DVAVIType2Writer(u"", s.queuedFrames, s.removePulldown, false, s.audioOff);
}

Writer* NewQuickTime(const WriterSettings& s) {
  return new DVQTWriter(u"", s.queuedFrames, false, s.flipHorizontal, s.flipVertical, s.removePulldown,
                        s.audioOff);
}

// Differs from the plain QuickTime factory only in the third argument.
Writer* NewQuickTimeAvid(const WriterSettings& s) {
  return new DVQTWriter(u"", s.queuedFrames, true, s.flipHorizontal, s.flipVertical, s.removePulldown,
                        s.audioOff);
}

Writer* NewTransportStream(const WriterSettings& s) { return new MPEG2TSWriter(u"", s.queuedFrames); }

// Codes must stay unique: the search stops at the first match, so a second entry with the same
// code would never be reached.
constexpr WriterEntry kWriters[] = {
    {kFormatAVIType1, "DV in AVI type 1", WriterInput::kDVFrames, &NewAVIType1},
    {kFormatAVIType2, "DV in AVI type 2", WriterInput::kDVFrames, &NewAVIType2},
    {kFormatQuickTime, "DV in QuickTime", WriterInput::kDVFrames, &NewQuickTime},
    {kFormatQuickTimeAvid, "DV in QuickTime for Avid", WriterInput::kDVFrames, &NewQuickTimeAvid},
    {kFormatTransportStream, "HDV transport stream", WriterInput::kTransportPackets, &NewTransportStream},
};

}  // namespace

std::span<const WriterEntry> WriterTable() { return kWriters; }

const WriterEntry* FindWriter(std::int32_t format) {
  for (const WriterEntry& entry : kWriters)
    if (entry.format == format) return &entry;
  return nullptr;
}

Writer* CreateWriter(std::int32_t format, WriterInput input, const WriterSettings& settings) {
  const WriterEntry* entry = FindWriter(format);
  // Format 200 asked for with kDVFrames finds its entry but still gives null, because that entry
  // takes kTransportPackets.
  return entry != nullptr && entry->input == input ? entry->create(settings) : nullptr;
}

}  // namespace qd::mediaio
