#pragma once
// The voice relay as a service of zindle-server ("--only voice" runs it alone): a UDP port of its
// own beside the HTTP listener, checking voice tokens with the server's ticket secret.
#include <memory>

#include "server/Service.h"

namespace zindle::server {

std::unique_ptr<ServiceModule> MakeVoiceModule();

}  // namespace zindle::server
