#pragma once

namespace qvtest {

// A base port for the listener whose 20 sockets (base..base+9 and
// base+500..base+509) are free now, or 0. Bases lie below Linux's ephemeral
// range (32768 and up), so the client side of another test's connection
// cannot take one of them between the probe and the listen; the process id
// spreads parallel test processes over different bases.
int freeListenerBase();

} // namespace qvtest
