/*
 * Creates the one toolkit state on first use and resets it.
 */
#include "toolkit/state.h"

namespace toolkit {

ToolkitState& State() {
    static ToolkitState state;
    return state;
}

void ResetState() {
    // Closed before the assignment below replaces the help file's record.
    CloseHelpFile(State().OpenedHelpFile);
    State() = ToolkitState{};
}

}  // namespace toolkit
