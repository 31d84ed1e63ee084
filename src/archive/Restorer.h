#pragma once

#include "PackageNames.h"
#include "PackageReader.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>

namespace qv::archive {

// Restores a package into the data folder, after the package has been read
// and checked whole (see PackageReader). Each archived database is first
// brought to the program's schema. Then either:
//
// - merge (transport, dead archive, incremental backup): a record whose key
//   is missing is added, one whose key exists with other values is
//   overwritten, an equal one is left; restoring the same package again
//   writes nothing. Each table is one transaction.
// - replace (full backup): the archived database takes the live one's place
//   by one rename inside the data folder, so the live name always holds a
//   complete database, whenever the process stops. Unless told to drop them,
//   the databases it replaces are kept as "<name>.Original" (hard links made
//   before the rename, so they too are complete at every step).
class Restorer {
public:
    struct Request {
        PackageKind kind = PackageKind::Transport;
        QString dataDir;
        QString indexPath;
        bool replace = false;        // full backup only
        bool dropReplaced = false;   // replace without ".Original" copies
        bool restoreCompany = false; // overwrite the company record when there is one
        // Asked for a volume that is not in the index's folder (a package
        // on several disks); unset, such a package is refused.
        PackageReader::AskVolume askVolume;
    };
    using Progress = std::function<bool(const QString& stage, qint64 done, qint64 total)>;

    enum class Outcome { Done, Cancelled, Failed };
    Outcome run(const Request& request, const Progress& progress, QString* error);

    // Records added or overwritten: `Medidas`, `CH`, `Coletas`, main tables.
    std::array<qint64, 4> counts() const { return m_counts; }
    // True when a merge added records (compaction is worth offering).
    bool recordsAdded() const { return m_added; }
    // Live databases written, by file name.
    QStringList changed() const { return m_changed; }

    // "TENORIX.MDB" -> "TENORIX.Original".
    static QString keepCopyName(const QString& liveName);

private:
    std::array<qint64, 4> m_counts{};
    bool m_added = false;
    QStringList m_changed;
};

} // namespace qv::archive
