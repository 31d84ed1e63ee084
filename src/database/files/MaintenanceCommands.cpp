/*
 * Runs the two database maintenance commands, compacting or repairing, after the user confirms
 * with a Yes/No message. Each command first processes the main database when a handle is given. It
 * then offers the instrument database files, but only those the engine reports as existing, and
 * asks once for all of them. A final information message ends the command.
 */
#include "database/files/MaintenanceCommands.h"

#include "core/Messages.h"
#include "core/Texts.h"

#include "database/engine/Engine.h"

namespace qv::dbfiles {

namespace {

// Keeps input order and drops every path the engine does not report as existing, so an empty
// result means no instrument database to offer.
QStringList existingFiles(const QStringList& paths) {
    QStringList out;
    for (const QString& p : paths) {
        if (db::Engine::exists(p)) {
            out.append(p);
        }
    }
    return out;
}

// True only on a Yes answer; closing the message or answering No both count as a refusal.
bool ask(const QString& text, MsgIcon icon) {
    return messages().show(text, MsgButtons::YesNo, icon, Texto(330)) == MsgAnswer::Yes;
}

} // namespace

void CompactaBD(MaintenanceTargets& t) {
    if (!ask(Texto(6680) + u'\n' + Texto(6685), MsgIcon::Warning)) {
        return;
    }
    if (t.mainDb) {
        CompactaBanco(*t.mainDb, t.mainPath, t.mainDef, false, true, t.dataDir);
    }
    const QStringList instruments = existingFiles(t.instrumentPaths);
    // The question is skipped entirely when no file exists or no instrument handle is set, so the
    // user is never asked about nothing.
    if (!instruments.isEmpty() && t.instrumentDb && ask(Texto(6690), MsgIcon::Question)) {
        for (const QString& path : instruments) {
            CompactaBanco(*t.instrumentDb, path, t.instrumentDef, false, false, t.dataDir);
            // The one instrument handle is shared by every file, so it is closed after each file
            // before the next path is processed.
            FechaBanco(*t.instrumentDb);
        }
    }
    // Reached whenever the first question was accepted, even when no instrument database was
    // processed.
    messages().show(Texto(435), MsgButtons::Ok, MsgIcon::Information, Texto(120));
}

void ReparaBD(MaintenanceTargets& t) {
    if (!ask(Texto(6755) + u'\n' + Texto(6760), MsgIcon::Warning)) {
        return;
    }
    if (t.mainDb) {
        ReparaBanco(*t.mainDb, t.mainPath, t.mainDef, false, true, t.dataDir);
    }
    const QStringList instruments = existingFiles(t.instrumentPaths);
    if (!instruments.isEmpty() && t.instrumentDb && ask(Texto(6765), MsgIcon::Question)) {
        for (const QString& path : instruments) {
            ReparaBanco(*t.instrumentDb, path, t.instrumentDef, false, true, t.dataDir);
            FechaBanco(*t.instrumentDb);
        }
    }
    messages().show(Texto(435), MsgButtons::Ok, MsgIcon::Information, Texto(6770));
}

} // namespace qv::dbfiles
