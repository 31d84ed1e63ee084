/*
 * Runs the program's start-up sequence and the helpers around it: it takes a per-user lock, checks
 * the locale's number format, settles the data folder from the stored setting, a command-line
 * folder or the host's dialog, then opens or creates the main and installation databases and
 * upgrades each instrument database in turn. Everything opened lands in the one StartupState
 * returned by startupState(), whose `started` flag turns a later call of Main into a restart.
 * closeStartupDatabases() and the program-end handler both close those connections, and
 * openStartedDataFolder() opens a folder start-up already prepared without creating or upgrading
 * anything.
 */
#include "shell/Startup.h"

#include "core/Config.h"
#include "core/Messages.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "core/SettingKeys.h"
#include "core/Settings.h"
#include "core/Texts.h"
#include "database/engine/Database.h"
#include "database/engine/Engine.h"
#include "database/engine/Recordset.h"
#include "database/files/DatabaseFiles.h"
#include "database/files/DbFilesState.h"
#include "database/schema/SchemaFiles.h"
#include "shell/CompanyRecord.h"
#include "shell/SingleInstance.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qv {

namespace {

// Default read back when no folder was ever stored; Main compares the setting against it to tell a
// first start from a stored folder.
const QString kNoFolder = QStringLiteral("#");
const QString kMainDb = QStringLiteral("TENORIX.MDB");

// Appends "/" only when missing, so "a/b" and "a/b/" both give "a/b/"; an empty string becomes
// "/".
QString withSlash(QString folder) {
    if (!folder.endsWith(u'/')) {
        folder += u'/';
    }
    return folder;
}

QString schemaFile(const QString& name) {
    return shareFile(QStringLiteral("schema/") + name);
}

// The guard lives as long as the process once acquired.
std::unique_ptr<SingleInstance>& instanceGuard() {
    // A function-local static, so the lock taken on the first start stays held until the process
    // ends and a restart finds the guard already set.
    static std::unique_ptr<SingleInstance> guard;
    return guard;
}

// Where the data-folder dialog starts when no folder was stored. The program
// folder is read-only here, so the user's home stands in for it.
QString defaultDataFolderSuggestion() {
    return withSlash(QDir::homePath() + QStringLiteral("/QVPROG"));
}

// Opens (creating when missing) one database of the start-up set.
bool ensureAndOpen(std::unique_ptr<db::Database>& handle, const QString& path,
                   const QString& schema) {
    return dbfiles::AsseguraBanco(handle, path, schema, state().dataPath);
}

// Returns false when the user chooses to open the regional settings, which makes Main end; true
// means carry on with the locale as it is.
bool numberFormatQuestion(StartupHost& host) {
    QString text;
    for (int id : {7390, 7395, 7400, 7405, 7410, 7415, 7420}) {
        text += Texto(id);
    }
    // There is no regional-settings panel to start: say how the locale is set.
    text += QStringLiteral("\n\n") + Texto(9956) + QStringLiteral("\n\n") + Texto(7425);
    if (messages().show(text, MsgButtons::YesNo, MsgIcon::Question, QStringLiteral("Atenção!")) ==
        MsgAnswer::Yes) {
        host.openRegionalSettings();
        return false;
    }
    return true;
}

// One seed row of `TFxTensao`: system letter, nominal voltage and the four bounds of each band,
// written to Precar1..4 and Crit1..4.
struct SeedRow {
    const char* sistema;
    int nominal;
    int precar[4];
    int crit[4];
};

// "T" 220 has Precar4 232 where "M" 220 has 233; both are shipped that way.
const SeedRow kVoltageRanges[] = {
    {"M", 127, {109, 115, 133, 140}, {0, 108, 141, 999}},
    {"M", 220, {189, 200, 230, 233}, {0, 188, 234, 999}},
    {"M", 254, {220, 231, 265, 269}, {0, 219, 270, 999}},
    {"T", 127, {109, 115, 133, 140}, {0, 108, 141, 999}},
    {"T", 220, {189, 200, 230, 232}, {0, 188, 234, 999}},
    {"T", 254, {220, 231, 265, 269}, {0, 219, 270, 999}},
};

} // namespace

// Without a dialog there is no folder to offer; the empty answer makes Main end.
QString ConsoleStartupHost::chooseDataFolder(const QString& initialFolder) {
    (void)initialFolder;
    std::fprintf(stderr, "error: no data folder with a database (use --data DIR)\n");
    return {};
}

StartupState::StartupState() = default;
StartupState::~StartupState() = default;

StartupState& startupState() {
    static StartupState s;
    return s;
}

bool numberFormatOk(const QLocale& locale) {
    // Formats 2.45 with two decimals and parses it back, so a comma locale writes "2,45" and reads
    // 2.45. Rounding to hundredths absorbs binary noise, and a locale whose decimal point equals
    // its group separator fails even when the round trip works.
    const QString text = locale.toString(2.45, 'f', 2);
    bool ok = false;
    const double back = locale.toDouble(text, &ok);
    if (!ok) {
        return false;
    }
    return std::round(back * 100.0) / 100.0 == 2.45 &&
           locale.decimalPoint() != locale.groupSeparator();
}

QString LimpaSerie(const QString& serie) {
    QString s = serie;
    s.replace(u'.', u'_');
    s.replace(u'/', u'-');
    return s;
}

// For example "AB" with series "12.3/4" gives "AB12_3-4.MDB".
QString instrumentDbFileName(const QString& ref, const QString& serie) {
    return ref + LimpaSerie(serie) + QStringLiteral(".MDB");
}

QString confirmDataFolder(const QString& folder, bool interactive) {
    // Resolves a relative path against the current folder and cleans it, so "x/../y" gives the
    // absolute path ending in "y/"; mkpath then creates every missing level and fails only when
    // the folder cannot be made.
    const QString dir = withSlash(QDir::cleanPath(QDir(folder).absolutePath()));
    if (!QDir().mkpath(dir)) {
        messages().show(Texto(2845) + dir, MsgButtons::Ok, MsgIcon::Critical, Texto(2850));
        return {};
    }
    // The main database is looked up without regard to letter case; a non-interactive call skips
    // this question and leaves the databases to be created.
    if (interactive && !db::Engine::exists(findFileNoCase(dir, kMainDb))) {
        const QString text = Texto(3025) + u'"' + dir + u'"' + Texto(3030);
        if (messages().show(text, MsgButtons::YesNo, MsgIcon::Question, Texto(3035)) !=
            MsgAnswer::Yes) {
            return {};
        }
    }
    return dir;
}

QString dataFolderDialogOk(const QString& text) {
    const QString folder = text.trimmed();
    // An empty line is refused before the confirmation question is asked.
    if (folder.isEmpty()) {
        messages().show(Texto(3020), MsgButtons::Ok, MsgIcon::Warning, Texto(2850));
        return {};
    }
    if (messages().show(Texto(3015), MsgButtons::YesNo, MsgIcon::Warning, Texto(2850)) !=
        MsgAnswer::Yes) {
        return {};
    }
    return confirmDataFolder(folder, true);
}

void IniciaFxTensao(db::Database& mainDb, const QDate& today) {
    // Any existing row skips the whole seeding, so rows already in the table are never replaced.
    if (mainDb.recordCount(QStringLiteral("TFxTensao")) != 0) {
        return;
    }
    std::unique_ptr<db::Recordset> rs = mainDb.openTable(QStringLiteral("TFxTensao"));
    // Without the `Ordem1` index the seek below cannot run, so nothing is seeded.
    if (!rs || !rs->setIndex(QStringLiteral("Ordem1"))) {
        return;
    }
    const int year = today.year();
    // DRPm is 2010 minus the year but never below 3; DRCm is 1.1 at 2004 and falls by 0.2 per year
    // down to a floor of 0.5.
    const double drpm = std::max(2010 - year, 3);
    const double drcm = std::max(1.1 - 0.2 * (year - 2004), 0.5);
    for (const SeedRow& r : kVoltageRanges) {
        const QString sistema = QString::fromLatin1(r.sistema);
        // Looks up the (system, nominal) pair on the index; only a pair not found gets a new row.
        rs->seek(QStringLiteral("="), {sistema, r.nominal});
        if (!rs->noMatch()) {
            continue;
        }
        if (!rs->addNew()) {
            continue;
        }
        rs->setValue(QStringLiteral("Sistema"), sistema);
        rs->setValue(QStringLiteral("Nominal"), r.nominal);
        for (int i = 0; i < 4; ++i) {
            rs->setValue(QStringLiteral("Precar%1").arg(i + 1), r.precar[i]);
            rs->setValue(QStringLiteral("Crit%1").arg(i + 1), r.crit[i]);
        }
        rs->setValue(QStringLiteral("DRPm"), drpm);
        rs->setValue(QStringLiteral("DRCm"), drcm);
        // A refused write is cancelled and the loop moves to the next range, since errors are not
        // reported here.
        if (!rs->update()) {
            rs->cancelUpdate();
        }
    }
}

bool AtualizaColetor(db::Database& instrumentDb, db::Database& mainDb, const QString& ref,
                     const QString& serie) {
    // Measurements from before the connection was stored have no `Modo`.
    const bool oldRows =
        instrumentDb.scalar(QStringLiteral("SELECT 1 FROM Medidas WHERE Modo IS NULL LIMIT 1"))
            .isValid();

    std::unique_ptr<db::Recordset> equip = mainDb.openDynaset(
        QStringLiteral("SELECT * FROM Equip WHERE Ref=? AND Serie=?"), {ref, serie});
    if (!equip) {
        return false;
    }
    // With no `Equip` row the connection stays empty and the model lookup and `Taxa` fill are
    // skipped.
    const bool hasEquip = equip->recordCount() > 0;
    QVariant ligacao;
    bool portatil = false;
    if (hasEquip) {
        equip->moveFirst();
        ligacao = equip->value(QStringLiteral("Ligacao"));
        const bool nativo =
            equip->value(QStringLiteral("Protocolo")).toString() == QStringLiteral("S");
        // Protocolo "S" selects models flagged in ProTenorix, any other value those flagged in
        // ProModBus; the first matching model row supplies Portatil and Veloc.
        const QString modelSql =
            nativo ? QStringLiteral("SELECT * FROM \"Det~Equip\" WHERE Ref=? AND ProTenorix<>0")
                   : QStringLiteral("SELECT * FROM \"Det~Equip\" WHERE Ref=? AND ProModBus<>0");
        std::unique_ptr<db::Recordset> model = mainDb.openReadOnly(modelSql, {ref});
        if (!model) {
            return false;
        }
        if (model->recordCount() > 0) {
            model->moveFirst();
            portatil = model->value(QStringLiteral("Portatil")).toBool();
            const int veloc = model->value(QStringLiteral("Veloc")).toInt();
            // The model's speed is copied only when it is nonzero and the instrument has none yet;
            // a failed edit or write is cancelled and reported as false.
            if (veloc != 0 && equip->value(QStringLiteral("Taxa")).toInt() == 0) {
                if (!equip->edit() || !equip->setValue(QStringLiteral("Taxa"), veloc) ||
                    !equip->update()) {
                    equip->cancelUpdate();
                    return false;
                }
            }
        }
    }

    // The `Taxa` fill runs on every call, the measurement upgrade only when old rows exist.
    if (!oldRows) {
        return true;
    }
    // Portable instruments first give each collection's measurements that collection's connection,
    // matched by client and the Data..Data2 range; those rows get `Modo` set, so the update below
    // only reaches rows no collection covered.
    if (portatil) {
        std::unique_ptr<db::Recordset> coletas = instrumentDb.openReadOnly(
            QStringLiteral("SELECT Cliente,Data,Data2,Ligacao FROM Coletas"));
        if (!coletas) {
            return false;
        }
        for (bool more = coletas->moveFirst() && !coletas->isEOF(); more;
             more = coletas->moveNext() && !coletas->isEOF()) {
            if (!instrumentDb.execute(
                    QStringLiteral("UPDATE Medidas SET TN=0,Ligacao=?,Modo=1 WHERE Modo IS NULL "
                                   "AND Cliente=? AND Data BETWEEN ? AND ?"),
                    {coletas->value(QStringLiteral("Ligacao")),
                     coletas->value(QStringLiteral("Cliente")),
                     coletas->value(QStringLiteral("Data")),
                     coletas->value(QStringLiteral("Data2"))})) {
                return false;
            }
        }
    }
    // Whatever rows are left take the instrument's own connection from `Equip`.
    return instrumentDb.execute(
        QStringLiteral("UPDATE Medidas SET TN=0,Ligacao=?,Modo=1 WHERE Modo IS NULL"), {ligacao});
}

void closeStartupDatabases() {
    StartupState& st = startupState();
    dbfiles::FechaBanco(st.instrumentDb);
    dbfiles::FechaBanco(st.coletorDb);
    dbfiles::FechaBanco(st.ponteiraDb);
    dbfiles::FechaBanco(st.tabOcorreDb);
    dbfiles::FechaBanco(st.mainDb);
}

void installImmediateProgramEnd(std::function<void()> beforeEnd) {
    // Installing again replaces the handler set before.
    db::setProgramEndHandler([beforeEnd = std::move(beforeEnd)] {
        if (beforeEnd) {
            beforeEnd();
        }
        closeStartupDatabases();
        // Nothing after a fatal path may run: no caller's message, no window,
        // no event loop. Settings are written as they change, so there is
        // nothing left to flush but standard output.
        std::fflush(nullptr);
        // _Exit skips static destructors and atexit handlers and does not flush streams, hence the
        // explicit close and flush just before it.
        std::_Exit(1);
    });
}

bool openStartedDataFolder(const QString& dataFolder) {
    StartupState& st = startupState();
    const QString folder = withSlash(dataFolder);
    state().dataPath = folder;
    st.logFolder = folder;
    // Unlike Main, the files are found without regard to case and the main database must already
    // exist; nothing is created.
    st.mainDbPath = findFileNoCase(folder, kMainDb);
    st.ponteiraPath = findFileNoCase(folder, QStringLiteral("Ponteira.MDB"));
    st.iniPath = folder + QStringLiteral("QV_PROG.INI");
    st.instrumentSchema = schemaFile(QStringLiteral("MOV.DEF"));
    dbfiles::FimAberturaInicial();
    if (!db::Engine::exists(st.mainDbPath) ||
        !dbfiles::AbreBanco(st.mainDb, st.mainDbPath, schemaFile(QStringLiteral("TENORIX.DEF")),
                            false, folder)) {
        return false;
    }
    CarregaConfig(companyLoader(*st.mainDb));
    // Ponteira is optional here: a missing file or a failed open still returns true.
    if (db::Engine::exists(st.ponteiraPath)) {
        dbfiles::AbreBanco(st.ponteiraDb, st.ponteiraPath,
                           schemaFile(QStringLiteral("Ponteira.DEF")), false, folder);
    }
    st.started = true;
    return true;
}

StartupResult Main(StartupHost& host, const StartupOptions& options) {
    StartupState& st = startupState();
    // The first successful Main sets `started`; every later call is a restart, which keeps the
    // first run's lock and splash and closes the open connections first.
    const bool restart = st.started;
    // A folder given on the command line makes the run scripted: no dialog, no questions, and
    // warnings go to standard error.
    const bool scripted = !options.dataFolder.isEmpty();

    // 1. One running copy per user.
    if (!restart && options.singleInstance) {
        auto& guard = instanceGuard();
        if (!guard) {
            guard = std::make_unique<SingleInstance>();
        }
        if (!guard->tryAcquire()) {
            return StartupResult::AlreadyRunning;
        }
    }
    if (restart) {
        closeStartupDatabases();
    }

    // 2-4.
    state().testMode = !options.arguments.isEmpty() &&
                       options.arguments.first().left(5).toUpper() == QStringLiteral("/TEST");
    st.companyName = QStringLiteral("TENORIX SISTEMAS ELETRÔNICOS");
    if (!restart) {
        host.showSplash();
    }

    // 5-6. Number format.
    const QString dp = options.locale.decimalPoint();
    // An empty decimal point falls back to ','.
    state().decimalSeparator = dp.isEmpty() ? QChar(u',') : dp.at(0);
    if (!numberFormatOk(options.locale)) {
        if (scripted) {
            std::fprintf(stderr, "warning: %s\n", qUtf8Printable(Texto(9956)));
        } else if (!numberFormatQuestion(host)) {
            host.closeSplash();
            return StartupResult::Ended;
        }
    }

    // 7. The stored folder (or the one given on the command line).
    QString path = readSetting(setting::Selecao, setting::Path, kNoFolder);
    if (scripted) {
        const QString dir = confirmDataFolder(options.dataFolder, false);
        if (dir.isEmpty()) {
            host.closeSplash();
            return StartupResult::Ended;
        }
        writeSetting(setting::Selecao, setting::Path, dir);
        path = dir;
    }
    st.logFolder = path;

    // 8-9.
    const QString stored = path.trimmed();
    // False for the sentinel; the question below is asked only when a stored folder no longer
    // exists at all, not when it merely lacks the main database.
    const bool mainExists =
        path != kNoFolder && db::Engine::exists(findFileNoCase(stored, kMainDb));
    if (!mainExists && path != kNoFolder && !scripted && !QDir(stored).exists()) {
        const QString text = Texto(7475) + u'\n' + u'"' + stored + QStringLiteral("\".\n\n") +
                             Texto(7480) + QStringLiteral("\n\n") + Texto(7485);
        if (messages().show(text, MsgButtons::YesNo, MsgIcon::Question, Texto(7490)) !=
            MsgAnswer::Yes) {
            host.closeSplash();
            return StartupResult::Ended;
        }
    }

    // 10-11. The data folder.
    host.processEvents();
    QString dataFolder;
    // A scripted folder is used even without a database, which is created below; otherwise the
    // host's dialog decides, starting from the stored folder or a suggestion under the home
    // folder, and the choice is stored.
    if (mainExists || scripted) {
        dataFolder = withSlash(stored);
    } else {
        const QString initial = path == kNoFolder ? defaultDataFolderSuggestion() : stored;
        const QString chosen = host.chooseDataFolder(initial);
        if (chosen.isEmpty()) {
            host.closeSplash();
            return StartupResult::Ended;
        }
        dataFolder = withSlash(chosen);
        writeSetting(setting::Selecao, setting::Path, dataFolder);
    }
    state().dataPath = dataFolder;

    // 12.
    st.mainDbPath = dataFolder + kMainDb;
    st.iniPath = dataFolder + QStringLiteral("QV_PROG.INI");

    // 13. Printing has no subsystem yet: nothing to prepare.
    st.printerReady = true;

    // 14-15. Main database, settings, company record.
    host.setBusy(true);
    dbfiles::dbFilesState().databaseCreated = false;
    // Every failure from here on goes through this: it clears the busy state and splash and closes
    // whichever databases were already opened.
    const auto fail = [&host]() {
        host.setBusy(false);
        host.closeSplash();
        closeStartupDatabases();
        return StartupResult::Ended;
    };
    if (!ensureAndOpen(st.mainDb, st.mainDbPath, schemaFile(QStringLiteral("TENORIX.DEF")))) {
        return fail();
    }
    CarregaConfig(companyLoader(*st.mainDb));
    if (!state().Empresa.isEmpty()) {
        st.companyName = state().Empresa;
    }

    // 16-17. Installation databases.
    st.tabOcorrePath = dataFolder + QStringLiteral("TabOcorre.MDB");
    st.ponteiraPath = dataFolder + QStringLiteral("Ponteira.MDB");
    st.coletorPath = dataFolder + QStringLiteral("COLETOR.MDB");
    // Opened in this order, and the first failure skips the rest.
    if (!ensureAndOpen(st.tabOcorreDb, st.tabOcorrePath,
                       schemaFile(QStringLiteral("TabOcorre.DEF"))) ||
        !ensureAndOpen(st.ponteiraDb, st.ponteiraPath,
                       schemaFile(QStringLiteral("Ponteira.DEF"))) ||
        !ensureAndOpen(st.coletorDb, st.coletorPath, schemaFile(QStringLiteral("COLETOR.DEF")))) {
        return fail();
    }

    // 18. Instrument databases, each upgraded once and closed.
    st.instrumentDbList.clear();
    st.hasInstruments = false;
    {
        std::unique_ptr<db::Recordset> equip =
            st.mainDb->openReadOnly(QStringLiteral("SELECT Ref,Serie FROM Equip ORDER BY Serie"));
        QList<QPair<QString, QString>> instruments;
        if (equip) {
            // moveFirst fails on an empty table, so with no instruments the loop never runs and
            // hasInstruments stays false.
            for (bool more = equip->moveFirst() && !equip->isEOF(); more;
                 more = equip->moveNext() && !equip->isEOF()) {
                instruments.append({equip->value(0).toString(), equip->value(1).toString()});
            }
        }
        st.instrumentSchema = schemaFile(QStringLiteral("MOV.DEF"));
        const QString& movSchema = st.instrumentSchema;
        // Each instrument database is opened through a local handle, created from MOV.DEF when
        // missing, upgraded and closed again; only its name stays in instrumentDbList, and the
        // upgrade's result does not stop start-up.
        for (const auto& [ref, serie] : instruments) {
            st.instrumentDbList.append(ref + LimpaSerie(serie));
            st.hasInstruments = true;
            dbfiles::DbHandle instrument;
            if (!ensureAndOpen(instrument, dataFolder + instrumentDbFileName(ref, serie),
                               movSchema)) {
                return fail();
            }
            AtualizaColetor(*instrument, *st.mainDb, ref, serie);
            dbfiles::FechaBanco(instrument);
        }
    }

    // 19-21.
    dbfiles::FimAberturaInicial();
    host.closeAdaptationWindow();
    IniciaFxTensao(*st.mainDb);

    // Set only when every step succeeded, so a first run that fails leaves the next Main a first
    // start.
    st.started = true;
    host.setBusy(false);
    return StartupResult::Started;
}

} // namespace qv
