// The simulated board's four features (Chime, Torque, Doze, Hush) as methods
// of the service provider's automation object; their words and records are in
// the public header pylix_simulated_board.h.
#pragma once

#include <cstdint>

#include "pylix_simulated_board.h"

namespace server {
class MethodTable;
}

// Adds the 28 feature methods to `methods`. Each call makes a fresh board: the
// state it adds is shared by every object and thread that answers from
// `methods`, and starts as the board does after power-on.
void AddFeatureMethods(server::MethodTable& methods);
