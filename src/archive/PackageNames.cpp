/*
 * Builds the names a package uses and checks names read back from an index. Each kind gets a
 * prefix and an index extension; the package name follows from the end date and, when no period
 * was used, the time. The databases get their names inside the cabinets, and an index entry gets
 * its aligned instrument text. isBareFileName accepts a name only if it cannot leave the folder it
 * is joined to.
 */
#include "PackageNames.h"

namespace qv::archive {

QString packagePrefix(PackageKind kind) {
    switch (kind) {
    case PackageKind::Backup:
        return QStringLiteral("WB_");
    case PackageKind::Transport:
        return QStringLiteral("WT_");
    case PackageKind::Dead:
        // Dead falls through to the default "WD_", as does any value outside the two named cases;
        // indexExtension does the same with ".DDD".
        break;
    }
    return QStringLiteral("WD_");
}

QString indexExtension(PackageKind kind) {
    switch (kind) {
    case PackageKind::Backup:
        return QStringLiteral(".DDB");
    case PackageKind::Transport:
        return QStringLiteral(".DDT");
    case PackageKind::Dead:
        break;
    }
    return QStringLiteral(".DDD");
}

QString packageName(PackageKind kind, const QDate& end, bool periodUsed, const QTime& now) {
    QString name = packagePrefix(kind) + end.toString(QStringLiteral("yyMMdd")) + u'_';
    // With a period the name ends at "_"; otherwise six digits of the creation time follow, so
    // packages with the same end date made at different seconds get different names.
    if (!periodUsed) {
        name += now.toString(QStringLiteral("hhmmss"));
    }
    return name;
}

QString mainArchiveName(PackageKind kind, const QString& package) {
    return kind == PackageKind::Backup ? QStringLiteral("C_TENORIX.MDB")
                                       : package + QStringLiteral(".MDB");
}

QString instrumentArchiveName(PackageKind kind, const QString& package,
                              const QString& liveFileName) {
    // Backup names are fixed and ignore `package`.
    return kind == PackageKind::Backup ? QStringLiteral("C_TENORIX_") + liveFileName
                                       : package + u'_' + liveFileName;
}

QString instrumentText(const QString& ref, const QString& serie) {
    // The padding never truncates, so a value longer than 9 characters keeps its full length and
    // widens the text.
    return ref.rightJustified(9, u' ') + QStringLiteral(" - ") + serie.leftJustified(9, u' ');
}

bool isBareFileName(const QString& name) {
    // The 255 limit counts UTF-8 bytes, so 128 two-byte characters (256 bytes) are refused.
    if (name.isEmpty() || name == u"." || name == u".." || name.toUtf8().size() > 255) {
        return false;
    }
    for (const QChar c : name) {
        if (c == u'/' || c == u'\\' || c == u':' || c.unicode() < 0x20 || c.unicode() == 0x7f) {
            return false;
        }
    }
    return true;
}

} // namespace qv::archive
