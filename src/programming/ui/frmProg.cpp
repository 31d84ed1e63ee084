/*
 * Builds the "Programação" dialog as a header row, four tabbed pages of parameter editors and a
 * button row. Each editor is created from the placement table and its parameter definition, and it
 * is registered by parameter id in m_editors, with its caption label in m_rows. The receive, send
 * and clock buttons only raise flags, which the timer tick serves through the ProgrammingSession
 * once the instrument is identified. What is sent comes from comparing the shown values with
 * m_baseline, plus the ids in m_forced. m_loading silences the editing rules while a whole set is
 * put on screen.
 */
#include "programming/ui/frmProg.h"

#include "comm/CommState.h"
#include "comm/CommTiming.h"
#include "comm/CommWait.h"
#include "comm/DeviceClock.h"
#include "comm/ui/StatusBarPanels.h"
#include "core/Messages.h"
#include "core/Texts.h"
#include "database/engine/Database.h"
#include "database/engine/Recordset.h"
#include "programming/BankSequences.h"
#include "programming/ParameterFile.h"
#include "programming/ui/InstrumentList.h"
#include "programming/ui/SteppedSpinBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>

namespace qv::programming {

namespace {

// These values index the forms array in buildControls and the tab widget pages, so their order
// must match the order the pages are added.
enum Tab { Geral, Registros, Alarmes, Bancos };

// One form row: the parameter id, the page it goes on and the text id of its caption.
struct Placement {
    int id;
    Tab tab;
    int text; // caption text id; 0 for the bank and day captions made here
};

// Rows appear on each page in this table's order, because add appends to the form layout. The 32
// bank rows are appended to Bancos after these by loops.
const Placement kPlacements[] = {
    {kNominal, Geral, 5020},
    {kCtPrimary, Geral, 5025},
    {kProbe, Geral, 9868},
    {kAddress, Geral, 5030},
    {kSetPoint, Geral, 5035},
    {5, Geral, 5040},
    {12, Geral, 5055},
    {14, Geral, 5015},
    {15, Geral, 5010},
    {45, Geral, 9860},
    {46, Geral, 9861},
    {kMeasureMode, Geral, 9859},
    {81, Geral, 9858},
    {82, Geral, 9857},
    {kMode, Registros, 4924},
    {4, Registros, 4265},
    {kHarmonic, Registros, 5000},
    {kCircular, Registros, 5266},
    {kSchedule, Registros, 9862},
    {51, Registros, 0},
    {52, Registros, 5315},
    {54, Registros, 5263},
    {53, Registros, 5315},
    {58, Registros, 4926},
    {59, Registros, 4926},
    {60, Registros, 4927},
    {61, Registros, 4927},
    {6, Alarmes, 4960},
    {7, Alarmes, 4965},
    {8, Alarmes, 4970},
    {9, Alarmes, 4975},
    {10, Alarmes, 4980},
    {11, Alarmes, 4985},
    {13, Alarmes, 4990},
    {57, Alarmes, 5264},
    {44, Alarmes, 4955},
    {41, Alarmes, 4950},
    {42, Alarmes, 4945},
    {47, Alarmes, 4930},
    {43, Alarmes, 4940},
    {kBankCount, Bancos, 5135},
    {kSequence, Bancos, 5130},
};

// A pause that keeps the window live and that CancelaComm does not cut short.
void livePause(int ms) {
    // A local event loop keeps handling events during the wait and quits when the single shot
    // fires. Any slot, including a tick of a running timer, can run inside it.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Two-digit year with seconds, taken from commTiming's clock; appended to the source label by
// setSource.
QString nowText() {
    return commTiming().now().toString(QStringLiteral("dd/MM/yy HH:mm:ss"));
}

} // namespace

// m_tabs must exist before buildControls, which adds its pages to it. The status bar is created
// last, so setPanel must not be called before the constructor ends.
frmProg::frmProg(db::Database& mainDb, QWidget* parent, int tickMs)
    : QDialog(parent), m_mainDb(mainDb) {
    setObjectName(QStringLiteral("frmProg"));
    setWindowTitle(Texto(4920));
    auto* top = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    m_equip = new QComboBox(this);
    m_equip->setObjectName(QStringLiteral("cbEquip"));
    head->addWidget(m_equip, 1);
    m_location = new QLabel(this);
    m_location->setObjectName(QStringLiteral("lbLocal"));
    head->addWidget(m_location, 1);
    // The placeholder that changeInstrument and readInstrumentClock put back when no valid
    // instrument time is known.
    m_instrumentClock = new QLabel(QStringLiteral("--/--/---- --:--"), this);
    m_instrumentClock->setObjectName(QStringLiteral("lbClock_0"));
    m_computerClock = new QLabel(this);
    m_computerClock->setObjectName(QStringLiteral("lbClock_1"));
    head->addWidget(m_instrumentClock);
    auto* clockButton = new QPushButton(QStringLiteral("< <"), this);
    clockButton->setObjectName(QStringLiteral("botClock"));
    clockButton->setToolTip(QStringLiteral("Acerta relógio do equipamento, conforme PC"));
    head->addWidget(clockButton);
    head->addWidget(m_computerClock);
    top->addLayout(head);

    m_tabs = new QTabWidget(this);
    top->addWidget(m_tabs, 1);
    buildControls();

    m_source = new QLabel(this);
    m_source->setObjectName(QStringLiteral("lbStRec"));
    top->addWidget(m_source);
    auto* buttons = new QHBoxLayout;
    auto* receive = new QPushButton(Texto(5145), this);
    receive->setObjectName(QStringLiteral("botReceber"));
    m_sendButton = new QPushButton(Texto(5140), this);
    m_sendButton->setObjectName(QStringLiteral("botEnviar"));
    m_saveButton = new QPushButton(QStringLiteral("&Salvar"), this);
    m_saveButton->setObjectName(QStringLiteral("botSalvar"));
    auto* load = new QPushButton(QStringLiteral("&Carregar"), this);
    load->setObjectName(QStringLiteral("botCarregar"));
    auto* close = new QPushButton(Texto(1380), this);
    close->setObjectName(QStringLiteral("botFechar"));
    for (QPushButton* b : {receive, m_sendButton, m_saveButton, load, close}) {
        buttons->addWidget(b);
    }
    top->addLayout(buttons);
    m_bar = new StatusBarPanels(this);
    top->addWidget(m_bar);

    // Receive, send and clock clicks only set flags. serveRequests acts on them in the next tick
    // after identification, so a click made before that waits.
    connect(receive, &QPushButton::clicked, this, [this] { m_receive = true; });
    connect(m_sendButton, &QPushButton::clicked, this, [this] { m_send = true; });
    connect(clockButton, &QPushButton::clicked, this, [this] { m_clock = true; });
    // Save and load run at once, outside the tick.
    connect(m_saveButton, &QPushButton::clicked, this, &frmProg::onSave);
    connect(load, &QPushButton::clicked, this, &frmProg::onLoad);
    // m_changed starts true, so the first tick loads whichever instrument the combo shows.
    wireInstrumentWindow(this, m_equip, m_mainDb, close, m_timer, tickMs, &m_changed,
                         [this] { tick(); });
}

// The timer is stopped first so no tick reaches the channels while they close.
frmProg::~frmProg() {
    m_timer.stop();
    closeChannels();
}

void frmProg::buildControls() {
    QFormLayout* forms[4];
    // Caption text ids of the four pages, in Tab order.
    const int tabTexts[4] = {5150, 4923, 5155, 5160};
    for (int t = 0; t < 4; ++t) {
        // The bank tab alone holds 32 rows: each page scrolls so the window fits
        // a laptop screen with its buttons in view.
        auto* scroll = new QScrollArea(m_tabs);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto* page = new QWidget(scroll);
        forms[t] = new QFormLayout(page);
        scroll->setWidget(page);
        m_tabs->addTab(scroll, Texto(tabTexts[t]).trimmed());
    }
    // Editor choice: a checkbox for kCircular and kSchedule, a combo for list parameters, a masked
    // line edit for times, a SteppedSpinBox when the parameter has steps, a one-decimal spin box
    // in 0.5 steps for halfStep parameters, otherwise a plain spin box. A halfStep range of 0..251
    // shows as 0..125.5.
    const auto add = [&](int id, Tab tab, const QString& caption) {
        // Every id passed here must have a definition, since p is used without a check.
        const ParameterDef* p = parameterDef(id);
        QWidget* editor = nullptr;
        QWidget* page = forms[tab]->parentWidget();
        if (id == kCircular || id == kSchedule) {
            editor = new QCheckBox(page);
        } else if (p->kind == Kind::List) {
            auto* c = new QComboBox(page);
            // Combos without items here start empty; the kProbe combo is filled by
            // applyAvailability from the model's probe count.
            if (id == kMode) {
                c->addItems({QStringLiteral("Modo 1"), QStringLiteral("Modo 2")});
            } else if (id == kMeasureMode) {
                c->addItems({QStringLiteral("Modo TC"), QStringLiteral("Modo IU")});
            } else if (id == kHarmonic) {
                // Four entries with a blank first. With no item data, shownSet stores the index.
                c->addItems({QString(), Texto(3335), Texto(3330),
                             Texto(3335) + QStringLiteral(" + ") + Texto(3330)});
            } else if (id == kSequence) {
                // Index 0 is the free entry and indices from 1 are patterns; keepBankOrder acts
                // only at index 0. The first list is built for 2 banks.
                c->addItem(Texto(5265));
                c->addItems(sequencePatterns(2));
            }
            editor = c;
        } else if (p->kind == Kind::Time) {
            auto* e = new QLineEdit(page);
            e->setInputMask(QStringLiteral("99:99"));
            editor = e;
        } else if (p->steps != Steps::None) {
            auto* s = new SteppedSpinBox(page);
            s->setRange(p->min, p->max);
            editor = s;
        } else if (p->halfStep) {
            auto* d = new QDoubleSpinBox(page);
            d->setDecimals(1);
            d->setSingleStep(0.5);
            d->setRange(p->min / 2.0, p->max / 2.0);
            editor = d;
        } else {
            auto* s = new QSpinBox(page);
            s->setRange(p->min, p->max);
            editor = s;
        }
        editor->setObjectName(QStringLiteral("EdBox_%1").arg(p->name));
        forms[tab]->addRow(caption, editor);
        m_editors.insert(id, editor);
        // The label the form made for the caption is kept so applyAvailability can hide it with
        // its editor.
        QWidget* label = forms[tab]->labelForField(editor);
        label->setObjectName(QStringLiteral("lb_%1").arg(p->name));
        m_rows.insert(id, label);
    };
    for (const Placement& pl : kPlacements) {
        // A text id of 0 marks the start-day row.
        QString caption = pl.text ? Texto(pl.text) : QStringLiteral("Início - Dia :");
        if (pl.id == 59 || pl.id == 61) {
            caption += QStringLiteral(" (min)");
        }
        add(pl.id, pl.tab, caption);
    }
    // Bank value rows: banks 1-12 get ids 29-40 and banks 13-16 get 65-68. For example, bank 13
    // gives 52 + 13 = 65.
    for (int b = 1; b <= 16; ++b) {
        add(b <= 12 ? 28 + b : 52 + b, Bancos,
            QStringLiteral("Banco %1 (KVAr) :").arg(b, 2, 10, QLatin1Char('0')));
    }
    // Bank step rows: banks 1-12 get ids 17-28 and banks 13-16 get 75-78.
    for (int b = 1; b <= 16; ++b) {
        add(b <= 12 ? 16 + b : 62 + b, Bancos,
            Texto(5125) + QStringLiteral(" %1 :").arg(b, 2, 10, QLatin1Char('0')));
    }
    // A new bank count rebuilds the pattern list with signals blocked, so the pattern handler does
    // not run mid-rebuild. While loading, the old index is kept, capped at the new list's end.
    // Otherwise the first pattern is picked for more than one bank and the free entry for one.
    // Going from 3 to 4 banks gives index 1.
    auto* count = qobject_cast<QSpinBox*>(m_editors.value(kBankCount));
    connect(count, &QSpinBox::valueChanged, this, [this](int n) {
        auto* seq = qobject_cast<QComboBox*>(m_editors.value(kSequence));
        const QSignalBlocker block(seq);
        const int keep = seq->currentIndex();
        seq->clear();
        seq->addItem(Texto(5265));
        seq->addItems(sequencePatterns(n));
        seq->setCurrentIndex(m_loading ? std::min(keep, seq->count() - 1) : (n > 1 ? 1 : 0));
        applyAvailability();
    });
    auto* seq = qobject_cast<QComboBox*>(m_editors.value(kSequence));
    // A pattern writes the values of banks 2..n from sequenceValues, using the bank count, the
    // pattern index and bank 1's value (id 29); bank 1 keeps its value. Loading and the free entry
    // skip this, so loaded or typed bank values stay.
    connect(seq, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_loading || index < 1) {
            applyAvailability();
            return;
        }
        const ParameterSet s = shownSet();
        const QList<int> values = sequenceValues(s.bankCount(), index, s.value(29));
        for (int b = 2; b <= values.size(); ++b) {
            setShown(b <= 12 ? 28 + b : 52 + b, values.at(b - 1));
        }
        applyAvailability();
    });
    connectEditingRules();
}

void frmProg::forceModeCompanions() {
    // The instrument takes the mode together with what it switches on or
    // off, so those go out with it even when their values stay.
    const ModelInfo& m = m_session->model();
    m_forced.insert(kMode);
    m_forced.insert(kHarmonic);
    m_forced.insert(kSchedule);
    const QString code = modelCode(m.ref);
    // Only protocol-1 models with these two codes also send ids 58-61 along with the mode.
    // m_session is dereferenced above, so callers must check it first.
    if (m.protocol == 1 && (code == u"QV3100C" || code == u"QV3200C")) {
        for (int id = 58; id <= 61; ++id) {
            m_forced.insert(id);
        }
    }
}

void frmProg::connectEditingRules() {
    auto* mode = qobject_cast<QComboBox*>(m_editors.value(kMode));
    // Visibility follows every mode change. Companions are forced only for a user change, never
    // during showSet or without a session.
    connect(mode, &QComboBox::currentIndexChanged, this, [this] {
        applyAvailability();
        if (m_loading || !m_session) {
            return;
        }
        forceModeCompanions();
    });
    connect(qobject_cast<QComboBox*>(m_editors.value(kMeasureMode)),
            &QComboBox::currentIndexChanged, this, [this] { applyAvailability(); });
    auto* schedule = qobject_cast<QCheckBox*>(m_editors.value(kSchedule));
    // The schedule box enables the day and time boxes. It is run once here so the initial state
    // matches the checkbox.
    const auto scheduleFields = [this, schedule] {
        for (const int id : {51, 54, int(kStartTime), int(kEndTime)}) {
            m_editors.value(id)->setEnabled(schedule->isChecked());
        }
    };
    connect(schedule, &QCheckBox::toggled, this, scheduleFields);
    scheduleFields();
    auto* startDay = qobject_cast<QSpinBox*>(m_editors.value(51));
    auto* endDay = qobject_cast<QSpinBox*>(m_editors.value(54));
    // The end day never comes before the start day.
    connect(startDay, &QSpinBox::valueChanged, this, [endDay](int day) {
        // Raising the start day past the end day drags the end day along: start 5 with end 3 sets
        // end to 5.
        if (endDay->value() < day) {
            endDay->setValue(day);
        }
    });
    // An end day set below the start snaps back to it. The setValue re-emits, but the day then
    // equals the start, so it stops.
    connect(endDay, &QSpinBox::valueChanged, this, [startDay, endDay](int day) {
        if (day < startDay->value()) {
            endDay->setValue(startDay->value());
        }
    });
    // Times are checked when editing finishes, not on every keystroke.
    for (const int id : {int(kStartTime), int(kEndTime)}) {
        connect(qobject_cast<QLineEdit*>(m_editors.value(id)), &QLineEdit::editingFinished, this,
                [this, id] { settleTime(id); });
    }
    // Each bank value box keeps the rising order whenever it changes.
    for (int b = 1; b <= 16; ++b) {
        const int id = bankValueId(b);
        connect(qobject_cast<QDoubleSpinBox*>(m_editors.value(id)), &QDoubleSpinBox::valueChanged,
                this, [this, b] { keepBankOrder(b); });
    }
}

// Text that does not parse beeps and becomes boxText's text for 0. Valid text is rewritten by
// boxText in its own form. If both days are equal, both times parse and the end is earlier, the
// end takes the start: on one day, 14:00 to 09:30 becomes 14:00 to 14:00.
void frmProg::settleTime(int id) {
    auto* box = qobject_cast<QLineEdit*>(m_editors.value(id));
    int value = 0;
    if (!valueFromBox(id, box->text(), &value)) {
        QApplication::beep();
        value = 0;
    }
    box->setText(boxText(id, value));
    auto* end = qobject_cast<QLineEdit*>(m_editors.value(kEndTime));
    int start = 0;
    int finish = 0;
    // Within one day the schedule cannot end before it starts.
    if (qobject_cast<QSpinBox*>(m_editors.value(51))->value() ==
            qobject_cast<QSpinBox*>(m_editors.value(54))->value() &&
        valueFromBox(kStartTime, qobject_cast<QLineEdit*>(m_editors.value(kStartTime))->text(),
                     &start) &&
        valueFromBox(kEndTime, end->text(), &finish) && finish < start) {
        end->setText(boxText(kEndTime, start));
    }
}

// Bank b is clamped between bank b-1's value (or its own minimum for bank 1) and bank b+1's value
// (or 125.5 for the last counted bank). With neighbours 10.0 and 20.0, typing 25 gives 20.0.
// std::max keeps the upper bound from falling below the lower one, which std::clamp requires.
void frmProg::keepBankOrder(int bank) {
    auto* seq = qobject_cast<QComboBox*>(m_editors.value(kSequence));
    if (m_loading || !m_session || m_session->model().protocol != 1 || seq->currentIndex() != 0) {
        return;
    }
    // A native instrument takes free bank values only in rising order.
    const auto box = [this](int b) {
        return qobject_cast<QDoubleSpinBox*>(m_editors.value(bankValueId(b)));
    };
    const int banks = qobject_cast<QSpinBox*>(m_editors.value(kBankCount))->value();
    const double low = bank > 1 ? box(bank - 1)->value() : box(bank)->minimum();
    const double high = bank < banks ? box(bank + 1)->value() : 251 / 2.0;
    QDoubleSpinBox* own = box(bank);
    const double clamped = std::clamp(own->value(), low, std::max(low, high));
    if (clamped != own->value()) {
        // Blocking its signal keeps the corrected value from calling keepBankOrder again.
        const QSignalBlocker block(own);
        own->setValue(clamped);
    }
}

// Status panels are forwarded to the bar built in the constructor.
void frmProg::setPanel(const QString& key, const QString& text) {
    m_bar->setPanel(key, text);
}

QString frmProg::panel(const QString& key) const {
    return m_bar->panel(key);
}

QString frmProg::sourceText() const {
    return m_source->text();
}

// The source label is the text followed by the nowText time stamp.
void frmProg::setSource(int textId) {
    m_source->setText(Texto(textId) + nowText());
}

// False for an id with no editor, as well as for a hidden one.
bool frmProg::isShown(int id) const {
    const QWidget* row = m_editors.value(id);
    return row && !row->isHidden();
}

// Hidden editors, empty combos and time boxes that do not parse are left out, so they are never
// compared or sent. Other editors map to the stored integer: a checkbox gives 0 or 1, a combo its
// item data or index, and a half-step box its value doubled and rounded, so 3.5 gives 7.
ParameterSet frmProg::shownSet() const {
    ParameterSet s;
    if (m_session) {
        s.version = m_session->model().version;
    }
    for (auto it = m_editors.cbegin(); it != m_editors.cend(); ++it) {
        const int id = it.key();
        QWidget* w = it.value();
        if (w->isHidden()) {
            continue;
        }
        int v = 0;
        if (auto* c = qobject_cast<QCheckBox*>(w)) {
            v = c->isChecked() ? 1 : 0;
        } else if (auto* cb = qobject_cast<QComboBox*>(w)) {
            if (cb->currentIndex() < 0) {
                continue;
            }
            const QVariant data = cb->currentData();
            v = data.isValid() ? data.toInt() : cb->currentIndex();
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            if (!valueFromBox(id, e->text(), &v)) {
                continue;
            }
        } else if (auto* d = qobject_cast<QDoubleSpinBox*>(w)) {
            v = static_cast<int>(std::lround(d->value() * 2));
        } else if (auto* sp = qobject_cast<QSpinBox*>(w)) {
            v = sp->value();
        }
        s.set(id, v);
    }
    return s;
}

void frmProg::setShown(int id, int value) {
    QWidget* w = m_editors.value(id);
    if (!w) {
        return;
    }
    if (auto* c = qobject_cast<QCheckBox*>(w)) {
        c->setChecked(value != 0);
    } else if (auto* cb = qobject_cast<QComboBox*>(w)) {
        // A combo with item data that lacks the value keeps its current index. A combo without
        // item data takes the value as its index.
        const int at = cb->findData(value);
        cb->setCurrentIndex(at >= 0 ? at
                                    : (cb->itemData(0).isValid() ? cb->currentIndex() : value));
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
        e->setText(boxText(id, value));
    } else if (auto* d = qobject_cast<QDoubleSpinBox*>(w)) {
        // Stored half-steps are halved: 7 shows as 3.5.
        d->setValue(value / 2.0);
    } else if (auto* sp = qobject_cast<QSpinBox*>(w)) {
        sp->setValue(value);
    }
}

// An id counts as an edit when it is shown and is missing from the baseline, differs from it, or
// is forced.
ParameterSet frmProg::edits() const {
    ParameterSet out;
    const ParameterSet shown = shownSet();
    for (auto it = shown.values().cbegin(); it != shown.values().cend(); ++it) {
        if (!m_baseline.has(it.key()) || m_baseline.value(it.key()) != it.value() ||
            m_forced.contains(it.key())) {
            out.set(it.key(), it.value());
        }
    }
    return out;
}

// While m_loading is set, pattern writes, companion forcing and bank ordering are silenced.
// Availability is applied once at the end, and kBankCount is set again in the loop with the same
// value.
void frmProg::showSet(const ParameterSet& s) {
    m_loading = true;
    // The bank count first: it rebuilds the sequence list.
    if (s.has(kBankCount)) {
        setShown(kBankCount, s.value(kBankCount));
    }
    for (auto it = s.values().cbegin(); it != s.values().cend(); ++it) {
        setShown(it.key(), it.value());
    }
    m_loading = false;
    applyAvailability();
}

// Does nothing without a session. A negative combo index, from an empty combo, counts as 0 in the
// availability checks.
void frmProg::applyAvailability() {
    if (!m_session) {
        return;
    }
    const ModelInfo& m = m_session->model();
    const int mode = qobject_cast<QComboBox*>(m_editors.value(kMode))->currentIndex();
    const int measure = qobject_cast<QComboBox*>(m_editors.value(kMeasureMode))->currentIndex();
    const int banks = qobject_cast<QSpinBox*>(m_editors.value(kBankCount))->value();
    const int sequence = qobject_cast<QComboBox*>(m_editors.value(kSequence))->currentIndex();
    for (auto it = m_editors.cbegin(); it != m_editors.cend(); ++it) {
        const int id = it.key();
        const bool on = available(id, m, std::max(0, mode), std::max(0, measure));
        it.value()->setVisible(on);
        if (QWidget* label = m_rows.value(id)) {
            label->setVisible(on);
        }
        // For 4 banks and pattern index 2, bank 2's value row is disabled, its step row stays
        // enabled, and rows of banks 5-16 are disabled.
        const int bank = bankOf(id);
        // Only banks 1..n are enabled; a pattern locks banks 2..n.
        it.value()->setEnabled(bank == 0 ||
                               (bank <= banks && !(isBankValue(id) && bank > 1 && sequence > 0)));
        if (auto* stepped = qobject_cast<SteppedSpinBox*>(it.value())) {
            stepped->setSteps(stepList(id, m));
        }
    }
    // "Modo IU" takes the minimum current in amps.
    auto* minimum = qobject_cast<QSpinBox*>(m_editors.value(kMinimumCurrent));
    // The upper bound of the minimum current follows the measure mode, and its caption changes
    // with it.
    minimum->setMaximum(rangeOf(kMinimumCurrent, m, std::max(0, measure)).max);
    if (auto* label = qobject_cast<QLabel*>(m_rows.value(kMinimumCurrent))) {
        label->setText(Texto(measure == 1 ? 9912 : 9861));
    }
    auto* count = qobject_cast<QSpinBox*>(m_editors.value(kBankCount));
    count->setMaximum(maxBanks(m));
    auto* probes = qobject_cast<QComboBox*>(m_editors.value(kProbe));
    // The probe list is rebuilt only when the model's count differs, with signals blocked, so the
    // choice is not reset on every call. The items are "1".."n" and the stored value is the index.
    if (probes->count() != m.probeCount) {
        const QSignalBlocker block(probes);
        probes->clear();
        for (int i = 0; i < m.probeCount; ++i) {
            probes->addItem(QString::number(i + 1));
        }
    }
    // Bancos is also the tab index, so the enum and page order must agree.
    m_tabs->setTabVisible(Bancos, hasBanks(m));
}

// Returns the combo index. The entry is set only when it is not already current.
int frmProg::selectInstrument(const QString& ref, const QString& serie) {
    const int found = findInstrument(m_equip, ref, serie);
    if (found >= 0 && found != m_equip->currentIndex()) {
        m_equip->setCurrentIndex(found);
    }
    return found;
}

// Requests, the session and the channels of the previous instrument are dropped first. If loading
// fails, the session stays null and the window does nothing until another instrument is chosen.
void frmProg::changeInstrument() {
    m_changed = false;
    m_identified = false;
    m_receive = m_send = m_clock = false;
    m_session.reset();
    closeChannels();
    clearCancelComm();
    const QString text = m_equip->currentText();
    ProgInstrument in;
    QString message;
    if (!loadProgInstrument(m_mainDb, itemRef(text), itemSerie(text), &in, &message)) {
        setPanel(kPanelStatus, message);
        return;
    }
    m_location->setText(in.location);
    m_session = std::make_unique<ProgrammingSession>(in, this);
    if (!m_session->select(&message)) {
        messages().show(message, MsgButtons::Ok, MsgIcon::Warning, Texto(330));
    }
    // Availability comes before showSet and the baseline, because shownSet leaves out hidden
    // editors. The baseline is what the registry's program holds.
    applyAvailability();
    showSet(ParameterSet::fromPrograma(in.programa));
    m_baseline = shownSet();
    m_forced.clear();
    m_source->clear();
    if (!in.programa.trimmed().isEmpty()) {
        setSource(9873);
    }
    setPanel(kPanelClock, m_session->model().relogio ? Texto(1470) : QString());
    m_instrumentClock->setText(QStringLiteral("--/--/---- --:--"));
    m_counter = 0;
}

// The timer is stopped at the start and restarted at the end, so a tick that talks to the
// instrument never overlaps the next one.
void frmProg::tick() {
    m_timer.stop();
    m_computerClock->setText(commTiming().now().toString(QStringLiteral("dd/MM/yyyy HH:mm")));
    if (m_changed) {
        changeInstrument();
    }
    if (m_session) {
        // When this returns true, visibility is recalculated. Ids that only now became visible get
        // a baseline entry, so their current values are not taken as edits.
        if (identifyWhenDue(*m_session, &m_counter, &m_identified)) {
            applyAvailability();
            // Boxes the identification brought up hold no edit yet.
            const ParameterSet now = shownSet();
            for (auto it = now.values().cbegin(); it != now.values().cend(); ++it) {
                if (!m_baseline.has(it.key())) {
                    m_baseline.set(it.key(), it.value());
                }
            }
        }
        if (m_identified) {
            // The clock is read only when the counter is at 1 or 20.
            if (m_counter == 1 || m_counter == 20) {
                readInstrumentClock();
            }
            serveRequests();
        }
    }
    // A tick interval of 0 leaves the ticking to the caller.
    if (m_timer.interval() > 0) {
        m_timer.start();
    }
}

// Invalid times and times before 1990 show the placeholder. A failed read leaves the label as it
// was.
void frmProg::readInstrumentClock() {
    const ModelInfo& m = m_session->model();
    if (m.relogio &&
        LeRelogio(this, m_session->instrument().protocol, m.ref, m_session->address())) {
        const QDateTime t = parseRelogio(commState().RelogioEquip);
        m_instrumentClock->setText(t.isValid() && t > QDateTime(QDate(1990, 1, 1), QTime(0, 0))
                                       ? t.toString(QStringLiteral("dd/MM/yyyy HH:mm"))
                                       : QStringLiteral("--/--/---- --:--"));
    }
}

// Each flag is cleared before it is served, so a failure is not retried on every tick.
void frmProg::serveRequests() {
    if (m_receive) {
        m_receive = false;
        QString message;
        // After a successful receive, the instrument's values become both the shown set and the
        // baseline. The registry is written only when it held no program yet.
        if (m_session->receive(&message)) {
            showSet(m_session->instrumentSet());
            m_baseline = shownSet();
            m_forced.clear();
            setSource(9869);
            if (ParameterSet::fromPrograma(m_session->instrument().programa).isEmpty()) {
                m_session->store(m_mainDb);
            }
        }
    }
    // Edits are taken first. If nothing was read yet, a receive comes first, and if it fails the
    // send is dropped silently. The instrument's values are then overlaid with the edits.
    if (m_send) {
        m_send = false;
        const ParameterSet changed = edits();
        QString message;
        if (!m_session->hasRead() && !m_session->receive(&message)) {
            return;
        }
        ParameterSet wanted = m_session->instrumentSet();
        for (auto it = changed.values().cbegin(); it != changed.values().cend(); ++it) {
            wanted.set(it.key(), it.value());
        }
        const WriteReport r = m_session->send(wanted, &m_mainDb, m_forced);
        // A forced write that did not go through is due again.
        QSet<int> due;
        for (const int id : r.failed) {
            if (m_forced.contains(id)) {
                due.insert(id);
            }
        }
        m_forced = due;
        // What was not acknowledged stays an edit for the next send.
        m_baseline = m_session->instrumentSet();
        if (!r.nothingChanged) {
            m_session->store(m_mainDb);
        }
        if (!r.complete() && !r.nothingChanged) {
            messages().show(r.message(), MsgButtons::Ok, MsgIcon::Warning, Texto(330));
        }
    }
    // The clock request is served only for models with a clock.
    if (m_clock) {
        m_clock = false;
        const ModelInfo& m = m_session->model();
        // What the instrument now holds is shown, not what was sent.
        if (m.relogio &&
            AcertaRelogio(this, m_session->instrument().protocol, m.ref, m_session->address())) {
            readInstrumentClock();
        }
    }
}

// Needs a session. The shown values are saved together with the clock label text and the current
// time as the program date.
bool frmProg::saveFile(const QString& path) {
    if (!m_session) {
        return false;
    }
    ParameterFile f;
    f.ref = m_session->instrument().ref;
    f.serie = m_session->instrument().serie;
    f.values = shownSet();
    f.values.clock = m_instrumentClock->text();
    f.values.dataProg = commTiming().now().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    QString error;
    QString saved;
    if (!f.save(path, &error, &saved)) {
        messages().show(error, MsgButtons::Ok, MsgIcon::Critical, Texto(330));
        return false;
    }
    messages().show(Texto(4137) + QStringLiteral(" ") + Texto(4920) + QStringLiteral("\r\n") +
                        saved,
                    MsgButtons::Ok, MsgIcon::Information, Texto(4920));
    return true;
}

// ".prs" is added when the file name itself has no dot; dots in folder names do not count, so
// "a.b/prog" becomes "a.b/prog.prs".
bool frmProg::loadFile(const QString& path) {
    QString name = path;
    if (!QFileInfo(name).fileName().contains(u'.')) {
        name += QStringLiteral(".prs");
    }
    ParameterFile f;
    QString error;
    if (!f.load(name, &error)) {
        messages().show(error, MsgButtons::Ok, MsgIcon::Critical, Texto(330));
        return false;
    }
    // No tick talks to the instrument while the file is put in place.
    const bool ticking = m_timer.isActive();
    // Every early return calls resume, which clears the cancel and restarts the timer only if it
    // was running.
    cancelComm();
    m_timer.stop();
    const auto resume = [this, ticking] {
        clearCancelComm();
        if (ticking) {
            m_timer.start();
        }
    };
    if (selectInstrument(f.ref, f.serie) < 0) {
        messages().show(Texto(6295), MsgButtons::Ok, MsgIcon::Critical, Texto(330));
        resume();
        return false;
    }
    // A changed selection is loaded now rather than at the next tick. changeInstrument clears the
    // cancel, so it is raised again here.
    if (m_changed) {
        changeInstrument();
        cancelComm();
    }
    if (!m_session) {
        resume();
        return false;
    }
    // Nothing of a file reaches the controls unless all of it fits the model.
    const QString why = f.validate(m_session->instrument().ref, m_session->model());
    if (!why.isEmpty()) {
        messages().show(why, MsgButtons::Ok, MsgIcon::Critical, Texto(330));
        resume();
        return false;
    }
    // The baseline is left unchanged, so loaded values that differ from it become edits for the
    // next send.
    showSet(f.values);
    // A file that changes the mode changes it as the user would have.
    if (f.values.has(kMode) && m_baseline.has(kMode) &&
        f.values.value(kMode) != m_baseline.value(kMode)) {
        forceModeCompanions();
    }
    setPanel(kPanelStatus, QStringLiteral("PRS"));
    setPanel(kPanelClock, QStringLiteral("PRG: ") + f.values.dataProg);
    m_instrumentClock->setText(f.values.clock);
    setSource(9872);
    // The instrument settles before the next tick may reach it.
    livePause(commTiming().fileLoadPauseMs);
    // The timer is restarted before the last pause, so a tick can run during it.
    clearCancelComm();
    livePause(commTiming().fileLoadPauseMs);
    if (ticking) {
        m_timer.start();
    }
    livePause(commTiming().fileLoadLastPauseMs);
    return true;
}

// Nothing happens without a session. The proposed name comes from the instrument's ref and serie,
// and a cancelled dialog returns an empty name.
void frmProg::onSave() {
    if (!m_session) {
        return;
    }
    const QString name = QFileDialog::getSaveFileName(
        this, Texto(4137) + QStringLiteral(" ") + Texto(4920),
        proposedFileName(m_session->instrument().ref, m_session->instrument().serie),
        Texto(4920) + QStringLiteral(" (*.prs)"));
    if (!name.isEmpty()) {
        saveFile(name);
    }
}

// No session is needed, since loadFile selects the instrument named in the file.
void frmProg::onLoad() {
    const QString name =
        QFileDialog::getOpenFileName(this, Texto(4138) + QStringLiteral(" ") + Texto(4920),
                                     QString(), Texto(4920) + QStringLiteral(" (*.prs)"));
    if (!name.isEmpty()) {
        loadFile(name);
    }
}

} // namespace qv::programming
