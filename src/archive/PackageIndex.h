#pragma once

#include "PackageNames.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

#include <array>

namespace qv::archive {

// One archived database of a package.
struct PackageEntry {
    int number = 0;      // nn: 0 for the main database, 1.. for instruments
    int kind = 0;        // 1 main database, 2 instrument database
    qint64 length = 0;   // MORLEN
    QString archiveName; // MORNAM, inside the cabinets
    QString liveName;    // ORIG, in the data folder
    QString equip;       // EQUIP: the instrument text
    QByteArray checksum; // of the archived file
};

// The package's index file. Besides the lines the Windows program reads (in
// its order), it ends with a checksum of every volume, of every archived
// database and of the index itself, so a package changed anywhere, even
// where the cabinet format has no checksum, is refused before anything is
// written. The Windows program stops reading after "REG4=".
class PackageIndex {
public:
    PackageKind kind = PackageKind::Transport;
    QString firstCab;
    int volumes = 0;
    QList<PackageEntry> entries; // entry 00 first when there is one
    bool someCollections = false;
    QDate firstDate;                // FDATE; invalid writes "00/00/0000"
    QDate lastDate;                 // LDATE
    std::array<qint64, 4> counts{}; // REG1..REG4
    QList<QByteArray> volumeChecksums;

    // Bounds a package may not pass.
    static constexpr int kMaxVolumes = 999;
    static constexpr int kMaxInstruments = 99;

    // The file's bytes: Windows-1252, CRLF.
    QByteArray toBytes() const;
    // Reads `bytes` as the index of a package of `kind`. Fails with the line
    // that is wrong when a line is missing, out of order, holds a name that
    // is not a bare file name, a count out of bounds, or a checksum that does
    // not match.
    bool parse(const QByteArray& bytes, PackageKind kind, QString* error);

    // FIRSTCAB without "1.CAB".
    QString volumeStem() const;
    qint64 totalLength() const;
};

} // namespace qv::archive
