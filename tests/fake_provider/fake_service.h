// The fake's automation object: every service method records how it was
// called and answers as the test scripted it; control methods (see
// fake_provider.h) script, read the log and stop the fake.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "automation/dispatch_object.h"

namespace fake {

// Called by xQuit; returns what xQuit answers.
using QuitRequest = std::function<DWORD()>;

// The methods of one fake process (or DLL instance). Their recorded state is
// shared by every object made from the table.
std::shared_ptr<const automation::MethodTable> MakeFakeMethods(QuitRequest quit);

}  // namespace fake
