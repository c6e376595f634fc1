#pragma once

#include "KWBMessaging/Message.h"

// What a medium posts to its station. Each carries only its message id.
namespace JQ::Deprecated {

// The medium's streams or state changed (opened, refreshed, no longer pending).
class MediaInfoChangedMessage : public KWB::MessageImpl<MediaInfoChangedMessage> {};
// The medium's file is gone from the disk.
class MediaInfoDeletedMessage : public KWB::MessageImpl<MediaInfoDeletedMessage> {};
// The medium's metadata (XMP) changed.
class MediaMetaDataChangedMessage : public KWB::MessageImpl<MediaMetaDataChangedMessage> {};
// The medium's logging information (timecodes, tape names, comment) changed.
class MediaMetaDataLoggingInfoChangedMessage
    : public KWB::MessageImpl<MediaMetaDataLoggingInfoChangedMessage> {};

}  // namespace JQ::Deprecated
