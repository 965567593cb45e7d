#pragma once
// A member of the voice relay reached over a stream instead of UDP: the WebSocket a client falls
// back to when its datagrams do not get through. The relay hands it the same sealed datagrams it
// would send over UDP, from the relay's strand; the connection sends them in order or drops them
// when it falls behind, as the network would.
#include "chat/voicewire/VoiceWire.h"

namespace zindle::server {

class VoicePeer {
 public:
  virtual ~VoicePeer() = default;
  virtual void Deliver(voice::Bytes datagram) = 0;
};

}  // namespace zindle::server
