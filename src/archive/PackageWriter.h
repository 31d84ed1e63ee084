#pragma once

#include "CabinetWriter.h"
#include "PackageIndex.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace qv::archive {

// Writes a package: the cabinet volumes holding the given database files and
// the index describing them, into one folder. The index is written last and
// only when every volume is complete, so a folder never holds an index whose
// volumes are missing; on failure nothing of the package is left.
class PackageWriter {
public:
    struct Source {
        int number = 0;      // entry nn
        QString path;        // database file to archive
        QString archiveName; // MORNAM
        QString liveName;    // ORIG
        QString equip;       // EQUIP (empty for entry 00)
    };
    struct Request {
        PackageKind kind = PackageKind::Transport;
        QString name; // package name
        QString outputDir;
        QString workDir; // temporary volume data; outputDir when empty
        qint64 volumeLimit = 0;
        QList<Source> sources;
        bool someCollections = false;
        QDate firstDate;
        QDate lastDate;
        std::array<qint64, 4> counts{};
    };

    // The cabinet maker's own size for a CD, used for folders.
    static constexpr qint64 kCdromVolume = 681574400;

    bool write(const Request& request, const CabinetWriter::Progress& progress, QString* error);

    QString indexPath() const { return m_indexPath; }
    QStringList volumePaths() const { return m_volumes; }
    const PackageIndex& index() const { return m_index; }

private:
    PackageIndex m_index;
    QString m_indexPath;
    QStringList m_volumes;
};

} // namespace qv::archive
