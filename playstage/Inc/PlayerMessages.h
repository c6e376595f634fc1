#pragma once

#include <cstdint>

#include "IPlayer.h"
#include "KWBFoundation/InterfaceRef.h"
#include "KWBMessaging/Message.h"
#include "yulcore/Guid.h"

namespace QV {

// What a video player posts to its own station (delivered on the UI thread).
// Each message names the player it comes from.
struct PlayerMessage {
  yulcore::utility::Guid playerId;
};

class PlayerIsPrerollingMessage : public KWB::MessageImpl<PlayerIsPrerollingMessage>, public PlayerMessage {};
class PlayerIsPlayingMessage : public KWB::MessageImpl<PlayerIsPlayingMessage>, public PlayerMessage {};
class PlayerIsRecordingMessage : public KWB::MessageImpl<PlayerIsRecordingMessage>, public PlayerMessage {};
class PlayerIsScrubbingMessage : public KWB::MessageImpl<PlayerIsScrubbingMessage>, public PlayerMessage {};
class PlayerStoppedScrubbingMessage : public KWB::MessageImpl<PlayerStoppedScrubbingMessage>,
                                      public PlayerMessage {};
class PlayerIsStoppedMessage : public KWB::MessageImpl<PlayerIsStoppedMessage>, public PlayerMessage {
 public:
  bool wasScrubbing = false;
};
class PlayerPositionChangedMessage : public KWB::MessageImpl<PlayerPositionChangedMessage>,
                                     public PlayerMessage {
 public:
  std::int64_t requestedTime = 0;
  std::int32_t kind = 5;
  std::int64_t displayedTime = 0;
};
class PlayerActivationChangedMessage : public KWB::MessageImpl<PlayerActivationChangedMessage>,
                                       public PlayerMessage {
 public:
  bool activated = false;
};
// The position message while the player's secondary-position mode is on.
class PlayerSecondaryPositionChangedMessage : public KWB::MessageImpl<PlayerSecondaryPositionChangedMessage>,
                                              public PlayerMessage {
 public:
  std::int64_t requestedTime = 0;
  std::int32_t kind = 5;
  std::int64_t displayedTime = 0;
};
// Posted right after a position message sent while positions wait for
// acknowledgement.
class PlayerPositionCompleteMessage : public KWB::MessageImpl<PlayerPositionCompleteMessage> {};
class PlayerPrefsChangedMessage : public KWB::MessageImpl<PlayerPrefsChangedMessage>, public PlayerMessage {};
class PlayerOutputQualityChangedMessage : public KWB::MessageImpl<PlayerOutputQualityChangedMessage>,
                                          public PlayerMessage {
 public:
  std::int32_t quality = 0;
};
class PlayerFractionalResolutionChangedMessage
    : public KWB::MessageImpl<PlayerFractionalResolutionChangedMessage>,
      public PlayerMessage {
 public:
  std::int32_t resolution = 0;
};
class PlayerDisplayChangedMessage : public KWB::MessageImpl<PlayerDisplayChangedMessage>,
                                    public PlayerMessage {
 public:
  void* oldWindow = nullptr;
  void* newWindow = nullptr;
};
class PlayerCannotRecordMessage : public KWB::MessageImpl<PlayerCannotRecordMessage>, public PlayerMessage {};

// The plug-in dropped frames (posted while the host asked for reports).
class PlayerDroppedFrameMessage : public KWB::MessageImpl<PlayerDroppedFrameMessage>, public PlayerMessage {
 public:
  std::int32_t count = 0;
};

// Posted to the player error station: every player stops.
class PlayerEmergencyStopMessage : public KWB::MessageImpl<PlayerEmergencyStopMessage> {};

// Posted to the player start station ("QV.Player.PlayerStartStation") just
// before a player is asked to start, scrub or step; carries that player.
class PlayerStartMessage : public KWB::MessageImpl<PlayerStartMessage> {
 public:
  KWB::InterfaceRef<IPlayer> player;
};

}  // namespace QV
