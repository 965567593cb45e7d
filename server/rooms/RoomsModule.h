#pragma once
// The room service as a module of zindle-server: its command-line options, the operator command
// `zindle-server admin rooms` and the running service.
#include <memory>

#include "server/Service.h"

namespace zindle::server {

std::unique_ptr<ServiceModule> MakeRoomsModule();

}  // namespace zindle::server
