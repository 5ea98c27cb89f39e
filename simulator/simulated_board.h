// The simulated board as the simulator serves it: every method of the
// service, answering from a board as after power-on. It is one method table
// behind the automation kit's object, class factory and serve loop; another
// board (one that answers from elsewhere) is another table behind the same.
#pragma once

#include <memory>

#include "automation/dispatch_object.h"

namespace sim {

// A fresh board: every call makes one, shared by the objects made from it.
std::shared_ptr<const automation::MethodTable> SimulatedBoard();

}  // namespace sim
