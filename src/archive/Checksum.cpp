/*
 * Wraps libsodium's generic hash: its state lives in an aligned byte buffer, the constructor
 * starts a keyless hash with a 32-byte digest, data is added from memory or a device, and result
 * finishes it.
 */
#include "Checksum.h"

#include <QIODevice>

#include <sodium.h>

namespace qv::archive {

// The buffer must be large enough for libsodium's state type.
static_assert(sizeof(crypto_generichash_state) <= 384, "state buffer too small");

Checksum::Checksum() {
    // libsodium must be started before hashing, and failure is fatal.
    if (sodium_init() < 0) {
        qFatal("libsodium failed to start");
    }
    crypto_generichash_init(reinterpret_cast<crypto_generichash_state*>(m_state.data()), nullptr, 0,
                            kBytes);
}

void Checksum::addData(const char* data, qsizetype length) {
    crypto_generichash_update(reinterpret_cast<crypto_generichash_state*>(m_state.data()),
                              reinterpret_cast<const unsigned char*>(data),
                              static_cast<unsigned long long>(length));
}

bool Checksum::addData(QIODevice* device) {
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = device->read(chunk.data(), chunk.size());
        if (n < 0) {
            return false;
        }
        // A zero-length read counts as success only at the end of the device.
        if (n == 0) {
            return device->atEnd();
        }
        addData(chunk.constData(), n);
    }
}

// Finishing consumes the state, so no data may be added afterwards.
QByteArray Checksum::result() {
    QByteArray out(kBytes, '\0');
    crypto_generichash_final(reinterpret_cast<crypto_generichash_state*>(m_state.data()),
                             reinterpret_cast<unsigned char*>(out.data()), kBytes);
    return out;
}

QByteArray Checksum::of(const QByteArray& data) {
    Checksum c;
    c.addData(data);
    return c.result();
}

} // namespace qv::archive
