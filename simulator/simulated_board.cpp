/*
 * Builds a method table family by family: the first six families are all given the same new Board,
 * so state kept there is common to them; the last four get none.
 */
#include "simulator/simulated_board.h"

#include "simulator/board/board.h"
#include "simulator/families.h"

namespace sim {

std::shared_ptr<const automation::MethodTable> SimulatedBoard() {
  auto table = std::make_shared<automation::MethodTable>();
  const auto board = std::make_shared<Board>();
  AddFanMethods(*table, board);
  AddItemMethods(*table, board);
  AddSensorMethods(*table, board);
  AddCpuMethods(*table, board);
  AddOcMethods(*table, board);
  AddKickMethods(*table, board);
  AddChimeMethods(*table);
  AddTorqueMethods(*table);
  AddDozeMethods(*table);
  AddHushMethods(*table);
  return table;
}

}  // namespace sim
