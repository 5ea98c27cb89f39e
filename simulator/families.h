// The families of the simulated board. Each adds its methods to a method
// table with their argument counts: the board's six families answer from one
// Board, given to each; each feature's function makes the feature's state.
// SimulatedBoard (simulated_board.h) puts them together.
#pragma once

#include <memory>

#include "automation/dispatch_object.h"

namespace sim {

struct Board;

void AddFanMethods(automation::MethodTable& table, const std::shared_ptr<Board>& board);
void AddItemMethods(automation::MethodTable& table, const std::shared_ptr<Board>& board);
void AddSensorMethods(automation::MethodTable& table, const std::shared_ptr<Board>& board);
void AddCpuMethods(automation::MethodTable& table, const std::shared_ptr<Board>& board);
void AddOcMethods(automation::MethodTable& table, const std::shared_ptr<Board>& board);
void AddKickMethods(automation::MethodTable& table, const std::shared_ptr<Board>& board);

void AddChimeMethods(automation::MethodTable& table);
void AddTorqueMethods(automation::MethodTable& table);
void AddDozeMethods(automation::MethodTable& table);
void AddHushMethods(automation::MethodTable& table);

}  // namespace sim
