#pragma once

#include <string>

namespace Movlink32Client::detail {

// Puts the source movie's XMP packet (its user data's 'XMP_' atom) into the
// copy's user data: ffmpeg's muxer writes none. The copy's movie atom must
// be the file's last atom, as ffmpeg writes it; a copy that is otherwise,
// or a source without a packet, is left as it is. False when the copy could
// not be written.
bool CarryXmpPacket(const std::string& source, const std::string& copy);

}  // namespace Movlink32Client::detail
