/*
 * Passes fixed choices to DVAVIWriter: pictures in "00db" chunks, with "CDVC" as the requested
 * handler for Canopus and "dvsd" otherwise.
 */
#include "mediafiles/writers/DVAVIType2Writer.h"

namespace qd::mediaio {

DVAVIType2Writer::DVAVIType2Writer(const std::u16string& initialFileName, std::uint32_t queuedFrames,
                                   bool removePulldown, bool canopus, bool audioOff)
    : DVAVIWriter(initialFileName, queuedFrames, removePulldown, "00db", canopus ? "CDVC" : "dvsd",
                  audioOff) {}

}  // namespace qd::mediaio
