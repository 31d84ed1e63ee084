/*
 * Runs the modal online-supervision window. It builds the quantity, waveform, harmonic, monitor
 * and log tabs, lists the registered instruments and polls the chosen one through an OnlineCycle.
 * User actions only set flags or queue requests on the cycle. A single-shot timer runs tick(),
 * which rebuilds the cycle through selectInstrument when the instrument changed, runs one cycle
 * and shows its CycleResult. m_inTick keeps ticks from nesting; a close or a file load made during
 * a tick waits for it to end (m_closing, m_pendingReadings). unload() runs once, saving the peak
 * period and settings and closing the databases. The window also serves the communication layer as
 * its StatusPanels.
 */
#include "online/ui/frmOnLine.h"

#include "consultation/ui/ChartView.h"

#include "comm/CommState.h"
#include "comm/CommTiming.h"
#include "comm/CommWait.h"
#include "comm/modComm.h"
#include "core/Config.h"
#include "core/Messages.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "core/Texts.h"
#include "database/engine/Database.h"
#include "database/engine/EngineError.h"
#include "database/engine/Recordset.h"
#include "registry/InstrumentDatabases.h"
#include "shell/Startup.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace qv::online {

namespace {

// Rows of the tab "Grandezas Elétricas" with their caption texts.
struct RowCaption {
    int row;
    int text;
};
// The row numbers are the indices in the cell names "CpME_R(row)" and the keys of m_rowCaptions.
// The demand rows below go to the side box instead of the main grid.
constexpr RowCaption kQuantityRows[] = {
    {0, 4330}, {1, 4270}, {2, 4275}, {3, 4280},  {4, 4285},  {5, 4290},
    {6, 4295}, {7, 4300}, {8, 4325}, {15, 4335}, {16, 4340},
};
constexpr RowCaption kDemandRows[] = {
    {9, 4250}, {10, 4245}, {11, 4240}, {12, 4235}, {13, 4230}, {14, 4225}, {17, 4255}, {18, 4220},
};
// Rows with S, T cells, and those with a total.
constexpr int kPhaseRows[] = {0, 1, 2, 4, 5, 6};
// Rows with a cell in the total column; each of them is also a phase row.
constexpr int kTotalRows[] = {0, 4, 5, 6};

// The list item: the serial left in 9 characters, " - ", the reference right
// in 9; a window takes them back from the first and the last 9 characters.
QString listItem(const QString& serie, const QString& ref) {
    // Both parts are cut to 9 characters. Example: serie "12345" and ref "QV3300C" give "12345
    // -   QV3300C". A longer serial or reference is truncated and cannot be matched whole
    // afterwards.
    return serie.leftJustified(9, u' ', true) + QStringLiteral(" - ") +
           ref.rightJustified(9, u' ', true);
}

bool isContained(const QString& ref, const char* list) {
    // This is a substring test on the "|"-separated list, so part of a name also matches. An empty
    // reference would match any list, so it is excluded.
    return !ref.isEmpty() && QString::fromLatin1(list).contains(ref);
}

// The two state pictures of the bank and alarm buttons: the first for an
// active output, the second for one that is off.
void showState(QPushButton* button, const QString& tag, bool first) {
    // The tag ("1", "0" or as loaded) is what collectReadings saves and what the blink restores
    // from; the style only shows the state.
    button->setProperty("tag", tag);
    button->setStyleSheet(first ? QStringLiteral("background-color: #2e9e3e; color: white;")
                                : QStringLiteral("background-color: #6b6b6b; color: white;"));
}

} // namespace

// The comm timer is single-shot and restarted at the end of each tick, so a slow exchange never
// queues further ticks. The blink timer repeats.
frmOnLine::frmOnLine(db::Database& mainDb, db::Database* tablesDb, QWidget* parent)
    : QDialog(parent), m_mainDb(mainDb), m_tablesDb(tablesDb) {
    setObjectName(QStringLiteral("frmOnLine"));
    setWindowTitle(Texto(4135));
    buildWindow();
    m_tmComm = new QTimer(this);
    m_tmComm->setObjectName(QStringLiteral("tmComm"));
    m_tmComm->setSingleShot(true);
    connect(m_tmComm, &QTimer::timeout, this, &frmOnLine::tmComm_Timer);
    m_tmBlink = new QTimer(this);
    m_tmBlink->setObjectName(QStringLiteral("tmBlink"));
    connect(m_tmBlink, &QTimer::timeout, this, &frmOnLine::tmBlink_Timer);
}

frmOnLine::~frmOnLine() {
    // Runs the same shutdown as a normal close when the window is destroyed without one.
    if (!m_unloaded) {
        unload();
    }
}

void frmOnLine::setTiming(const OnLineTiming& timing) {
    m_timing = timing;
}

void frmOnLine::buildWindow() {
    auto* top = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    m_cbEquip = new QComboBox(this);
    m_cbEquip->setObjectName(QStringLiteral("cbEquip"));
    // A monospaced font makes the fixed-width list items line up in columns.
    m_cbEquip->setMinimumContentsLength(21);
    QFont mono = m_cbEquip->font();
    mono.setFamily(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::TypeWriter);
    m_cbEquip->setFont(mono);
    // activated fires only on a user choice, not on setCurrentIndex.
    connect(m_cbEquip, &QComboBox::activated, this, &frmOnLine::cbEquip_Click);
    m_ckComm = new QCheckBox(QString::fromUtf8("Habilitar Comunicação"), this);
    m_ckComm->setObjectName(QStringLiteral("ckComm"));
    m_ckComm->setChecked(true);
    connect(m_ckComm, &QCheckBox::clicked, this, &frmOnLine::ckComm_Click);
    m_ckX = new QCheckBox(QStringLiteral("Medidas X 3"), this);
    m_ckX->setObjectName(QStringLiteral("ckX"));
    connect(m_ckX, &QCheckBox::clicked, this, &frmOnLine::ckX_Click);
    bar->addWidget(m_cbEquip);
    bar->addWidget(m_ckComm);
    bar->addWidget(m_ckX);
    bar->addStretch();
    // The demand alarm's mark sits where every tab and every model shows it,
    // also meters without bank outputs.
    m_btAl = new QLabel(QString::fromUtf8("\u25CF ") + Texto(4795), this);
    m_btAl->setObjectName(QStringLiteral("btAl"));
    m_btAl->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    m_btAl->setVisible(false);
    bar->addWidget(m_btAl);
    top->addLayout(bar);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("TabStrip1"));
    // The m_pages index plus one is the tab number given to the cycle. It agrees with the tab
    // widget's index because pages 4 and 5 are only appended after the first four, and 5 only
    // after 4.
    m_pages[0] = buildQuantities();
    m_pages[1] = buildWaves();
    m_pages[2] = new QWidget(this);
    {
        auto* layout = new QVBoxLayout(m_pages[2]);
        QStringList titles{Texto(4435)};
        // Column 0 is the harmonic order, followed by six channel columns, titled with texts 4440
        // to 4465 in steps of 5. The 26 rows match a Waveforms::Table.
        for (int t = 4440; t <= 4465; t += 5) {
            titles << Texto(t);
        }
        m_grid = buildGrid(titles, 26, m_pages[2]);
        m_grid->setObjectName(QStringLiteral("Grid"));
        layout->addWidget(m_grid);
    }
    m_pages[3] = buildMonitor();
    // Pages 4 and 5 hold the occurrence log (two columns) and the bank log (three columns).
    // showLogs sets their row counts.
    for (int i = 4; i < 6; ++i) {
        auto* page = new QWidget(this);
        auto* layout = new QVBoxLayout(page);
        auto* erase = new QPushButton(QStringLiteral("&Apagar"), page);
        const int g = i - 4;
        m_grid2Caption[static_cast<std::size_t>(g)] = new QLabel(page);
        layout->addWidget(m_grid2Caption[static_cast<std::size_t>(g)]);
        m_grid2[static_cast<std::size_t>(g)] =
            buildGrid(g == 0 ? QStringList{Texto(1180), Texto(3115)}
                             : QStringList{Texto(4420), Texto(4425), Texto(4430)},
                      0, page);
        m_grid2[static_cast<std::size_t>(g)]->setObjectName(QStringLiteral("Grid2(%1)").arg(g));
        layout->addWidget(m_grid2[static_cast<std::size_t>(g)], 1);
        layout->addWidget(erase, 0, Qt::AlignRight);
        m_pages[static_cast<std::size_t>(i)] = page;
        if (i == 4) {
            m_botApagaOco = erase;
            erase->setObjectName(QStringLiteral("botApagaOco"));
            connect(erase, &QPushButton::clicked, this, &frmOnLine::botApagaOco_Click);
        } else {
            m_botApagaManu = erase;
            erase->setObjectName(QStringLiteral("botApagaManu"));
            connect(erase, &QPushButton::clicked, this, &frmOnLine::botApagaManu_Click);
        }
    }
    const char* titles[] = {"Grandezas Elétricas ", "Formas de Onda ", "Harmônicos ", "Monitor"};
    for (int i = 0; i < 4; ++i) {
        m_tabs->addTab(m_pages[static_cast<std::size_t>(i)], QString::fromUtf8(titles[i]));
    }
    connect(m_tabs, &QTabWidget::currentChanged, this,
            [this](int index) { TabStrip1_Click(index + 1); });
    top->addWidget(m_tabs, 1);

    auto* buttons = new QHBoxLayout;
    m_botSalvar = new QPushButton(QStringLiteral("&Salvar"), this);
    m_botSalvar->setObjectName(QStringLiteral("botSalvar"));
    m_botCarregar = new QPushButton(QStringLiteral("&Carregar"), this);
    m_botCarregar->setObjectName(QStringLiteral("botCarregar"));
    m_botFechar = new QPushButton(Texto(1380), this);
    m_botFechar->setObjectName(QStringLiteral("botFechar"));
    connect(m_botFechar, &QPushButton::clicked, this, &frmOnLine::botFechar_Click);
    connect(m_botSalvar, &QPushButton::clicked, this, &frmOnLine::botSalvar_Click);
    connect(m_botCarregar, &QPushButton::clicked, this, &frmOnLine::botCarregar_Click);
    buttons->addWidget(m_botSalvar);
    buttons->addWidget(m_botCarregar);
    for (int i = 0; i < 2; ++i) {
        auto* foto = new QPushButton(
            i == 0 ? QStringLiteral("&Bitmap") : QStringLiteral("&T. Bitmap"), this);
        foto->setObjectName(QStringLiteral("botFoto(%1)").arg(i));
        connect(foto, &QPushButton::clicked, this, [this, i] { botFoto_Click(i); });
        buttons->addWidget(foto);
    }
    buttons->addStretch();
    buttons->addWidget(m_botFechar);
    top->addLayout(buttons);

    m_sBar = new QStatusBar(this);
    m_sBar->setObjectName(QStringLiteral("sBar"));
    m_sBar->setSizeGripEnabled(false);
    for (const QString& key : {kPanelStatus, kPanelProtocol, kPanelClock}) {
        auto* label = new QLabel(this);
        label->setObjectName(key);
        label->setFrameShape(QFrame::StyledPanel);
        // The status panel takes three times the stretch of the protocol and clock panels.
        m_sBar->addWidget(label, key == kPanelStatus ? 3 : 1);
        m_panels.insert(key, label);
    }
    top->addWidget(m_sBar);
}

QWidget* frmOnLine::buildQuantities() {
    auto* page = new QWidget(this);
    auto* layout = new QHBoxLayout(page);
    auto* grid = new QGridLayout;
    const auto valueLabel = [page](const QString& name) {
        auto* l = new QLabel(page);
        l->setObjectName(name);
        l->setFrameShape(QFrame::Panel);
        l->setFrameShadow(QFrame::Sunken);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setMinimumWidth(80);
        return l;
    };
    const int columns[] = {4305, 4310, 4315, 4320};
    for (int c = 0; c < 4; ++c) {
        auto* title = new QLabel(Texto(columns[c]), page);
        title->setAlignment(Qt::AlignCenter);
        grid->addWidget(title, 0, c + 1);
        m_columnTitles << title;
    }
    int line = 1;
    for (const RowCaption& rc : kQuantityRows) {
        auto* caption = new QLabel(Texto(rc.text), page);
        m_rowCaptions.insert(rc.row, caption);
        grid->addWidget(caption, line, 0);
        // These cell names are the keys that showResult fills and that the saved readings use,
        // written with "-" for "(" and without ")".
        const QString r = QStringLiteral("CpME_R(%1)").arg(rc.row);
        m_cells.insert(r, valueLabel(r));
        grid->addWidget(m_cells.value(r), line, 1);
        if (std::find(std::begin(kPhaseRows), std::end(kPhaseRows), rc.row) !=
            std::end(kPhaseRows)) {
            for (int p = 0; p < 2; ++p) {
                const QString n =
                    QStringLiteral("CpME_%1(%2)").arg(QChar(p == 0 ? u'S' : u'T')).arg(rc.row);
                m_cells.insert(n, valueLabel(n));
                grid->addWidget(m_cells.value(n), line, 2 + p);
            }
        }
        if (std::find(std::begin(kTotalRows), std::end(kTotalRows), rc.row) !=
            std::end(kTotalRows)) {
            const QString n = QStringLiteral("CpME_TOT(%1)").arg(rc.row);
            m_cells.insert(n, valueLabel(n));
            grid->addWidget(m_cells.value(n), line, 4);
        }
        ++line;
    }
    grid->setRowStretch(line, 1);
    // The high voltage of single-phase meters stands in the T cell of row 1.
    m_altaCaption = new QLabel(Texto(4260), page);
    m_rowCaptions.insert(19, m_altaCaption);
    grid->addWidget(m_altaCaption, 2, 4, Qt::AlignRight);
    layout->addLayout(grid, 3);

    auto* side = new QVBoxLayout;
    auto* demands = new QGroupBox(Texto(1320), page);
    auto* dgrid = new QGridLayout(demands);
    int dl = 0;
    for (const RowCaption& rc : kDemandRows) {
        auto* caption = new QLabel(Texto(rc.text), demands);
        m_rowCaptions.insert(rc.row, caption);
        const QString r = QStringLiteral("CpME_R(%1)").arg(rc.row);
        m_cells.insert(r, valueLabel(r));
        dgrid->addWidget(caption, dl, 0);
        dgrid->addWidget(m_cells.value(r), dl, 1);
        ++dl;
    }
    side->addWidget(demands);

    m_banksFrame = new QGroupBox(QStringLiteral("Bancos de Capacitores"), page);
    m_banksFrame->setObjectName(QStringLiteral("Bancos"));
    auto* bgrid = new QGridLayout(m_banksFrame);
    for (int i = 1; i <= 16; ++i) {
        auto* b = new QPushButton(QString::number(i), m_banksFrame);
        b->setObjectName(QStringLiteral("botSD(%1)").arg(i));
        b->setMinimumWidth(36);
        connect(b, &QPushButton::clicked, this, [this, i] { botSD_Click(i); });
        // Banks 1 to 16 are laid out in two rows of eight; the 1-based number is passed to
        // requestOutput.
        bgrid->addWidget(b, (i - 1) / 8, (i - 1) % 8);
        m_botSD[static_cast<std::size_t>(i - 1)] = b;
    }
    m_botAlarme = new QPushButton(QStringLiteral("Alarme"), m_banksFrame);
    m_botAlarme->setObjectName(QStringLiteral("botAlarme"));
    connect(m_botAlarme, &QPushButton::clicked, this, &frmOnLine::botAlarme_Click);
    bgrid->addWidget(m_botAlarme, 2, 0, 1, 8);
    side->addWidget(m_banksFrame);
    side->addStretch();
    layout->addLayout(side, 2);
    return page;
}

QWidget* frmOnLine::buildMonitor() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    auto* peak = new QGroupBox(Texto(4395), page);
    auto* pl = new QHBoxLayout(peak);
    const ProgramState& st = state();
    // The peak start and end times come from the saved program state PT1 and PT4; unload writes
    // them back.
    const QString times[] = {st.PT1, st.PT4};
    const int captions[] = {1350, 1345};
    for (int i = 0; i < 2; ++i) {
        auto* t = new QTimeEdit(QTime::fromString(times[i], u"HH:mm:ss"), peak);
        t->setObjectName(QStringLiteral("DTPick(%1)").arg(i));
        t->setDisplayFormat(QStringLiteral("HH:mm"));
        pl->addWidget(new QLabel(Texto(captions[i]), peak));
        pl->addWidget(t);
        m_dtPick[static_cast<std::size_t>(i)] = t;
        // Each edit pushes the settings to the running cycle at once; with no cycle yet they are
        // taken at selection.
        connect(t, &QTimeEdit::editingFinished, this, [this] {
            if (m_cycle) {
                m_cycle->monitor().setSettings(monitorSettings());
            }
        });
    }
    layout->addWidget(peak);

    auto* demand = new QGroupBox(Texto(4380), page);
    auto* dl = new QGridLayout(demand);
    m_ckMonitor = new QCheckBox(Texto(4400), demand);
    m_ckMonitor->setObjectName(QStringLiteral("ckMonitor"));
    dl->addWidget(m_ckMonitor, 0, 0, 1, 2);
    const int boxCaptions[] = {4390, 4385, 1325};
    for (int i = 0; i < 3; ++i) {
        auto* box = new QSpinBox(demand);
        box->setObjectName(QStringLiteral("EdBox(%1)").arg(i + 1));
        // Peak and off-peak limits take 1 to 9999, integration 1 to 60 minutes; the defaults are
        // 500, 1000 and 60.
        box->setRange(1, i == 2 ? 60 : 9999);
        box->setValue(i == 0 ? 500 : i == 1 ? 1000 : 60);
        auto* caption = new QLabel(Texto(boxCaptions[i]), demand);
        dl->addWidget(caption, i + 1, 0);
        dl->addWidget(box, i + 1, 1);
        m_edBox[static_cast<std::size_t>(i)] = box;
        if (i == 2) {
            m_integrationCaption = caption;
        }
        connect(box, &QSpinBox::valueChanged, this, [this] {
            if (m_cycle) {
                m_cycle->monitor().setSettings(monitorSettings());
            }
        });
    }
    // The two limit boxes are enabled only while monitoring is ticked. The call with false makes
    // them start disabled, matching the unticked box.
    const auto limits = [this](bool on) {
        m_edBox[0]->setEnabled(on);
        m_edBox[1]->setEnabled(on);
        if (m_cycle) {
            m_cycle->monitor().setSettings(monitorSettings());
        }
    };
    connect(m_ckMonitor, &QCheckBox::toggled, this, limits);
    limits(false);
    layout->addWidget(demand);

    auto* reading = new QGroupBox(Texto(4345), page);
    auto* rl = new QGridLayout(reading);
    rl->addWidget(new QLabel(QStringLiteral("KWh"), reading), 0, 1);
    rl->addWidget(new QLabel(QStringLiteral("KVAh"), reading), 0, 2);
    rl->addWidget(new QLabel(Texto(4360), reading), 1, 0);
    rl->addWidget(new QLabel(Texto(4375), reading), 2, 0);
    // Four labels go in a 2 × 2 grid, with KWh and KVAh per row. The fifth sits beside m_lbMon11
    // with the unit KW.
    for (int i = 0; i < 5; ++i) {
        auto* l = new QLabel(reading);
        l->setObjectName(QStringLiteral("cpLeitura(%1)").arg(i));
        l->setFrameShape(QFrame::Panel);
        l->setFrameShadow(QFrame::Sunken);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_cpLeitura[static_cast<std::size_t>(i)] = l;
        if (i < 4) {
            rl->addWidget(l, 1 + i / 2, 1 + i % 2);
        }
    }
    m_lbMon11 = new QLabel(reading);
    m_lbMon11->setObjectName(QStringLiteral("lbMon(11)"));
    rl->addWidget(m_lbMon11, 3, 0);
    rl->addWidget(m_cpLeitura[4], 3, 1);
    rl->addWidget(new QLabel(QStringLiteral("KW"), reading), 3, 2);
    layout->addWidget(reading);
    layout->addStretch();
    return page;
}

QWidget* frmOnLine::buildWaves() {
    auto* page = new QWidget(this);
    auto* grid = new QGridLayout(page);
    // Charts 1 to 3 (voltage) go in grid row 1 and charts 4 to 6 (current) in row 3, one column
    // per phase, each with its caption above. Index b - 1 is the Waveforms chart number.
    for (int b = 1; b <= 6; ++b) {
        auto* caption = new QLabel(page);
        caption->setObjectName(QStringLiteral("lb(%1)").arg(b));
        // Black labels with the phase's colour: green, red, light yellow.
        const char* colours[] = {"#00ff00", "#ff0000", "#ffffc0"};
        caption->setStyleSheet(QStringLiteral("background-color: black; color: %1;")
                                   .arg(QLatin1String(colours[(b - 1) % 3])));
        caption->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        auto* view = new consultation::ChartView(page);
        view->setObjectName(QStringLiteral("GR(%1)").arg(b));
        view->setMinimumSize(200, 120);
        const int row = b <= 3 ? 0 : 2;
        const int column = (b - 1) % 3;
        grid->addWidget(caption, row, column);
        grid->addWidget(view, row + 1, column);
        grid->setRowStretch(row + 1, 1);
        m_GR[static_cast<std::size_t>(b - 1)] = view;
        m_lb[static_cast<std::size_t>(b - 1)] = caption;
    }
    return page;
}

QTableWidget* frmOnLine::buildGrid(const QStringList& titles, int rows, QWidget* parent) {
    auto* grid = new QTableWidget(rows, static_cast<int>(titles.size()), parent);
    grid->setHorizontalHeaderLabels(titles);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->setVisible(false);
    grid->horizontalHeader()->setStretchLastSection(true);
    return grid;
}

// Single-phase meters show only the R charts 1 and 4, with blank captions. The Y range of 0 to
// 4096 set here is reset by drawChart for each protocol. The harmonic columns hidden below are
// voltage S, T (2, 3) and current S, T (5, 6).
void frmOnLine::prepareCharts() {
    const bool three = m_cycle && m_cycle->instrument().flags.threePhase;
    const int nv = m_cycle ? Waveforms::voltageCount(m_cycle->waveSource()) : 1;
    const int nc = m_cycle ? Waveforms::currentCount(m_cycle->waveSource()) : 1;
    const char* phases[] = {"Fase R", "Fase S", "Fase T"};
    for (int b = 1; b <= 6; ++b) {
        const auto i = static_cast<std::size_t>(b - 1);
        const bool shown = three || b == 1 || b == 4;
        m_GR[i]->setVisible(shown);
        m_lb[i]->setVisible(shown);
        m_lb[i]->setText(b == 1 || b == 4 ? (three ? QStringLiteral("Fase R") : QString())
                                          : QLatin1String(phases[(b - 1) % 3]));
        if (!shown) {
            continue;
        }
        consultation::SysGraf& g = m_GR[i]->chart();
        g.setFormaOnda(true);
        g.Limpar();
        g.setColorido(true);
        g.setGradeY(true);
        g.setGradeX(true);
        g.setTipoGrafico(1);
        g.setMostraConex(false);
        // Voltage charts take the voltage point count and current charts the current one.
        g.setqPontos(b <= 3 ? nv : nc);
        g.setQSeries(1);
        g.setYEstilo(1);
        g.setGXIntervalo(0);
        g.setYDestacar(false);
        g.setYDec(0);
        g.setYMin(0);
        g.setYMax(4096);
        g.setYIntervalo(128);
        g.setLargura(2);
        g.setMostraEtiq(false);
        g.setSerie(1);
        const QColor colours[] = {QColor(0, 255, 0), QColor(255, 0, 0), QColor(255, 255, 192)};
        g.setCorSerie(colours[(b - 1) % 3]);
        g.Pintar(true);
        m_GR[i]->update();
    }
    m_grid->setColumnHidden(2, !three);
    m_grid->setColumnHidden(3, !three);
    m_grid->setColumnHidden(5, !three);
    m_grid->setColumnHidden(6, !three);
}

void frmOnLine::drawChart(int b, const QList<double>& samples, double rms) {
    const auto i = static_cast<std::size_t>(b - 1);
    if (!m_cycle) {
        return;
    }
    // Native samples are signed after filterNative, so they get -1024 to 1024; ModBus registers
    // are unsigned, so they get 0 to 4096.
    const bool native = m_cycle->instrument().protocol == 1;
    const bool three = m_cycle->instrument().flags.threePhase;
    const int counter = m_trace[i];
    consultation::SysGraf& g = m_GR[i]->chart();
    g.setGXIntervalo(0);
    g.setYMin(native ? -1024 : 0);
    g.setYMax(native ? 1024 : 4096);
    const char* phases[] = {"Fase R", "Fase S", "Fase T"};
    const QString phase =
        (b == 1 || b == 4) && !three ? QString() : QLatin1String(phases[(b - 1) % 3]);
    const QString unit = b <= 3 ? Texto(4555) : QStringLiteral("A");
    m_lb[i]->setText(phase + QStringLiteral(" [ ") +
                     QString::number(rms, 'f', 1).replace(u'.', QLocale().decimalPoint()) + u' ' +
                     unit + QStringLiteral(" ]"));
    const QColor even[] = {QColor(0, 255, 0), QColor(255, 0, 0), QColor(255, 255, 192)};
    const QColor odd[] = {QColor(0, 192, 0), QColor(255, 128, 128), QColor(255, 255, 0)};
    g.setSerie(1);
    // m_trace runs 0, 1, 2, 3, 0 for each chart, and the colour alternates with it, so overlaid
    // traces can be told apart.
    g.setCorSerie(counter % 2 == 0 ? even[(b - 1) % 3] : odd[(b - 1) % 3]);
    const Waveforms::Source src = m_cycle->waveSource();
    // The point count is the smaller of the samples given and the chart's limit. Points are
    // numbered from 1, and the caption shows the RMS with one decimal in the locale's decimal
    // sign.
    const int n = std::min(static_cast<int>(samples.size()),
                           b <= 3 ? Waveforms::voltageCount(src) : Waveforms::currentCount(src));
    g.setqPontos(std::max(1, n));
    for (int p = 0; p < n; ++p) {
        g.setPonto(p + 1);
        g.setValor(samples.at(p));
        g.setGrafia(true);
    }
    // Four snapshots are overlaid before the chart starts afresh.
    g.Pintar(counter == 3);
    m_GR[i]->update();
    m_trace[i] = counter >= 3 ? 0 : counter + 1;
}

void frmOnLine::showHarmonics() {
    if (!m_cycle) {
        return;
    }
    const auto& tables = m_cycle->waves().tables();
    for (int row = 0; row < 26; ++row) {
        m_grid->setItem(
            row, 0,
            new QTableWidgetItem(row == 0 ? QStringLiteral("T") : QString::number(2 * row - 1)));
        for (int c = 0; c < 6; ++c) {
            const float v = tables[static_cast<std::size_t>(c)][static_cast<std::size_t>(row)];
            m_grid->setItem(row, c + 1,
                            new QTableWidgetItem(QString::number(static_cast<double>(v), 'f', 2)
                                                     .replace(u'.', QLocale().decimalPoint())));
        }
    }
}

void frmOnLine::showLogs() {
    if (!m_cycle) {
        return;
    }
    const OnlineLogs& logs = m_cycle->logs();
    QTableWidget* oco = m_grid2[0];
    oco->setRowCount(static_cast<int>(logs.occurrences().size()));
    // The occurrence text comes from the tables database by reference, code and protocol. Bank
    // rows show the 1-based bank number, switchings and hours, each with a leading blank.
    for (int r = 0; r < logs.occurrences().size(); ++r) {
        const QString code = logs.occurrences().at(r);
        oco->setItem(r, 0, new QTableWidgetItem(code));
        oco->setItem(r, 1,
                     new QTableWidgetItem(
                         occurrenceText(m_tablesDb, m_ref, code, m_cycle->instrument().protocol)));
    }
    m_grid2Caption[0]->setText(logs.occurrenceCaption());
    QTableWidget* banks = m_grid2[1];
    banks->setRowCount(logs.bankCount());
    for (int r = 0; r < logs.bankCount(); ++r) {
        banks->setItem(r, 0, new QTableWidgetItem(u' ' + QString::number(r + 1)));
        banks->setItem(r, 1, new QTableWidgetItem(u' ' + QString::number(logs.switchings().at(r))));
        banks->setItem(r, 2, new QTableWidgetItem(u' ' + QString::number(logs.hours().at(r))));
    }
    m_grid2Caption[1]->setText(logs.bankCaption());
}

QString frmOnLine::chooseSaveFile() {
    const QString filter = Texto(4139) + QStringLiteral(" (*.lon)");
    return QFileDialog::getSaveFileName(this, Texto(4137) + u' ' + Texto(4139), QString(), filter);
}

QString frmOnLine::chooseOpenFile() {
    const QString filter = Texto(4139) + QStringLiteral(" (*.lon)");
    return QFileDialog::getOpenFileName(this, Texto(4138) + u' ' + Texto(4139), QString(), filter);
}

QString frmOnLine::chooseBitmapFile() {
    return QFileDialog::getSaveFileName(
        this, Texto(4137) + u' ' + Texto(4139) + QStringLiteral(" (bitmap)"), QString(),
        QStringLiteral("Bitmap (*.bmp)"));
}

void frmOnLine::botFoto_Click(int index) {
    const QString chosen = chooseBitmapFile();
    if (!chosen.isEmpty()) {
        savePictures(index, chosen);
    }
}

QStringList frmOnLine::savePictures(int index, const QString& chosen) {
    // A chosen extension goes: every picture gets ".bmp".
    QString base = chosen;
    const QFileInfo info(chosen);
    // Only the last extension is removed. Example: "/x/snap.png" gives "/x/snap.bmp", then
    // "/x/snap2.bmp", "/x/snap3.bmp" for further tabs.
    if (info.fileName().contains(u'.')) {
        base = info.dir().filePath(info.fileName().left(info.fileName().lastIndexOf(u'.')));
    }
    QStringList written;
    const int shown = m_tabs->currentIndex();
    QList<int> tabs;
    // Index 0 takes only the tab in front; any other index takes every visible tab.
    if (index == 0) {
        tabs << shown;
    } else {
        for (int t = 0; t < m_tabs->count(); ++t) {
            if (m_tabs->isTabVisible(t)) {
                tabs << t;
            }
        }
    }
    int number = 0;
    for (const int t : tabs) {
        // Each tab is brought to front and events are processed so the grab shows it painted; the
        // tab in front beforehand is restored at the end.
        m_tabs->setCurrentIndex(t);
        QApplication::processEvents();
        const QString name =
            base + (number == 0 ? QString() : QString::number(number + 1)) + QStringLiteral(".bmp");
        ++number;
        // Failures are passed over picture by picture.
        if (grab().save(name, "BMP")) {
            written << name;
        }
    }
    m_tabs->setCurrentIndex(shown);
    return written;
}

void frmOnLine::botSalvar_Click() {
    const QString chosen = chooseSaveFile();
    if (!chosen.isEmpty()) {
        saveReadingsTo(chosen);
    }
}

void frmOnLine::botCarregar_Click() {
    const QString chosen = chooseOpenFile();
    if (!chosen.isEmpty()) {
        loadReadingsFrom(chosen);
    }
}

OnlineReadings frmOnLine::collectReadings() const {
    OnlineReadings r;
    r.serie = m_serie;
    r.ref = m_ref;
    // This date form is what the status panel shows after the file is loaded.
    r.dataCol = QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    for (const QString& key : OnlineReadings::labelKeys()) {
        // Example: key "CpME_R-3" reads cell "CpME_R(3)". Keys with no such cell are left out.
        const QString cell = QString(key).replace(u'-', u'(') + u')';
        if (const QLabel* l = m_cells.value(cell)) {
            r.labels.insert(key, l->text());
        }
    }
    r.ckX = m_ckX->isChecked();
    r.alarmTag = m_botAlarme->property("tag").toString();
    for (int j = 0; j < 16; ++j) {
        r.bankTags[static_cast<std::size_t>(j)] =
            m_botSD[static_cast<std::size_t>(j)]->property("tag").toString();
    }
    // The samples as each chart holds them.
    for (int b = 0; b < 6; ++b) {
        consultation::SysGraf& g = m_GR[static_cast<std::size_t>(b)]->chart();
        // Reading a value moves the chart's point cursor, so the cursor is saved and restored to
        // leave later drawing unaffected.
        const int saved = g.Ponto();
        for (int p = 1; p <= g.qPontos(); ++p) {
            g.setPonto(p);
            r.charts[static_cast<std::size_t>(b)] << g.Valor();
        }
        g.setPonto(saved);
    }
    // Tables and logs are saved only while a cycle exists; otherwise those fields stay as
    // OnlineReadings default-constructs them.
    if (m_cycle) {
        r.tables = m_cycle->waves().tables();
        const OnlineLogs& logs = m_cycle->logs();
        r.codes = logs.occurrences();
        r.occurrenceData = logs.occurrenceCaption();
        r.bankData = logs.bankCaption();
        r.bankCount = logs.bankCount();
        r.switchings = logs.switchings();
        r.hours = logs.hours();
    }
    r.peakLimit = QString::number(m_edBox[0]->value());
    r.offPeakLimit = QString::number(m_edBox[1]->value());
    r.integration = QString::number(m_edBox[2]->value());
    for (int i = 0; i < 5; ++i) {
        r.leitura[static_cast<std::size_t>(i)] = m_cpLeitura[static_cast<std::size_t>(i)]->text();
    }
    return r;
}

bool frmOnLine::saveReadingsTo(const QString& chosen) {
    QString error;
    if (!saveReadings(readingsSaveName(chosen), collectReadings(), &error)) {
        messages().show(error, MsgButtons::Ok, MsgIcon::Critical, Texto(330));
        return false;
    }
    return true;
}

bool frmOnLine::loadReadingsFrom(const QString& chosen) {
    const QString name = readingsLoadName(chosen);
    // An empty name from readingsLoadName ends the load with a message naming the expected ".lon"
    // files.
    if (name.isEmpty()) {
        messages().show(Texto(9764) + QStringLiteral("\r\n") + Texto(9911) + Texto(4139) +
                            QStringLiteral(" (*.lon)"),
                        MsgButtons::Ok, MsgIcon::Critical, Texto(330));
        return false;
    }
    OnlineReadings r;
    QString error;
    // The exchange is cancelled and communication unticked before the file is read, so no later
    // tick overwrites what the file shows.
    cancelComm();
    m_ckComm->setChecked(false);
    if (!loadReadings(name, &r, &error)) {
        messages().show(error, MsgButtons::Ok, MsgIcon::Critical, Texto(330));
        // The cancel is cleared on failure so communication can resume when ticked again.
        clearCancelComm();
        return false;
    }
    if (m_inTick) {
        // An exchange is still winding down after the cancel: the file is
        // shown when its tick has ended, instead of under it.
        m_pendingReadings = std::make_unique<OnlineReadings>(std::move(r));
        return true;
    }
    return showLoadedReadings(r);
}

bool frmOnLine::showLoadedReadings(const OnlineReadings& r) {
    int index = -1;
    for (int i = 0; i < m_cbEquip->count(); ++i) {
        const QString t = m_cbEquip->itemText(i);
        // The serial and reference are taken from the fixed 9-character halves; the last matching
        // item wins.
        if (t.left(9).trimmed() == r.serie && t.right(9).trimmed() == r.ref) {
            index = i;
        }
    }
    if (index < 0) {
        messages().show(Texto(6295), MsgButtons::Ok, MsgIcon::Critical, Texto(330));
        clearCancelComm();
        return false;
    }
    // One tick prepares the window for the file's instrument; with
    // communication off it sends nothing.
    cbEquip_Click(index);
    tmComm_Timer();
    if (m_unloaded) {
        return false;
    }
    applyReadings(r);
    // Communication stays off, so nothing replaces this until the user
    // switches it on again.
    setPanel(kPanelStatus, QStringLiteral("Arq. ") + r.dataCol);
    clearCancelComm();
    return true;
}

void frmOnLine::applyReadings(const OnlineReadings& r) {
    for (auto it = r.labels.cbegin(); it != r.labels.cend(); ++it) {
        // Example: key "CpME_R-3" with value "12,5" sets cell "CpME_R(3)" to "12,5 ".
        const QString cell = QString(it.key()).replace(u'-', u'(') + u')';
        if (QLabel* l = m_cells.value(cell)) {
            // The INI layer dropped the trailing blank the captions had.
            l->setText(it.key().endsWith(u"-0") ? it.value() : it.value() + u' ');
        }
    }
    m_ckX->setChecked(r.ckX);
    showState(m_botAlarme, r.alarmTag, r.alarmTag == u"1");
    for (int j = 0; j < 16; ++j) {
        const QString& tag = r.bankTags[static_cast<std::size_t>(j)];
        showState(m_botSD[static_cast<std::size_t>(j)], tag, tag == u"1");
    }
    for (int b = 1; b <= 6; ++b) {
        const QList<double>& samples = r.charts[static_cast<std::size_t>(b - 1)];
        const bool three = m_cycle && m_cycle->instrument().flags.threePhase;
        // Only charts this instrument shows are drawn. They are drawn with RMS 0, and the samples
        // are also stored in the cycle's waveforms.
        if (!samples.isEmpty() && (three || b == 1 || b == 4)) {
            if (m_cycle) {
                m_cycle->waves().setSamples(b - 1, samples);
            }
            drawChart(b, samples, 0);
        }
    }
    if (m_cycle) {
        for (int c = 0; c < 6; ++c) {
            m_cycle->waves().setTable(c, r.tables[static_cast<std::size_t>(c)]);
        }
        OnlineLogs& logs = m_cycle->logs();
        logs.setOccurrences(r.codes);
        logs.setOccurrenceCaption(r.occurrenceData);
        logs.setBankCaption(r.bankData);
        logs.setBankCount(r.bankCount);
        for (int j = 0; j < r.bankCount; ++j) {
            logs.setBank(j, r.switchings.value(j), r.hours.value(j));
        }
    }
    showHarmonics();
    // A value that is not a number reads as 0, which the spin box raises to its minimum of 1.
    m_edBox[0]->setValue(r.peakLimit.toInt());
    m_edBox[1]->setValue(r.offPeakLimit.toInt());
    m_edBox[2]->setValue(r.integration.toInt());
    for (int i = 0; i < 5; ++i) {
        m_cpLeitura[static_cast<std::size_t>(i)]->setText(r.leitura[static_cast<std::size_t>(i)]);
    }
    showLogs();
}

// Starts from the cycle's current settings so fields the form does not hold are kept, then sets
// the ones it does.
DemandMonitor::Settings frmOnLine::monitorSettings() const {
    DemandMonitor::Settings s;
    if (m_cycle) {
        s = m_cycle->monitor().settings();
    }
    s.peakLimit = m_edBox[0]->value();
    s.offPeakLimit = m_edBox[1]->value();
    s.integrationMinutes = m_edBox[2]->value();
    s.monitor = m_ckMonitor->isChecked();
    s.peak = peakFromPickers(m_dtPick[0]->time(), m_dtPick[1]->time());
    s.decimal = QLocale().decimalPoint().at(0);
    return s;
}

void frmOnLine::fillList() {
    m_cbEquip->clear();
    const auto rs = m_mainDb.openReadOnly(
        QStringLiteral("SELECT Ref, Serie FROM Equip ORDER BY Ref, Serie"), {});
    if (!rs || !rs->moveFirst()) {
        return;
    }
    while (!rs->isEOF()) {
        m_cbEquip->addItem(
            listItem(rs->value(1).toString().trimmed(), rs->value(0).toString().trimmed()));
        // A failed move ends the list with what was read so far.
        if (!rs->moveNext()) {
            break;
        }
    }
}

// Runs only on the first show. With no instruments registered, the window unloads from the event
// loop once showEvent has returned.
void frmOnLine::activate() {
    if (m_activated) {
        return;
    }
    m_activated = true;
    fillList();
    if (m_cbEquip->count() == 0) {
        messages().show(Texto(1376), MsgButtons::Ok, MsgIcon::Warning, Texto(330));
        m_closing = true;
        QTimer::singleShot(0, this, [this] { unload(); });
        return;
    }
    // The instrument used last, else the first.
    const ProgramState& st = state();
    int index = m_cbEquip->findText(listItem(st.SerieSel1, st.EquipSel1));
    if (index < 0) {
        index = 0;
    }
    m_cbEquip->setCurrentIndex(index);
    // With both flags set, the first tick only saves and closes and then returns. The instrument
    // is selected on the second tick, so the first exchange comes one interval later.
    m_firstActivation = true;
    m_changed = true;
    m_tabs->setCurrentIndex(0);
    m_tmComm->start(m_timing.firstMs);
    m_tmBlink->start(m_timing.blinkMs);
}

void frmOnLine::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    activate();
}

// Gives the 1-based m_pages index of the page in front, or 1 when no page is in front. Example:
// the monitor page gives 4.
int frmOnLine::shownTab() const {
    return m_tabs->indexOf(m_tabs->currentWidget()) < 0
               ? 1
               : static_cast<int>(
                     std::find(m_pages.begin(), m_pages.end(), m_tabs->currentWidget()) -
                     m_pages.begin()) +
                     1;
}

// --- user actions: they only set requests ---

void frmOnLine::cbEquip_Click(int index) {
    // An empty list gives -1, which is ignored.
    if (index < 0) {
        return;
    }
    m_cbEquip->setCurrentIndex(index);
    m_changed = true;
    cancelComm();
    // Saving stays off until the next tick finishes, which switches it on again.
    m_botSalvar->setEnabled(false);
}

void frmOnLine::ckComm_Click(bool on) {
    // Switching communication off takes effect at the next tick through setCommunicationEnabled.
    m_ckComm->setChecked(on);
    if (on) {
        // Ticking it again starts supervision over.
        m_changed = true;
    }
}

void frmOnLine::ckX_Click(bool on) {
    m_ckX->setChecked(on);
    // While an instrument change is pending or none is selected, only the box changes. Otherwise
    // the cycle's multiplier and the X3 column of the instrument's row follow it.
    if (m_changed || m_ref.isEmpty()) {
        return;
    }
    if (m_cycle) {
        m_cycle->setCurrentMultiplier(on ? 3 : 1);
    }
    m_mainDb.execute(QStringLiteral("UPDATE Equip SET X3=? WHERE Ref=? AND Serie=?"),
                     {on, m_ref, m_serie});
}

void frmOnLine::botAlarme_Click() {
    if (m_cycle) {
        // These only queue a request; the cycle carries it out during a later tick.
        m_cycle->requestAlarm();
    }
}

void frmOnLine::botSD_Click(int bank) {
    if (m_cycle) {
        m_cycle->requestOutput(bank);
    }
}

void frmOnLine::botApagaOco_Click() {
    if (m_cycle && messages().show(Texto(4800), MsgButtons::YesNo, MsgIcon::Question, Texto(330)) ==
                       MsgAnswer::Yes) {
        m_cycle->requestEraseOccurrences();
    }
}

void frmOnLine::botApagaManu_Click() {
    if (m_cycle && messages().show(Texto(4790), MsgButtons::YesNo, MsgIcon::Question, Texto(330)) ==
                       MsgAnswer::Yes) {
        m_cycle->requestEraseMaintenance();
    }
}

void frmOnLine::botFechar_Click() {
    m_closing = true;
    cancelComm();
    // During a tick, tmComm_Timer sees m_closing after the tick returns and unloads then.
    if (!m_inTick) {
        // Between ticks the close is served at once.
        m_tmComm->stop();
        unload();
    }
}

void frmOnLine::TabStrip1_Click(int tab) {
    if (m_cycle) {
        m_cycle->setShownTab(tab);
    }
}

void frmOnLine::reject() {
    // Escape goes through the same deferred close instead of closing the dialog directly.
    botFechar_Click();
}

void frmOnLine::closeEvent(QCloseEvent* event) {
    if (m_unloaded) {
        event->accept();
        return;
    }
    // A close is refused until unload has run, and it starts the same close path.
    event->ignore();
    botFechar_Click();
}

// --- StatusPanels ---

void frmOnLine::setPanel(const QString& key, const QString& text) {
    // Unknown keys are ignored.
    if (QLabel* l = m_panels.value(key)) {
        l->setText(text);
    }
}

QString frmOnLine::panel(const QString& key) const {
    const QLabel* l = m_panels.value(key);
    return l ? l->text() : QString();
}

void frmOnLine::beep() {
    QApplication::beep();
}

// --- the tick ---

void frmOnLine::tmComm_Timer() {
    // The timer is stopped first because this is also called directly, and a shot still pending
    // would start another tick. A call made while an exchange processes events returns at once
    // through m_inTick.
    m_tmComm->stop();
    if (m_inTick || m_unloaded) {
        return;
    }
    m_inTick = true;
    tick();
    m_inTick = false;
    if (m_closing) {
        unload();
        return;
    }
    if (m_pendingReadings) {
        // The readings are moved out before they are shown, because showLoadedReadings runs this
        // function again and must not find them a second time.
        const std::unique_ptr<OnlineReadings> pending = std::move(m_pendingReadings);
        showLoadedReadings(*pending);
        if (m_unloaded) {
            return;
        }
    }
    m_botSalvar->setEnabled(true);
    // The first interval is used again until the cycle has counted a cycle, then the regular one.
    m_tmComm->start(m_cycle && m_cycle->cycleCounter() > 0 ? m_timing.intervalMs
                                                           : m_timing.firstMs);
}

void frmOnLine::tick() {
    if (m_closing) {
        return;
    }
    if (m_changed || m_firstActivation) {
        // The previous instrument's settings are written and its database closed before the list
        // item in front is taken.
        settingsUpdate();
        dbfiles::FechaBanco(m_instrumentDb);
        const QString text = m_cbEquip->currentText();
        const QString serie = text.left(9).trimmed();
        const QString ref = text.right(9).trimmed();
        if (m_firstActivation) {
            // Nothing is sent until the preselected instrument is taken.
            m_firstActivation = false;
            return;
        }
        // The old cycle is destroyed before the new one is built. A failed selection closes the
        // window.
        m_cycle.reset();
        clearCancelComm();
        m_serie = serie;
        m_ref = ref;
        if (!selectInstrument()) {
            m_closing = true;
            return;
        }
    }
    if (m_serie.isEmpty() || m_ref.isEmpty() || !m_cycle) {
        return;
    }
    m_cycle->setCommunicationEnabled(m_ckComm->isChecked());
    if (!m_ckComm->isChecked()) {
        m_cycle->runCycle(); // counts nothing and sends nothing
        return;
    }
    m_cycle->setShownTab(shownTab());
    m_cycle->setCurrentMultiplier(m_ckX->isChecked() ? 3 : 1);
    m_cycle->monitor().setSettings(monitorSettings());
    const CycleResult r = m_cycle->runCycle();
    m_last = r;
    // Results are dropped when a close, an instrument change or a file load arrived during the
    // cycle.
    if (m_closing || m_changed || m_pendingReadings) {
        return; // a cancelled exchange's failure is no news
    }
    showResult(r);
    if (!r.failure.isEmpty()) {
        handleIdentityFailure(r);
    }
}

bool frmOnLine::selectInstrument() {
    // Each instrument has its own database under the data path. It uses the startup schema, or the
    // shared MOV.DEF when none is set.
    const QString path = state().dataPath +
                         registry::InstrumentDatabases::NomeBanco(m_ref, m_serie) +
                         QStringLiteral(".MDB");
    if (!dbfiles::AbreBanco(m_instrumentDb, path,
                            startupState().instrumentSchema.isEmpty()
                                ? shareFile(QStringLiteral("schema/MOV.DEF"))
                                : startupState().instrumentSchema,
                            false, state().dataPath)) {
        return false;
    }
    OnlineInstrument in;
    QString why;
    if (!loadOnlineInstrument(m_mainDb, m_ref, m_serie, &in, &why)) {
        messages().show(why, MsgButtons::Ok, MsgIcon::Critical, Texto(330));
        return false;
    }
    const auto equip = m_mainDb.openReadOnly(
        QStringLiteral("SELECT Intervalo FROM Equip WHERE Ref=? AND Serie=?"), {m_ref, m_serie});
    const int interval =
        equip && equip->moveFirst() && !equip->isEOF() ? equip->value(0).toInt() : 0;
    // A missing, zero or negative Intervalo gives 60.
    m_recordInterval = interval > 0 ? interval : 60;
    m_edBox[0]->setValue(in.peakLimit);
    m_edBox[1]->setValue(in.offPeakLimit);
    m_edBox[2]->setValue(in.integrationMinutes);
    // The current × 3 setting applies only to single-phase meters.
    m_ckX->setChecked(!in.flags.threePhase && in.currentTimes3);
    m_cycle = std::make_unique<OnlineCycle>(in, this);
    m_cycle->setDecimal(QLocale().decimalPoint().at(0));
    m_cycle->monitor().setSettings(monitorSettings());
    QString message;
    // select may give a message on success as well as on failure; m_changed is cleared only when
    // it succeeds.
    const bool opened = m_cycle->select(&message);
    if (!message.isEmpty()) {
        messages().show(message, MsgButtons::Ok, MsgIcon::Critical, Texto(330));
    }
    if (!opened) {
        return false;
    }
    m_version.clear();
    m_changed = false;
    prepareDisplay();
    if (!m_ckComm->isChecked()) {
        setPanel(kPanelStatus, QString());
    }
    return true;
}

void frmOnLine::settingsUpdate() {
    // Runs only after a successful selection, when an instrument database is open. Integra takes
    // box 2, dem_pt box 0 and dem_fpt box 1.
    if (!m_instrumentDb || m_ref.isEmpty()) {
        return;
    }
    // Errors are ignored: the window goes on with the next instrument.
    m_mainDb.execute(QStringLiteral("UPDATE Equip SET Intervalo=?,Integra=?,dem_pt=?,dem_fpt=? "
                                    "WHERE Ref=? AND Serie=?"),
                     {m_recordInterval, m_edBox[2]->value(), m_edBox[0]->value(),
                      m_edBox[1]->value(), m_ref, m_serie});
}

void frmOnLine::prepareDisplay() {
    if (!m_cycle) {
        return;
    }
    const OnlineInstrument& in = m_cycle->instrument();
    const ModelFlags& f = in.flags;
    setPanel(kPanelProtocol, Texto(1430) + Texto(in.protocol == 1 ? 4505 : 4510));
    QString caption = Texto(4515) + u' ' + m_serie + QStringLiteral(" - ") + m_ref;
    if (!in.location.trimmed().isEmpty()) {
        caption += QStringLiteral(" (") + in.location.trimmed() + u')';
    }
    setWindowTitle(caption);
    m_ckX->setEnabled(!f.threePhase);

    // Tabs 5 and 6 exist per model.
    QWidget* shown = m_tabs->currentWidget();
    // Tabs beyond the first four are removed and added again for this model, then the page shown
    // before is restored, or the first page if it is gone. Example: native QV3300C gets both log
    // tabs; native QV7200R24 only the occurrence tab.
    while (m_tabs->count() > 4) {
        m_tabs->removeTab(4);
    }
    const bool native = in.protocol == 1;
    if ((native && isContained(m_ref, "|QV3100C|QV3200C|QV3300C|QV7200R24|")) ||
        (!native && f.saidas > 0)) {
        m_tabs->addTab(m_pages[4], Texto(4520));
        if (isContained(m_ref, "|QV3100C|QV3200C|QV3300C|QV3500C|")) {
            m_tabs->addTab(m_pages[5], Texto(4525));
        }
    }
    m_tabs->setCurrentIndex(std::max(0, m_tabs->indexOf(shown)));
    // The waveform and harmonic pages are never shown for this meter.
    const bool waves = !isContained(m_ref, "QV3500C");
    m_tabs->setTabVisible(1, waves);
    m_tabs->setTabVisible(2, waves);

    // Column titles and the S, T and total cells show only for three-phase meters.
    for (QLabel* t : m_columnTitles) {
        t->setVisible(f.threePhase);
    }
    for (const int row : kPhaseRows) {
        for (const char* p : {"S", "T"}) {
            if (QLabel* l =
                    m_cells.value(QStringLiteral("CpME_%1(%2)").arg(QLatin1String(p)).arg(row))) {
                l->setVisible(f.threePhase);
            }
        }
    }
    for (const int row : kTotalRows) {
        m_cells.value(QStringLiteral("CpME_TOT(%1)").arg(row))->setVisible(f.threePhase);
    }
    ScaleContext c = m_cycle->scale();
    const bool extended = extendedSinglePhase(c);
    m_rowCaptions.value(1)->setText(Texto(extended ? 4530 : 4270));
    m_altaCaption->setVisible(extended);
    // This comes after the loop that hid the S and T cells, so the T cell of row 1 shows again for
    // extended single-phase meters.
    if (extended) {
        m_cells.value(QStringLiteral("CpME_T(1)"))->setVisible(true);
    }
    for (int i = 1; i <= 16; ++i) {
        // Buttons beyond the model's output count are disabled; showPorts may change this per
        // reading.
        m_botSD[static_cast<std::size_t>(i - 1)]->setEnabled(i <= f.saidas);
    }
    m_banksFrame->setVisible(f.saidas > 0);
    m_botAlarme->setEnabled(f.alarmesP);
    clearCells();
    for (const int row : {7, 8}) {
        m_rowCaptions.value(row)->setVisible(f.consumos);
        m_cells.value(QStringLiteral("CpME_R(%1)").arg(row))->setVisible(f.consumos);
    }
    m_cells.value(QStringLiteral("CpME_R(16)"))->setEnabled(f.excKvar);
    // The integration box and its caption are hidden for models with the demanda flag.
    m_edBox[2]->setVisible(!f.demanda);
    m_integrationCaption->setVisible(!f.demanda);
    prepareCharts();
}

void frmOnLine::clearCells() {
    for (QLabel* l : std::as_const(m_cells)) {
        l->clear();
    }
    for (QLabel* l : m_cpLeitura) {
        l->clear();
    }
}

void frmOnLine::showResult(const CycleResult& r) {
    // Re-preparing the display clears the cells, so it runs before the new quantities are written
    // into them.
    if (r.versionChanged || r.parametersRead) {
        m_version = m_cycle->version();
        prepareDisplay();
    }
    if (r.quantitiesRead) {
        for (auto it = r.reading.cells.cbegin(); it != r.reading.cells.cend(); ++it) {
            if (QLabel* l = m_cells.value(it.key())) {
                l->setText(it.value());
            }
        }
        for (int i = 0; i < 5; ++i) {
            m_cpLeitura[static_cast<std::size_t>(i)]->setText(
                r.monitor.leitura[static_cast<std::size_t>(i)]);
        }
        m_lbMon11->setText(r.monitor.period);
        m_alarm = r.monitor.alarm;
    }
    showPorts(r.ports);
    if (r.wavesRead) {
        const auto& drawn = m_cycle->waves().drawn();
        const auto& samples = m_cycle->waves().samples();
        const auto rms = m_cycle->waveSource().rms;
        for (int b = 1; b <= 6; ++b) {
            // Only the charts the last snapshot drew are redrawn; the others keep their traces.
            if (drawn[static_cast<std::size_t>(b - 1)]) {
                drawChart(b, samples[static_cast<std::size_t>(b - 1)],
                          rms[static_cast<std::size_t>(b - 1)]);
            }
        }
        showHarmonics();
    }
    if (r.occurrencesRead || r.maintenanceRead || r.portsRead) {
        showLogs();
    }
}

void frmOnLine::showPorts(const PortStates& ports) {
    const bool modbus = m_cycle && m_cycle->instrument().protocol == 2;
    for (int i = 0; i < 16; ++i) {
        QPushButton* b = m_botSD[static_cast<std::size_t>(i)];
        const QChar s = ports.banks[static_cast<std::size_t>(i)];
        // "X" disables the button, "1" and "0" set its state, and any other character leaves it as
        // it was. For ModBus, a known bank count then decides enabling, so with a count of 4
        // buttons 1 to 4 are enabled and 5 to 16 disabled.
        if (s == u'X') {
            b->setEnabled(false);
        } else if (s == u'1' || s == u'0') {
            showState(b, QString(s), s == u'1');
        }
        if (modbus && ports.bankCount > 0) {
            b->setEnabled(i < ports.bankCount);
        }
    }
    if (ports.alarm == u'1' || ports.alarm == u'0') {
        const bool active = ports.alarm == u'1';
        // The ModBus tag reads the other way round; the picture follows the state.
        showState(m_botAlarme, modbus ? QString(active ? u'0' : u'1') : QString(ports.alarm),
                  active);
    } else if (ports.alarm == u'X') {
        m_botAlarme->setEnabled(false);
    }
}

void frmOnLine::handleIdentityFailure(const CycleResult& r) {
    // Communication is unticked in every case; only a ModBus mismatch goes on with the instrument
    // that answered.
    m_ckComm->setChecked(false);
    if (r.mismatch && m_cycle && m_cycle->instrument().protocol == 2) {
        adoptConnected(r);
        return;
    }
    if (r.mismatch) {
        messages().show(r.failure, MsgButtons::Ok, MsgIcon::Warning, Texto(1505));
    } else {
        messages().show(Texto(1490), MsgButtons::Ok, MsgIcon::Warning, Texto(330));
    }
}

// Another ModBus instrument answers at the registered address: supervision
// goes on with it, registered if it was not.
void frmOnLine::adoptConnected(const CycleResult& r) {
    const QString ref = r.connected.ref.trimmed();
    const QString serie = r.connected.serie.trimmed();
    // Without a serial nothing can be adopted. The selection is cleared, so later ticks send
    // nothing.
    if (serie.isEmpty()) {
        m_ref.clear();
        m_serie.clear();
        return;
    }
    int index = -1;
    for (int i = 0; i < m_cbEquip->count(); ++i) {
        const QString t = m_cbEquip->itemText(i);
        // Only the first seven characters of the listed reference are compared.
        if (t.left(9).trimmed() == serie && t.right(9).trimmed().left(7) == ref) {
            index = i;
        }
    }
    if (index < 0) {
        // It answered at this address, so it is registered with it: address 1
        // would lose it on a shared bus.
        if (!m_mainDb.execute(QStringLiteral("INSERT INTO Equip (Ref, Serie, Localizacao, "
                                             "Protocolo, ender, Meio, Taxa) VALUES "
                                             "(?,?,'','M',?,?,?)"),
                              {ref, serie, r.connectedAddress, m_cycle->instrument().medium,
                               m_cycle->instrument().speedCode})) {
            messages().show(db::lastError().description, MsgButtons::Ok, MsgIcon::Critical,
                            Texto(330));
            return;
        }
        StartupState& st = startupState();
        registry::InstrumentDatabases dbs(state().dataPath,
                                          st.instrumentSchema.isEmpty()
                                              ? shareFile(QStringLiteral("schema/MOV.DEF"))
                                              : st.instrumentSchema,
                                          st.instrumentDbList, st.hasInstruments);
        QString failed;
        // A failure to create the instrument's database is reported, but adoption goes on.
        if (!dbs.AsseguraBanco(ref, serie, &failed)) {
            messages().show(Texto(3215) + failed, MsgButtons::Ok, MsgIcon::Critical,
                            QString::fromUtf8("ATENÇÃO"));
        }
        m_cbEquip->addItem(listItem(serie, ref));
        index = m_cbEquip->count() - 1;
    }
    messages().show(Texto(6260) + u' ' + Texto(4144) + QStringLiteral(":\r\n") + ref +
                        QStringLiteral(" - ") + serie,
                    MsgButtons::Ok, MsgIcon::Information, Texto(330));
    // Communication is ticked again, and the list choice makes the next tick select the adopted
    // instrument.
    m_ckComm->setChecked(true);
    cbEquip_Click(index);
}

void frmOnLine::tmBlink_Timer() {
    // The Windows-era blink also paused 400 ms here; the phases alone show
    // the alarm, and a pause would stall polling and drawing.
    if (!m_blinkOn) {
        // Each call flips the phase. The on phase comes only with an active alarm and monitoring
        // ticked, and beeps once per phase. The off phase restores the button from its tag, so a
        // cleared alarm stops blinking at the next call.
        if (m_alarm && m_ckMonitor->isChecked()) {
            setPanel(kPanelStatus, Texto(4795));
            m_botAlarme->setStyleSheet(QStringLiteral("background-color: red;"));
            m_btAl->setVisible(true);
            m_blinkOn = true;
            beep();
        }
    } else {
        showState(m_botAlarme, m_botAlarme->property("tag").toString(),
                  m_botAlarme->property("tag").toString() == u"1");
        m_btAl->setVisible(false);
        m_blinkOn = false;
    }
}

void frmOnLine::unload() {
    if (m_unloaded) {
        return;
    }
    m_unloaded = true;
    // The timers stop first so no tick starts during shutdown.
    m_tmComm->stop();
    m_tmBlink->stop();
    ProgramState& st = state();
    // The peak period set on the pickers is saved to program state as four times.
    const PeakPeriod p = peakFromPickers(m_dtPick[0]->time(), m_dtPick[1]->time());
    st.PT1 = p.pt1.toString(u"HH:mm:ss");
    st.PT2 = p.pt2.toString(u"HH:mm:ss");
    st.PT3 = p.pt3.toString(u"HH:mm:ss");
    st.PT4 = p.pt4.toString(u"HH:mm:ss");
    SalvaFaixas();
    // The cycle is destroyed before the channels close.
    m_cycle.reset();
    closeChannels();
    clearCancelComm();
    // This runs before the instrument database closes, because settingsUpdate does nothing once it
    // is closed.
    settingsUpdate();
    dbfiles::FechaBanco(m_instrumentDb);
    QDialog::done(QDialog::Accepted);
}

} // namespace qv::online
