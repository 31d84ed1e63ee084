#pragma once

#include <QByteArray>

namespace qvsim {

// What an instrument answers to one request, before the line frames it.
struct SimReply {
    bool silent = true;
    // Native: the answer text. ModBus: the answer PDU, unit address first, no CRC.
    QByteArray payload;
    // Time the instrument works before it starts answering.
    int workMs = 0;
    // Faults that the framing applies (a CRC or header exists only there).
    bool badCheck = false;
    bool shortAnswer = false;
    bool staleTransaction = false;

    static SimReply answer(const QByteArray& payload) {
        SimReply r;
        r.silent = false;
        r.payload = payload;
        return r;
    }
};

} // namespace qvsim
