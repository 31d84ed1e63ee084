#pragma once

#include <QDate>
#include <QString>
#include <QTime>

namespace qv::archive {

enum class PackageKind { Backup, Transport, Dead };

// "WB_", "WT_", "WD_".
QString packagePrefix(PackageKind kind);
// ".DDB", ".DDT", ".DDD".
QString indexExtension(PackageKind kind);

// The package name: prefix, the end date "YYMMDD", "_", and the creation time
// "hhmmss" when no period chose the records.
QString packageName(PackageKind kind, const QDate& end, bool periodUsed, const QTime& now);

// Archive names of the databases inside the cabinets.
QString mainArchiveName(PackageKind kind, const QString& package);
QString instrumentArchiveName(PackageKind kind, const QString& package,
                              const QString& liveFileName);

// The instrument text of an index entry: `Ref` right-aligned and `Serie`
// left-aligned in 9 characters each, joined by " - ".
QString instrumentText(const QString& ref, const QString& serie);

// True for a plain file name that stays inside whatever folder it is joined
// to: not empty, no "/" or "\", not "." or "..", no drive colon, no control
// character, at most 255 bytes.
bool isBareFileName(const QString& name);

} // namespace qv::archive
