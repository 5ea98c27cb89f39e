// Each family of the simulated service provider adds its methods to the
// automation object's method table.
#pragma once

#include "simulator/server/automation_server.h"

namespace sim {

void AddFanMethods(server::MethodTable& table);

}  // namespace sim
