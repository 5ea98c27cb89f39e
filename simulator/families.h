// Each family of the simulated service provider adds its methods to the
// automation object's method table, each with its argument count
// (MethodTable::add). The board's families share the one board; each call of
// a feature's function makes a fresh feature state, shared by every object
// and thread that answers from that table, as the board is after power-on.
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

namespace features {

void AddChimeMethods(server::MethodTable& table);
void AddTorqueMethods(server::MethodTable& table);
void AddDozeMethods(server::MethodTable& table);
void AddHushMethods(server::MethodTable& table);

}  // namespace features
