#pragma once

namespace qv {
class Principal;
}

namespace qv::network {

struct ListenerTiming {
    int startMs = 2000;     // `Timer_LISTEN`
    int countdownMs = 1000; // the periodic collection's second
    // Where the sockets listen (tests move them off the program's ports).
    int basePort = 3500;
};

// The main window's `Timer_LISTEN`: while `Colauto` is on it starts the
// listener (a failure is shown and tried again at the next tick) with the
// window `frmclientetcp`, minimized in the main window; each call sets the
// auto-start flag that the collection's start timer serves. It also counts
// the periodic collection down, once a second while `Colauto` is on and the
// period mode ("AutoEquip1") is the interval, and sets the auto-start flag
// when it reaches zero.
void installListener(Principal& principal, const ListenerTiming& timing = {});

} // namespace qv::network
