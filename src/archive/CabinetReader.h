#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct mscab_decompressor;
struct mscabd_cabinet;

namespace qv::archive {

// Reads a chain of cabinet volumes through libmspack, which follows folders
// continued from one volume into the next and refuses a data block whose
// checksum is wrong. The volumes are given in order by the caller, never
// looked up by the names written inside them, and the chain the volumes
// declare must be exactly that list.
class CabinetReader {
public:
    struct Member {
        QString name;
        qint64 length = 0;
    };

    CabinetReader();
    ~CabinetReader();
    CabinetReader(const CabinetReader&) = delete;
    CabinetReader& operator=(const CabinetReader&) = delete;

    bool open(const QStringList& volumePaths, QString* error);
    QList<Member> members() const;
    // Writes the member called `name` to `path` (the caller chooses the path).
    bool extract(const QString& name, const QString& path, QString* error);

private:
    void closeAll();

    mscab_decompressor* m_cab = nullptr;
    mscabd_cabinet* m_first = nullptr;
    QList<mscabd_cabinet*> m_unjoined;
    // The library keeps pointers to the file names it was given.
    QList<QByteArray> m_names;
};

} // namespace qv::archive
