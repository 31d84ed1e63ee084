#pragma once

#include <QByteArray>

class QIODevice;

#include <array>

namespace qv::archive {

// The checksum of packages: BLAKE2b with a 32-byte digest (libsodium's
// generic hash). A cryptographic hash, so a package changed on purpose is
// refused as surely as one damaged by chance, and faster than SHA-256 on
// the hundreds of megabytes a backup holds.
class Checksum {
public:
    static constexpr int kBytes = 32;

    Checksum();
    void addData(const char* data, qsizetype length);
    void addData(const QByteArray& data) { addData(data.constData(), data.size()); }
    // Everything left to read in `device`; false on a read error.
    bool addData(QIODevice* device);
    // The digest; the object is spent afterwards.
    QByteArray result();

    static QByteArray of(const QByteArray& data);

private:
    alignas(64) std::array<unsigned char, 384> m_state{};
};

} // namespace qv::archive
