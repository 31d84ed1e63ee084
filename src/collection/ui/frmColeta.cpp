/*
 * A modal collection dialog that lists instruments, identifies the chosen one and collects its
 * records, or in automatic mode walks the saved selection one instrument after another. User
 * actions only set request flags (a pending choice, collect, cancel, close). A timer tick serves
 * them in a fixed order: the automatic step, the new choice, the exchange that wakes and
 * identifies the instrument, the clock, and then the collection. The in-tick flag keeps ticks from
 * overlapping. A close asked for during a tick is deferred until the tick ends. Unloading runs
 * only once, from closing or from the destructor, and it also schedules the next periodic run.
 */
#include "collection/ui/frmColeta.h"

#include "collection/RecordStore.h"
#include "collection/ui/frmMsgCol.h"
#include "collection/ui/frmSelEquip.h"
#include "comm/CommState.h"
#include "comm/CommTiming.h"
#include "comm/CommWait.h"
#include "comm/DeviceClock.h"
#include "comm/DeviceModels.h"
#include "comm/Identification.h"
#include "comm/ModbusCodec.h"
#include "comm/ModbusProtocol.h"
#include "comm/NativeProtocol.h"
#include "comm/modComm.h"
#include "core/Config.h"
#include "core/ErrorReporter.h"
#include "core/Messages.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "core/SettingKeys.h"
#include "core/Settings.h"
#include "core/Texts.h"
#include "database/engine/Database.h"
#include "database/engine/Engine.h"
#include "database/engine/EngineError.h"
#include "database/engine/Recordset.h"

#ifdef QV_HAVE_SPEC_DIALOG
#include "collection/ui/frmEspecificacao.h"
#endif

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

namespace qv::collection {

namespace {

const QString kPlace = QStringLiteral("frmColeta, tmComm_Timer");
// The exchange counter goes from 1 to 20 and then wraps to 1, so identification, which happens on
// tick 1, is repeated every 20 ticks.
constexpr int kTicksPerRound = 20;
// Once an instrument is identified, its clock is read again on this tick of each round.
constexpr int kClockTick = 6;
constexpr int kModbusIdentAttempts = 3;
constexpr int kWakeAttemptsManual = 7;
constexpr int kWakeAttemptsAuto = 3;

// Positions are 1-based, as in the answer's layout: chars(answer, 20, 6) gives bytes 19 to 24.
// mid() cuts at the end, so a short answer gives fewer characters.
QString chars(const QByteArray& answer, int first, int count) {
    return QString::fromLatin1(answer.mid(first - 1, count));
}

// A message of several lines as one line of the run's log (the blanks of a
// list text are kept).
QString oneLine(QString text) {
    return text.replace(u'\n', u' ');
}

// The engine's last error as the reporter takes it.
ErrorInfo engineFailure(const QString& message) {
    // Number and source always come from the engine's last error; a non-empty message replaces
    // only its description.
    const db::EngineError& e = db::lastError();
    ErrorInfo info;
    info.number = e.number;
    info.source = e.source;
    info.description = message.isEmpty() ? e.description : message;
    return info;
}

ErrorInfo fileFailure(const QString& path, const QString& reason) {
    ErrorInfo info;
    info.source = path;
    info.description = reason;
    return info;
}

// A big-endian 16-bit register: the bytes 0x01 0x2C give 256 + 44 = 300. An answer shorter than
// two bytes gives 0.
int registerValue(const QByteArray& data) {
    if (data.size() < 2) {
        return 0;
    }
    return (static_cast<quint8>(data.at(0)) << 8) | static_cast<quint8>(data.at(1));
}

} // namespace

// The timer is created here but not started; activate() starts it once the list is filled.
frmColeta::frmColeta(db::Database& mainDb, db::Database* probeDb, QWidget* parent)
    : QDialog(parent), m_mainDb(mainDb), m_probeDb(probeDb), m_listener(&listenerConnections) {
    setObjectName(QStringLiteral("frmColeta"));
    setModal(true);
    buildWindow();
    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("tmComm"));
    m_timer->setInterval(m_timing.tickMs);
    connect(m_timer, &QTimer::timeout, this, &frmColeta::tmComm_Timer);
}

frmColeta::~frmColeta() {
    // unload() runs only once, so a window that was already closed does nothing more here.
    unload();
}

void frmColeta::setTiming(const ColetaTiming& timing) {
    m_timing = timing;
    // The running timer takes the new interval too.
    m_timer->setInterval(timing.tickMs);
}

// ---------------------------------------------------------------------------
// Layout

void frmColeta::buildWindow() {
    setWindowTitle(Texto(1370));
    auto* root = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    m_lsEquip = new QListWidget(this);
    m_lsEquip->setObjectName(QStringLiteral("lsEquip"));
    // A fixed-width font keeps the padded serial and reference columns of each list text lined up.
    QFont mono(QStringLiteral("Monospace"));
    mono.setStyleHint(QFont::TypeWriter);
    m_lsEquip->setFont(mono);
    m_lsEquip->setMinimumWidth(260);
    // A click and an activation (Enter or double click) both choose the row.
    const auto pick = [this](QListWidgetItem* item) { lsEquip_Click(m_lsEquip->row(item)); };
    connect(m_lsEquip, &QListWidget::itemClicked, this, pick);
    connect(m_lsEquip, &QListWidget::itemActivated, this, pick);
    top->addWidget(m_lsEquip, 1);

    auto* side = new QVBoxLayout;
    auto* coletarRow = new QHBoxLayout;
    m_lbColetar = new QLabel(Texto(1395), this);
    m_cbColetar = new QComboBox(this);
    m_cbColetar->setObjectName(QStringLiteral("cbColetar"));
    m_cbColetar->addItems({QStringLiteral("TODOS"), QString::fromUtf8("Grandezas Elétricas"),
                           QString::fromUtf8("Ocorrências"),
                           QString::fromUtf8("Conteúdos Harmônicos")});
    // Stays disabled until showForProtocol() finds a ModBus instrument that is not portable.
    m_cbColetar->setEnabled(false);
    // Choosing what to collect starts the collection, as the start button does.
    connect(m_cbColetar, &QComboBox::activated, this, [this] {
        if (m_activated && m_botColetar->isEnabled()) {
            botColetar_Click();
        }
    });
    coletarRow->addWidget(m_lbColetar);
    coletarRow->addWidget(m_cbColetar, 1);
    side->addLayout(coletarRow);

    auto* serieRow = new QHBoxLayout;
    m_lbSerieCaption = new QLabel(Texto(1420), this);
    m_lbSerie = new QLabel(this);
    m_lbSerie->setObjectName(QStringLiteral("lbSerie"));
    serieRow->addWidget(m_lbSerieCaption);
    serieRow->addWidget(m_lbSerie, 1);
    side->addLayout(serieRow);

    m_fraLocalizacao = new QGroupBox(Texto(1415), this);
    auto* locLayout = new QVBoxLayout(m_fraLocalizacao);
    m_lbLocalizacao = new QLabel(m_fraLocalizacao);
    m_lbLocalizacao->setObjectName(QStringLiteral("lbLocalizacao"));
    m_lbLocalizacao->setWordWrap(true);
    locLayout->addWidget(m_lbLocalizacao);
    side->addWidget(m_fraLocalizacao);

    m_pointers = new QWidget(this);
    auto* pointerGrid = new QGridLayout(m_pointers);
    pointerGrid->setContentsMargins(0, 0, 0, 0);
    // Four caption and value rows. readPointers() fills value 0 with the stored read position, 1
    // with the bank, 2 with the newest record and 3 with the probe scaling.
    const int pointerTexts[] = {1410, 1405, 1400, 1390};
    for (int i = 0; i < 4; ++i) {
        pointerGrid->addWidget(new QLabel(Texto(pointerTexts[i]), m_pointers), i, 0);
        auto* value = new QLabel(m_pointers);
        value->setObjectName(QStringLiteral("lbPonteiro%1").arg(i));
        pointerGrid->addWidget(value, i, 1);
        m_pointerValues << value;
    }
    m_pointers->setVisible(false);
    side->addWidget(m_pointers);
    side->addStretch(1);

    m_botSelecionar = new QPushButton(Texto(1373), this);
    m_botSelecionar->setObjectName(QStringLiteral("botSelecionar"));
    connect(m_botSelecionar, &QPushButton::clicked, this, &frmColeta::botSelecionar_Click);
    side->addWidget(m_botSelecionar);
    // The start button and "Cancelar" share one place.
    m_botColetar = new QPushButton(Texto(1375), this);
    m_botColetar->setObjectName(QStringLiteral("botColetar"));
    // None of the three becomes the dialog's default button, so Enter does not press one.
    m_botColetar->setAutoDefault(false);
    connect(m_botColetar, &QPushButton::clicked, this, &frmColeta::botColetar_Click);
    side->addWidget(m_botColetar);
    m_botCancelar = new QPushButton(Texto(1385), this);
    m_botCancelar->setObjectName(QStringLiteral("botCancelar"));
    m_botCancelar->setAutoDefault(false);
    m_botCancelar->setVisible(false);
    connect(m_botCancelar, &QPushButton::clicked, this, &frmColeta::botCancelar_Click);
    side->addWidget(m_botCancelar);
    m_botFechar = new QPushButton(Texto(1380), this);
    m_botFechar->setObjectName(QStringLiteral("botFechar"));
    m_botFechar->setAutoDefault(false);
    connect(m_botFechar, &QPushButton::clicked, this, &frmColeta::botFechar_Click);
    side->addWidget(m_botFechar);
    top->addLayout(side);
    root->addLayout(top, 1);

    m_lbStatus = new QLabel(this);
    m_lbStatus->setObjectName(QStringLiteral("lbStatus"));
    root->addWidget(m_lbStatus);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("pbColeta"));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    root->addWidget(m_progress);

    m_sBar = new QStatusBar(this);
    m_sBar->setObjectName(QStringLiteral("sBar"));
    m_sBar->setSizeGripEnabled(false);
    // The status panel stretches three times as wide as the protocol and clock panels. setPanel()
    // and panel() find the labels by key.
    for (const QString& key : {kPanelStatus, kPanelProtocol, kPanelClock}) {
        auto* label = new QLabel(m_sBar);
        label->setObjectName(key);
        label->setFrameShape(QFrame::StyledPanel);
        m_sBar->addPermanentWidget(label, key == kPanelStatus ? 3 : 1);
        m_panels.insert(key, label);
    }
    root->addWidget(m_sBar);
    resize(640, 380);
}

// ---------------------------------------------------------------------------
// Activation

void frmColeta::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_activated) {
        // After the window has been painted, as an activation would.
        QMetaObject::invokeMethod(this, &frmColeta::activate, Qt::QueuedConnection);
    }
}

void frmColeta::readSelectionSettings() {
    namespace k = setting;
    m_selection = readSetting(k::Selecao, k::AutoEquip, QString());
    for (const int n : {1, 2, 3, 4, 6}) {
        // Keys 1 to 4 and 6 are read here. Key 5 is written only by the selection button.
        m_autoEquip[n] = readSettingInt(k::Selecao, k::autoEquipKey(n), QStringLiteral("0"));
    }
}

void frmColeta::writeChtFile() {
    // Diagnostic output goes to the data folder: the program folder is read-only.
    QFile f(findFileNoCase(state().dataPath, QStringLiteral("cht.txt")));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        reportError(kPlace, fileFailure(f.fileName(), f.errorString()));
        return;
    }
    f.write("\nLog de CHT\n\n");
}

// Runs once per window. If the instrument count cannot be read, if there are no instruments, or if
// loading the rows aborts, the window closes before the timer starts. Otherwise the list is
// filled, the timer starts and, when a listener has set auto-start, the automatic run begins at
// once.
void frmColeta::activate() {
    if (m_activated || m_unloaded) {
        return;
    }
    m_activated = true;
    if (state().testMode) {
        writeChtFile();
    }
    readSelectionSettings();

    for (QWidget* w : std::initializer_list<QWidget*>{
             m_lsEquip, m_lbColetar, m_cbColetar, m_lbSerieCaption, m_lbSerie, m_fraLocalizacao}) {
        // An automatic run has no manual choice: the list and choice widgets are hidden and the
        // selection button is shown instead.
        w->setVisible(!m_auto);
    }
    m_botSelecionar->setVisible(m_auto);
    m_botColetar->setEnabled(false);
    if (m_auto) {
        m_step = 0;
        // For the selection "|A|B|" the line begins with "2".
        statusLine(QString::number(selectionCount(m_selection)) + Texto(1374));
    }

    const QVariant count = m_mainDb.scalar(QStringLiteral("SELECT COUNT(*) FROM Equip"));
    // An invalid value means the query failed, while a count of zero is a valid answer that has
    // its own warning.
    if (!count.isValid()) {
        reportError(kPlace, engineFailure({}));
        requestClose();
        return;
    }
    if (count.toInt() == 0) {
        messages().show(Texto(1376), MsgButtons::Ok, MsgIcon::Warning, Texto(1460));
        requestClose();
        return;
    }
    ErrorGuard guard(QStringLiteral("frmColeta, Form_Activate"));
    if (guard.run([this] { loadRows(); }) == ErrorGuard::Outcome::Aborted) {
        requestClose();
        return;
    }
    fillList();
    refreshButtons();

    m_timer->start();
    // A close asked for during the steps above ends the window here, before any run starts.
    if (m_close) {
        requestClose();
        return;
    }
    if (state().autoStart) {
        botColetar_Click();
    }
}

// Each instrument whose model row matches its protocol and stores records. The row matches when
// ProTenorix is set only for protocol S and ProModBus only for M, so any other protocol matches
// only a model row with both flags clear. A failed query throws, and activate() turns that into a
// close.
void frmColeta::loadRows() {
    m_rows.clear();
    // A model row for the instrument's protocol that says the model stores records.
    auto rs = m_mainDb.openReadOnly(QStringLiteral(
        "SELECT E.Ref, E.Serie, E.Meio, E.Porta FROM Equip E JOIN [Det~Equip] D "
        "ON D.Ref = E.Ref AND (D.ProTenorix <> 0) = (UPPER(E.Protocolo) = 'S') "
        "AND (D.ProModBus <> 0) = (UPPER(E.Protocolo) = 'M') "
        "WHERE D.ColetaReg <> 0 ORDER BY E.Ref COLLATE NOCASE, E.Serie COLLATE NOCASE"));
    if (!rs) {
        throw StepError(engineFailure({}));
    }
    for (bool ok = rs->moveFirst(); ok && !rs->isEOF(); ok = rs->moveNext()) {
        m_rows.append({rs->value(0).toString(), rs->value(1).toString(),
                       rs->value(2).toString().toUpper(), rs->value(3).toInt()});
    }
}

CallIn frmColeta::callIn() const {
    return {state().callIn, state().callInPort};
}

QList<ListenerConnection> frmColeta::listenerTable() const {
    // With no listener function the table is empty, so devices that call in get no list entry.
    return m_listener ? m_listener() : QList<ListenerConnection>{};
}

// Adds one list row per path that listPaths() returns. m_meios and m_caminhos run in parallel with
// the rows, so a row index finds its medium and path. The first row of the last chosen reference
// and serial, compared without case, is the one chosen again.
void frmColeta::fillList() {
    m_lsEquip->clear();
    m_meios.clear();
    m_caminhos.clear();
    const QList<ListenerConnection> table = listenerTable();
    const CallIn call = callIn();
    int preselect = -1;
    for (const Row& row : m_rows) {
        const QString text = listText(row.serie, row.ref);
        for (const QString& path : listPaths(row.medium, row.porta, table, call)) {
            if (preselect < 0 && row.ref.compare(state().EquipSel1, Qt::CaseInsensitive) == 0 &&
                row.serie.compare(state().SerieSel1, Qt::CaseInsensitive) == 0) {
                preselect = m_lsEquip->count();
            }
            m_lsEquip->addItem(text);
            m_meios << row.medium;
            m_caminhos << path;
        }
    }
    // The last chosen instrument is chosen again (an automatic run chooses its own).
    if (preselect >= 0 && !m_auto) {
        lsEquip_Click(preselect);
    }
}

// ---------------------------------------------------------------------------
// User actions: they only set requests, which the next tick serves.

void frmColeta::lsEquip_Click(int row) {
    // Rows out of range are ignored.
    if (row < 0 || row >= m_lsEquip->count()) {
        return;
    }
    m_lsEquip->setCurrentRow(row);
    m_choice = {m_lsEquip->item(row)->text(), m_meios.value(row), m_caminhos.value(row)};
    // Stops any exchange in progress so that the next tick can serve the new choice.
    cancelComm();
    m_choicePending = true;
    // Another instrument is collected only when the user asks again.
    if (!m_auto) {
        m_collect = false;
    }
}

void frmColeta::botColetar_Click() {
    // Starting from step 0 with no cancel set lets autoStep() begin a fresh run.
    m_step = 0;
    m_cancel = false;
    m_collect = true;
    m_started.start();
    AutoSchedule schedule{m_autoEquip[6], state().countdown};
    nudgeCountdown(schedule);
    m_autoEquip[6] = schedule.interval;
    state().countdown = schedule.countdown;
    // In automatic mode the first step runs now instead of waiting for a tick. The in-tick flag
    // makes any timer tick that fires during the step's modal windows return at once.
    if (m_auto && !m_inTick) {
        refreshButtons();
        // As a tick: the timer must not run one while this step is on the stack.
        m_inTick = true;
        ErrorGuard guard(kPlace);
        guard.run([this] { autoStep(); });
        m_inTick = false;
        refreshButtons();
        if (m_close) {
            requestClose();
        }
    }
}

void frmColeta::botCancelar_Click() {
    // Only the flag is set here: the tick shows the cancel text, and autoStep() logs it and
    // finishes the run.
    m_cancel = true;
    AutoSchedule schedule{m_autoEquip[6], state().countdown};
    nudgeCountdown(schedule);
    m_autoEquip[6] = schedule.interval;
    state().countdown = schedule.countdown;
    state().autoStart = false;
}

void frmColeta::botFechar_Click() {
    // Inside a tick the window is not closed here: tmComm_Timer() closes it when the tick ends.
    m_close = true;
    cancelComm();
    state().autoStart = false;
    if (!m_inTick) {
        requestClose();
    }
}

void frmColeta::reject() {
    // Escape and the window's own reject path behave like the close button.
    botFechar_Click();
}

void frmColeta::closeEvent(QCloseEvent* event) {
    if (m_inTick) {
        // The tick on the stack still uses the window: it closes it when it ends.
        m_close = true;
        cancelComm();
        state().autoStart = false;
        event->ignore();
        return;
    }
    // Outside a tick the window unloads before the base class closes it.
    unload();
    QDialog::closeEvent(event);
}

void frmColeta::botSelecionar_Click() {
    namespace k = setting;
    QString selection = m_selection;
    // The selection changes only when the dialog ends with OK.
    if (runSelectionDialog(selection)) {
        m_selection = selection;
        readSelectionSettings(); // the period the dialog saved
        // readSelectionSettings() also reloads the stored selection, so the one just chosen is put
        // back before it is saved.
        m_selection = selection;
        writeSetting(k::Selecao, k::AutoEquip, m_selection);
        for (const int n : {1, 2, 3, 4, 6}) {
            writeSettingNumber(k::Selecao, k::autoEquipKey(n), m_autoEquip[n]);
        }
    }
    // Written even when the dialog was cancelled: an empty selection gives 0, and any selection of
    // four or more characters gives 1.
    writeSettingNumber(k::Selecao, k::autoEquipKey(5), m_selection.size() >= 4 ? 1 : 0);
    statusLine(QString::number(selectionCount(m_selection)) + Texto(1374));
    refreshButtons();
}

bool frmColeta::runSelectionDialog(QString& selection) {
    frmSelEquip dialog(m_mainDb, this);
    dialog.setSelection(selection);
    dialog.exec();
    if (dialog.ok()) {
        selection = dialog.selection();
    }
    return dialog.ok();
}

void frmColeta::requestClose() {
    m_close = true;
    unload();
    // Ends the modal exec() with Rejected. Unloading first stops the timer, so no tick runs while
    // the dialog goes away.
    QDialog::done(QDialog::Rejected);
}

// Guarded by its flag, so closing and then destroying the window unload it once. Beyond stopping
// the timer and closing the channels, it saves the configuration, restores the cursor, hands the
// schedule and the call-in mark back to the program state and clears auto-start.
void frmColeta::unload() {
    if (m_unloaded) {
        return;
    }
    m_unloaded = true;
    if (m_timer != nullptr) {
        m_timer->stop();
    }
    closeChannels();
    // Nothing waits any more; the next window starts without the abort flag.
    clearCancelComm();
    SalvaConfig();
    // setCollecting() pushes a busy cursor; popping every override cursor leaves none behind when
    // a collection is cut short.
    while (QApplication::overrideCursor() != nullptr) {
        QApplication::restoreOverrideCursor();
    }
    AutoSchedule schedule{m_autoEquip[6], state().countdown};
    CallIn call = callIn();
    scheduleAfterClose(schedule, call);
    m_autoEquip[6] = schedule.interval;
    state().countdown = schedule.countdown;
    state().callIn = call.active;
    state().autoStart = false;
}

// ---------------------------------------------------------------------------
// The tick

void frmColeta::tmComm_Timer() {
    if (m_inTick || m_unloaded || !m_activated) {
        return;
    }
    m_inTick = true;
    // The timer is stopped for the length of the tick and started again after it, so ticks never
    // overlap and the interval counts from the end of each tick.
    m_timer->stop();
    tickBody();
    m_inTick = false;
    if (m_close) {
        requestClose();
        return;
    }
    if (!m_unloaded) {
        m_timer->start();
    }
}

// Each step runs under the error guard, and a close set by any step ends the tick before the steps
// that follow. The choice is served before the exchange, so talk() already works with the new
// instrument.
void frmColeta::tickBody() {
    if (m_close) {
        return;
    }
    ErrorGuard guard(kPlace);
    guard.run([this] { autoStep(); });
    refreshButtons();
    if (m_close) {
        return;
    }

    bool newChoice = false;
    if (m_choicePending) {
        newChoice = true;
        guard.run([this] { serveChoice(); });
        if (m_close) {
            return;
        }
    }
    if (!m_serie.isEmpty() && !m_ref.isEmpty()) {
        guard.run([this] { talk(); });
    }
    // An automatic run collects only the instrument it is at.
    const bool collecting = m_collect && (!m_auto || m_step == 2);
    if (!m_cancel && !m_close && !m_choicePending && !m_serie.isEmpty()) {
        guard.run([&] {
            // The clock is read when a new choice is made, before each collection, and on tick 6
            // of each round.
            if (m_identified && (newChoice || collecting || m_tick == kClockTick)) {
                readClock();
            }
            if (collecting) {
                if (m_identified) {
                    collect();
                } else if (m_tick != 0) {
                    // Identify again on the next tick before collecting.
                    m_tick = 0;
                }
            }
        });
    }
    // The panel keeps showing that the run was cancelled until another step overwrites it.
    if (!m_close && m_cancel) {
        setPanel(kPanelStatus, Texto(1080));
    }
}

void frmColeta::serveChoice() {
    // Clears what cancelComm() set when the choice was made, so the new instrument's exchanges are
    // not taken as cancelled.
    clearCancelComm();
    QString serie;
    QString ref;
    parseListText(m_choice.text, &serie, &ref);
    // The bus is released while the port of the previous native instrument is
    // still open: on a closed port the release would never be sent.
    const ProgramState& was = state();
    // The reference reads the state before it is overwritten below. Only a change away from a
    // native instrument whose port is still open counts.
    const bool release = was.ProtSel == 1 && commState().serial && commState().serial->isOpen() &&
                         (ref != was.EquipSel1 || serie != was.SerieSel1);
    LiberaBarramento(ref, serie);
    if (release) {
        // Closing the port at once would drop the second release still queued.
        Espera(commTiming().busReleasePauseMs);
    }
    closeChannels();

    state().EquipSel1 = ref;
    state().SerieSel1 = serie;
    m_serie = serie;
    m_ref = ref;
    m_identified = false;
    m_clockRead = false;
    m_firmware.clear();
    m_probes.clear();
    m_choicePending = false;
    m_tick = 0;

    InstrumentEntry entry;
    QString message;
    // When loading fails, the serial and reference are cleared so that talk() skips this
    // instrument, and the throw goes to the tick's guard.
    if (!loadInstrument(m_mainDb, ref, serie, &entry, &message)) {
        m_serie.clear();
        m_ref.clear();
        m_collect = false;
        throw StepError(engineFailure(message));
    }
    m_instrument = entry;
    // Protocol 1 is native; any other value, 0 included, is treated as ModBus (2).
    m_protocol = entry.protocol == 1 ? 1 : 2;
    state().ProtSel = m_protocol;

    // A ModBus instrument without an address is only reported here; talk() then refuses to ask it
    // anything.
    if (m_protocol == 2 && entry.address == 0) {
        const QString text = Texto(1450) + serie + QStringLiteral(" - ") + ref + Texto(1455);
        if (m_auto) {
            log(text);
            m_collect = false;
        } else {
            messages().show(text, MsgButtons::Ok, MsgIcon::Critical, Texto(1460));
        }
    }

    ProgramState& st = state();
    st.VelocSel = entry.speedCode;
    st.MeioSel = m_choice.medium.isEmpty() ? entry.medium : m_choice.medium;
    st.IPSel = entry.ip;
    // A serial instrument uses its stored port. Every other medium uses the list path, for example
    // "3500" gives 3500.
    st.PortaSel = st.MeioSel == QLatin1String("S") ? entry.port : m_choice.path.toInt();
    st.FoneSel = entry.phone;

    if (st.MeioSel == QLatin1String("S")) {
        if (!AbreSerial()) {
            // In automatic mode the serial and reference are cleared and collect is set false, so
            // autoStep() moves on to the next row. The manual window closes instead.
            if (m_auto) {
                // The run goes on with the next instrument.
                log(Texto(1825));
                m_collect = false;
                m_serie.clear();
                m_ref.clear();
            } else {
                messages().show(Texto(1825), MsgButtons::Ok, MsgIcon::Warning, Texto(1460));
                m_close = true;
            }
            return;
        }
        AjustaVelocidade(m_protocol);
    }

    showForProtocol();
    m_lbLocalizacao->setText(entry.location);
    m_lbSerie->setText(serie);
    if (!m_auto) {
        statusLine(Texto(1445));
        m_botColetar->setEnabled(true);
    }
    m_progress->setValue(0);
    // The clock panel is empty for instruments without a clock.
    setPanel(kPanelClock, entry.hasClock ? Texto(1470) : QString());
    m_tick = 0;
    setPanel(kPanelStatus, Texto(1480) + serie + QStringLiteral(" - ") + ref);
}

void frmColeta::showForProtocol() {
    setPanel(kPanelProtocol, Texto(1430) + (m_protocol == 1 ? QStringLiteral("Tenorix")
                                                            : QStringLiteral("ModBus")));
    const bool choose = m_protocol == 2 && !m_instrument.portable;
    if (!choose) {
        m_cbColetar->setCurrentIndex(0);
    }
    m_cbColetar->setEnabled(choose && !m_busy);
    // The pointer rows are shown only for ModBus in test mode.
    m_pointers->setVisible(m_protocol == 2 && state().testMode);
}

// The counter advances on every tick. processMessages() can deliver a new choice or a close, so
// both are checked before anything is sent. A selectable native instrument is woken on every tick
// and identified only on tick 1. A ModBus instrument is identified on tick 1 only.
void frmColeta::talk() {
    m_tick = m_tick >= kTicksPerRound ? 1 : m_tick + 1;
    processMessages();
    if (m_close || m_choicePending) {
        return;
    }
    if (m_protocol == 2) {
        if (m_instrument.address == 0) {
            // Nothing can be asked of an instrument without an address.
            setErroComm(0);
            FalhaLeitura(this);
            m_collect = false;
            return;
        }
        if (m_tick == 1) {
            identifyModBus();
            if (m_identified && state().testMode) {
                readPointers();
            }
        }
        return;
    }
    setPanel(kPanelStatus, Texto(1515));
    if (isNativeSelectable(m_ref) && !wakeNative()) {
        noAnswer();
        return;
    }
    if (m_tick == 1) {
        identifyNative();
    }
}

bool frmColeta::wakeNative() {
    const int attempts = m_auto ? kWakeAttemptsAuto : kWakeAttemptsManual;
    // The wake command is "C" followed by the serial. Any answer that contains "OK" counts as
    // awake. There are 7 tries in a manual window and 3 in an automatic run, with a pause before
    // each try after the first.
    const QByteArray command = "C" + m_serie.toLatin1();
    for (int i = 0; i < attempts; ++i) {
        if (commCancelled() || m_close) {
            return false;
        }
        // A pause that Espera() reports as failed ends the tries at once.
        if (i > 0 && !Espera(m_timing.wakePauseMs)) {
            return false;
        }
        if (ComandoNativo(command, 6, false, 0).contains("OK")) {
            return true;
        }
    }
    return false;
}

void frmColeta::noAnswer() {
    // Resetting the counter makes the next tick's talk() reach tick 1 and try to identify again.
    m_tick = 0;
    m_identified = false;
    // An exchange cut short by another choice or by closing is no failure.
    if (commCancelled() || m_choicePending || m_close) {
        return;
    }
    FalhaLeitura(this);
    if (m_auto) {
        log(Texto(1490));
        m_collect = false;
    } else {
        messages().show(Texto(1490), MsgButtons::Ok, MsgIcon::Warning, Texto(1460));
    }
}

void frmColeta::mismatch(const QString& text) {
    // Clearing collect keeps a wrong instrument from being collected. Automatic runs log the text
    // on one line instead of showing a box.
    m_identified = false;
    m_collect = false;
    if (m_auto) {
        log(oneLine(text));
    } else {
        messages().show(text, MsgButtons::Ok, MsgIcon::Warning, Texto(1505));
    }
}

void frmColeta::identifyNative() {
    // Asks "PNS" for 25 bytes. The mismatch text shows the reference found (characters 1 to 7,
    // group B only) and the serial found (characters 20 to 25).
    const QByteArray answer = ComandoNativo("PNS", 25, false, -1);
    if (answer == kFalha) {
        noAnswer();
        return;
    }
    const IdentGroup group = identGroup(m_ref);
    if (!pnsMatches(answer, m_ref, m_serie, group)) {
        QString text = Texto(1500) + QStringLiteral("\n\n");
        if (group == IdentGroup::B) {
            text += QStringLiteral("REF: ") + chars(answer, 1, 7) + u'\n';
        }
        mismatch(text + QString::fromUtf8("SÉRIE: ") + chars(answer, 20, 6));
        return;
    }
    const QString version = pnsFirmware(answer);
    const bool changed = version != m_firmware;
    m_firmware = version;
    m_identified = true;
    // The protocol panel and area choice are refreshed only when the firmware version differs from
    // the one already known.
    if (changed) {
        showForProtocol();
    }
    setPanel(kPanelStatus, Texto(1510));
}

void frmColeta::identifyModBus() {
    DeviceIdentity identity;
    QString message;
    IdentResult result = IdentResult::NoAnswer;
    // Only a missing answer is retried, up to three times. A cancel, a close or a new choice stops
    // the tries without any message.
    for (int attempt = 0; attempt < kModbusIdentAttempts; ++attempt) {
        if (commCancelled() || m_close || m_cancel || m_choicePending) {
            return;
        }
        result = IdentificaModBus(this, m_ref, m_serie, {m_instrument.address}, &identity, nullptr,
                                  false, &message);
        if (result != IdentResult::NoAnswer) {
            break;
        }
    }
    switch (result) {
    case IdentResult::Cancelled:
        return;
    case IdentResult::NoAnswer:
        noAnswer();
        return;
    case IdentResult::Mismatch:
        mismatch(message);
        // Nothing more is said to an instrument that is not the chosen one.
        m_serie.clear();
        m_ref.clear();
        return;
    case IdentResult::Ok:
        break;
    }
    m_firmware = identity.version;
    m_identified = true;
    m_probes.clear();
    // The probe table follows the firmware just read; without a probe database it stays empty.
    if (m_probeDb != nullptr && !loadProbeTable(*m_probeDb, m_ref, m_firmware, &m_probes)) {
        throw StepError(engineFailure({}));
    }
    setPanel(kPanelStatus, Texto(1510));
}

void frmColeta::readPointers() {
    // Holding registers 2144 (probe scaling), 20 (bank last written) and 13
    // (newest quantity record), and the position the last collection read up to.
    const int address = m_instrument.address;
    const QByteArray scaling = ComandoModBus(this, address, modbus::ReadHoldingRegisters, 2144, 1);
    const QByteArray bank = ComandoModBus(this, address, modbus::ReadHoldingRegisters, 20, 1);
    const QByteArray newest = ComandoModBus(this, address, modbus::ReadHoldingRegisters, 13, 1);
    auto show = [](QLabel* label, const QByteArray& data) {
        // A failed or busy answer shows "?" rather than a number.
        label->setText(data == kFalha || data == kOcupado ? QStringLiteral("?")
                                                          : QString::number(registerValue(data)));
    };
    show(m_pointerValues[1], bank);
    show(m_pointerValues[2], newest);
    show(m_pointerValues[3], scaling);
    m_pointerValues[0]->clear();
    const QString path = instrumentDbPath(state().dataPath, m_ref, m_serie);
    // The read position comes from the instrument's own database, and only when that database
    // exists and its positions load; otherwise the label stays empty.
    if (db::Engine::exists(path)) {
        if (auto db = db::Engine::open(path, false)) {
            RegPos positions;
            if (RecordStore(*db).loadPositions(positions)) {
                m_pointerValues[0]->setText(QString::number(positions.grand.lastRead.position));
            }
        }
    }
}

void frmColeta::readClock() {
    if (!m_instrument.hasClock) {
        return;
    }
    // m_clockRead remembers whether the last read succeeded. The clock is shown only when it did.
    m_clockRead = LeRelogio(this, m_protocol, m_ref, m_instrument.address);
    if (m_clockRead) {
        MostraRelogio(this, commState().RelogioEquip);
    }
}

void frmColeta::collect() {
    CollectionRequest request;
    request.instrument = m_instrument;
    request.firmware = m_firmware;
    request.mode = m_auto ? CollectMode::Automatic : CollectMode::Manual;
    static const AreaChoice choices[] = {AreaChoice::All, AreaChoice::Grand, AreaChoice::Ocorre,
                                         AreaChoice::CH};
    // The area index is clamped to 0..3, so a combo with no current item (-1) collects all areas.
    request.choice = choices[std::clamp(m_cbColetar->currentIndex(), 0, 3)];
    request.testMode = state().testMode;
    request.probeTable = m_probes;
    request.dataPath = state().dataPath;
    request.mainDb = &m_mainDb;
    request.timing = m_timing.session;
    request.commitIntervalMs = m_timing.commitIntervalMs;

    // An earlier cancel is cleared so it does not stop this collection. The busy flag keeps the
    // area combo disabled while collectInstrument() runs with this window as its host. Collect is
    // false afterwards, so each request collects once.
    m_cancel = false;
    m_busy = true;
    setCollecting(true);
    m_summary = collectInstrument(request, *this);
    m_busy = false;
    m_collect = false;
    setCollecting(false);
}

void frmColeta::setCollecting(bool on) {
    m_lsEquip->setEnabled(!on);
    m_botColetar->setEnabled(!on);
    m_botFechar->setEnabled(!on);
    if (on) {
        m_cbColetar->setEnabled(false);
        // Each call with true pushes one busy cursor, and each call with false pops it again.
        QApplication::setOverrideCursor(Qt::BusyCursor);
    } else {
        showForProtocol();
        QApplication::restoreOverrideCursor();
    }
    if (!m_auto) {
        // Only the manual window swaps start and cancel here; refreshButtons() handles the
        // automatic run.
        m_botColetar->setVisible(!on);
        m_botCancelar->setVisible(on);
    }
}

void frmColeta::refreshButtons() {
    if (!m_auto) {
        return;
    }
    // An automatic run can be cancelled while it searches and collects.
    const bool running = m_step != 0;
    m_botColetar->setVisible(!running);
    m_botCancelar->setVisible(running);
    // Start is enabled only while idle and when the selection holds at least one entry.
    m_botColetar->setEnabled(!running && selectionCount(m_selection) > 0);
    m_botSelecionar->setEnabled(!running);
}

// ---------------------------------------------------------------------------
// The automatic run

void frmColeta::autoStep() {
    if (!m_auto) {
        return;
    }
    switch (m_step) {
    case 0:
        if (!m_collect) {
            return;
        }
        m_step = 1;
        [[fallthrough]];
    case 1:
        if (m_cancel) {
            // A run that finds nothing to reach can still be cancelled.
            log(Texto(1080));
            setPanel(kPanelStatus, Texto(1080));
            finishRun();
            return;
        }
        m_log.clear();
        log(QStringLiteral("Inicio de processo..."));
        if (!startNext(0)) {
            log(Texto(1786));
        }
        return;
    case 2:
        if (m_cancel) {
            log(Texto(1080));
            m_lsEquip->clearSelection();
            setPanel(kPanelStatus, Texto(1080));
            finishRun();
            return;
        }
        if (m_collect) {
            return;
        }
        if (!startNext(m_runRow + 1)) {
            finishRun();
        }
        return;
    default:
        finishRun();
        return;
    }
}

bool frmColeta::startNext(int from) {
    const QList<ListenerConnection> table = listenerTable();
    const CallIn call = callIn();
    // Searches rows from `from` onward for the first one that is both selected and reachable now.
    for (int i = std::max(from, 0); i < m_rows.size(); ++i) {
        const Row& row = m_rows.at(i);
        const QString text = listText(row.serie, row.ref);
        // Entries are list texts closed by "|": the selection "|A|B|" contains "B|".
        if (!m_selection.contains(text + u'|') || !reachable(row.medium, row.porta, table, call)) {
            continue;
        }
        m_runRow = i;
        m_step = 2;
        // The path is "0" for serial and the port for any other medium, as the list gives it for a
        // serial instrument or a gateway.
        const QString path =
            row.medium == QLatin1String("S") ? QStringLiteral("0") : QString::number(row.porta);
        m_lsEquip->setCurrentRow(-1);
        // Highlights the first list row with the same text, if one is shown.
        for (int r = 0; r < m_lsEquip->count(); ++r) {
            if (m_lsEquip->item(r)->text() == text) {
                m_lsEquip->setCurrentRow(r);
                break;
            }
        }
        m_choice = {text, row.medium, path};
        cancelComm();
        // Set up as a click on the row would be; the next tick serves the choice.
        m_choicePending = true;
        log(QStringLiteral("Iniciando coleta: ") + text);
        m_collect = true;
        return true;
    }
    return false;
}

// Appends the run's log to MLOGCOL.TXT in the data folder, shows the lines in a modal window and
// clears the list selection. A run started by auto-start then closes the window, at once or when
// the tick ends.
void frmColeta::finishRun() {
    m_collect = false;
    log(QStringLiteral("Coleta Terminada"));
    statusLine(Texto(1710));
    m_step = 0;
    m_runRow = -1;
    QString error;
    const QString path = findFileNoCase(state().dataPath, QStringLiteral("MLOGCOL.TXT"));
    if (!appendCollectionLog(path, m_log, &error)) {
        reportError(kPlace, fileFailure(path, error));
    }
    refreshButtons();
    showMessageWindow(m_log);
    m_lsEquip->clearSelection();
    if (state().autoStart) {
        state().autoStart = false;
        m_close = true;
        if (!m_inTick) {
            requestClose();
        }
    }
}

void frmColeta::showMessageWindow(const QStringList& lines) {
    // finishRun() calls this before it clears auto-start, so the message window is told whether a
    // listener started the run.
    frmMsgCol window(lines, state().autoStart, this);
    window.exec();
}

// ---------------------------------------------------------------------------
// CollectionHost and StatusPanels

void frmColeta::statusLine(const QString& text) {
    m_lbStatus->setText(text);
}

void frmColeta::progress(int done, int total) {
    // A total of zero still gives the range 0..1, since a range of 0..0 would make the bar a busy
    // indicator. The value is clamped to the range: 7 of 5 shows 5.
    m_progress->setRange(0, std::max(total, 1));
    m_progress->setValue(std::clamp(done, 0, std::max(total, 1)));
}

void frmColeta::log(const QString& text) {
    // Only automatic runs keep a log; a manual window shows its messages in boxes instead.
    if (m_auto) {
        m_log << logLine(oneLine(text));
    }
}

bool frmColeta::cancelRequested() {
    // The collection stops on cancel, on close, or when another instrument is chosen.
    return m_cancel || m_close || m_choicePending;
}

SpecificationAnswer frmColeta::specifyRuns(QList<RunSpecification>& runs) {
#ifdef QV_HAVE_SPEC_DIALOG
    return showSpecificationDialog(this, m_mainDb, runs);
#else
    Q_UNUSED(runs);
    // Without the dialog the records wait, unassigned, for the next collection.
    return SpecificationAnswer::Deferred;
#endif
}

void frmColeta::setPanel(const QString& key, const QString& text) {
    // A key with no panel is ignored.
    if (QLabel* label = m_panels.value(key)) {
        label->setText(text);
    }
}

QString frmColeta::panel(const QString& key) const {
    const QLabel* label = m_panels.value(key);
    return label != nullptr ? label->text() : QString();
}

void frmColeta::beep() {
    QApplication::beep();
}

} // namespace qv::collection
