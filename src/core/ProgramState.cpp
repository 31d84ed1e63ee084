/*
 * Hands out the one shared ProgramState, created on the first call and kept for the rest of the
 * process.
 */
#include "core/ProgramState.h"

namespace qv {

ProgramState& state() {
    static ProgramState s;
    return s;
}

} // namespace qv
