#pragma once
// The backend as a service of zindle-server: its command-line options, its operator commands
// (zindle-server admin ...) and the running service.
#include <memory>

#include "server/Service.h"

namespace zindle::server {

std::unique_ptr<ServiceModule> MakeBackendModule();

}  // namespace zindle::server
