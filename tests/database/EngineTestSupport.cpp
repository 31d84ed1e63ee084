/*
 * Shared helpers for the database engine tests: a fixed Equip table definition, a helper that
 * reaps a forked child and returns its exit code, and a pipe used as a one-byte signal between
 * processes. PipeSignal owns both pipe descriptors. closeRead and closeWrite reset each descriptor
 * to -1 after closing it, so the destructor can safely run after an explicit close.
 */
#include "EngineTestSupport.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qvtest {

using namespace qv::db;

TableDef equipTable() {
    TableDef t;
    t.name = QStringLiteral("Equip");
    // Every field is marked updatable, and only text types accept zero-length values; the Data
    // field has no default, so it gets an empty string.
    auto field = [](const char* name, int type, int size, const char* def = "") {
        FieldDef f;
        f.name = QString::fromLatin1(name);
        f.type = type;
        f.size = size;
        f.attributes = dbUpdatableField;
        f.defaultValue = QString::fromLatin1(def);
        f.allowZeroLength = isTextType(type);
        return f;
    };
    t.fields << field("Ref", dbText, 9, "\"\"") << field("Serie", dbText, 9, "\"\"")
             << field("Porta", dbInteger, 2, "0") << field("Data", dbDate, 8)
             << field("Valor", dbSingle, 4, "0") << field("X3", dbBoolean, 1, "False");
    t.fields[0].validationText = QStringLiteral("@!");
    IndexDef primary;
    primary.name = QStringLiteral("Ordem1");
    primary.fields = QStringLiteral("+Ref;+Serie");
    primary.primary = true;
    primary.unique = true;
    IndexDef byDate;
    byDate.name = QStringLiteral("Ordem2");
    byDate.fields = QStringLiteral("-Data");
    t.indexes << primary << byDate;
    return t;
}

int waitChild(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    // A child ended by a signal also yields -1, the same value as a failed wait.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

PipeSignal::PipeSignal() {
    // After a failed pipe both ends stay -1, so wait can only return false.
    if (::pipe(m_fd) != 0) {
        m_fd[0] = m_fd[1] = -1;
    }
}

PipeSignal::~PipeSignal() {
    closeRead();
    closeWrite();
}

void PipeSignal::send() {
    const char c = 'x';
    [[maybe_unused]] const auto n = ::write(m_fd[1], &c, 1);
}

bool PipeSignal::wait(int ms) {
    struct pollfd p {};
    p.fd = m_fd[0];
    p.events = POLLIN;
    // A timeout (0) or an error (-1) gives false. If the writer closed without sending, poll
    // reports the read end ready, read returns 0, and the result is also false.
    if (::poll(&p, 1, ms) != 1) {
        return false;
    }
    char c = 0;
    return ::read(m_fd[0], &c, 1) == 1;
}

void PipeSignal::closeRead() {
    if (m_fd[0] >= 0) {
        ::close(m_fd[0]);
        m_fd[0] = -1;
    }
}

void PipeSignal::closeWrite() {
    if (m_fd[1] >= 0) {
        ::close(m_fd[1]);
        m_fd[1] = -1;
    }
}

} // namespace qvtest
