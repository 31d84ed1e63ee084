#pragma once

#include <QDate>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace qv {

namespace db {
class Database;
}

// What the start-up sequence asks of the program around it: the desktop shows
// windows, the command-line tool answers without any.
class StartupHost {
public:
    virtual ~StartupHost() = default;
    // The data-folder dialog `frmControle`: the chosen folder, or "" when cancelled.
    virtual QString chooseDataFolder(const QString& initialFolder) = 0;
    virtual void showSplash() {}
    virtual void closeSplash() {}
    virtual void processEvents() {}
    virtual void setBusy(bool busy) { (void)busy; }
    // Opens the desktop's regional settings, when it has them.
    virtual void openRegionalSettings() {}
    // Unloads the adaptation window when it is still loaded.
    virtual void closeAdaptationWindow() {}
};

// Start-up without windows (command-line tool): no dialog, so a start without a
// data folder ends.
class ConsoleStartupHost : public StartupHost {
public:
    QString chooseDataFolder(const QString& initialFolder) override;
};

struct StartupOptions {
    // Command line without the program name ("/TEST" as first argument sets test mode).
    QStringList arguments;
    // `--data DIR`: stored as the data folder and used without the dialog or any
    // question; missing databases are created there.
    QString dataFolder;
    // The desktop refuses a second running copy; the command-line tool does not.
    bool singleInstance = true;
    // The locale the number-format check examines.
    QLocale locale = QLocale::system();
};

enum class StartupResult {
    Started,        // databases open, state loaded
    AlreadyRunning, // another copy runs: end at once, no message
    Ended,          // the user or a fatal error ended the program
};

// Program-wide state of the start-up sequence; lives until the program ends.
struct StartupState {
    bool started = false;         // restart mode once true
    QString companyName;          // caption and splash
    QString logFolder;            // `Path` as read at start-up
    QString mainDbPath;           // data folder + "TENORIX.MDB"
    QString tabOcorrePath;        // data folder + "TabOcorre.MDB"
    QString ponteiraPath;         // data folder + "Ponteira.MDB"
    QString coletorPath;          // data folder + "COLETOR.MDB"
    QString instrumentSchema;     // "MOV.DEF" of the share folder
    QString iniPath;              // data folder + "QV_PROG.INI"
    QStringList instrumentDbList; // `Ref` + cleaned `Serie`, in `Serie` order
    bool hasInstruments = false;
    bool printerReady = true;

    // The four connections held while the program runs.
    std::unique_ptr<db::Database> mainDb;
    std::unique_ptr<db::Database> tabOcorreDb;
    std::unique_ptr<db::Database> ponteiraDb;
    std::unique_ptr<db::Database> coletorDb;
    // The one instrument-database handle the windows share.
    std::unique_ptr<db::Database> instrumentDb;

    StartupState();
    ~StartupState();
};

StartupState& startupState();

// The start-up sequence `Main`, without windows: single instance, test mode,
// number-format check, data folder, the four databases, settings, instrument
// databases (`AtualizaColetor`) and voltage ranges. Run again (restart mode)
// it skips the single-instance test and the splash. The desktop shows the main
// window after it returns Started.
StartupResult Main(StartupHost& host, const StartupOptions& options);

// Closes every connection start-up opened (the orderly exit and a restart).
void closeStartupDatabases();

// For a process working beside a program that has run start-up on the data
// folder already (the service's call workers): the main and probe databases
// opened shared as they stand and the settings loaded. Nothing is created,
// adapted or upgraded, which start-up did, and which would take the files
// from under the other workers. False when a database cannot be opened.
bool openStartedDataFolder(const QString& dataFolder);

// Makes every fatal path of the database files (a refused update or low-space
// warning, an older program, a missing schema file, a failed reopen) end the
// process at once, showing nothing more: `beforeEnd` runs first (the main
// window saves its settings once it exists), then the start-up connections are
// closed and the process exits with code 1. Installing again replaces it.
void installImmediateProgramEnd(std::function<void()> beforeEnd = {});

// True when the locale writes and reads 2.45 back unchanged.
bool numberFormatOk(const QLocale& locale);

// `LimpaSerie`: "." becomes "_" and "/" becomes "-".
QString LimpaSerie(const QString& serie);
// File name of an instrument's database: `Ref` + cleaned `Serie` + ".MDB".
QString instrumentDbFileName(const QString& ref, const QString& serie);

// Checks the folder the data-folder dialog confirmed: creates every missing
// level and, when `interactive`, asks before creating the databases in a
// folder that has none. Returns the folder with a trailing "/", or "" to
// return to the dialog (a message was shown).
QString confirmDataFolder(const QString& folder, bool interactive);

// OK of the data-folder dialog for the typed `text`: an empty line is refused,
// the folder is confirmed, then checked as confirmDataFolder() does. Returns the
// folder, or "" to stay in the dialog.
QString dataFolderDialogOk(const QString& text);

// Seeds `TFxTensao` with the six voltage ranges when it is empty; rows already
// there are left alone. Errors are ignored.
void IniciaFxTensao(db::Database& mainDb, const QDate& today = QDate::currentDate());

// Upgrades one open instrument database: the model's speed into `Taxa` when
// unset, and measurements without `Modo` given the connection of their
// collection (portable models) or of the instrument. False on an engine error.
bool AtualizaColetor(db::Database& instrumentDb, db::Database& mainDb, const QString& ref,
                     const QString& serie);

} // namespace qv
