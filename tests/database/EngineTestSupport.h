#pragma once

#include "database/engine/Database.h"
#include "database/engine/Engine.h"
#include "database/engine/FieldTypes.h"

#include <QString>

#include <sys/types.h>

namespace qvtest {

// A table with the usual shapes: a text key in two parts, numbers, a date.
qv::db::TableDef equipTable();

// Waits for the child and returns its exit status (-1 when killed).
int waitChild(pid_t pid);

// A one-byte pipe signal between parent and child.
class PipeSignal {
public:
    PipeSignal();
    ~PipeSignal();
    void send();       // writes one byte
    bool wait(int ms); // true when a byte arrived within ms
    void closeRead();
    void closeWrite();

private:
    int m_fd[2] = {-1, -1};
};

} // namespace qvtest
