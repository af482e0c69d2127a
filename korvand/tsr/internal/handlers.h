#pragma once
// The manager's interrupt handlers and dispatch, shared by its modules.
#include "korvand/tsr/tsr.h"
#include "platform/pc/service_call.h"

namespace tsr {

// The vector a DOS call reads or sets (21h, 35h and 25h).
FarPtr GetVector(pc::Machine& m, std::uint8_t n);
void SetVector(pc::Machine& m, std::uint8_t n, FarPtr handler);

// Binds the handlers and hooks the manager's slots; false when DOS is too
// old (its message already written) or a slot was refused.
void InstallHandlers(TsrState& t);

}  // namespace tsr
