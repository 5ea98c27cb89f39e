// Each family of the simulated service provider adds its methods to the
// automation object's method table.
#pragma once

#include "simulator/server/automation_server.h"

namespace sim {

void AddFanMethods(server::MethodTable& table);
void AddItemMethods(server::MethodTable& table);
void AddSensorMethods(server::MethodTable& table);
void AddCpuMethods(server::MethodTable& table);
void AddOcMethods(server::MethodTable& table);
void AddKickMethods(server::MethodTable& table);

}  // namespace sim
