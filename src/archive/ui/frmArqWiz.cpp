/*
 * Drives a nine-page dialog that makes a backup, transport or dead-archive package and hands it to
 * a folder, a removable medium or the mail client. Pages are numbered from 1 and sit at stack
 * index page − 1. next() and back() choose the following page from the kind, the instrument and
 * the destination, and showPage() sets the buttons for it. run() fills an Archiver::Request from
 * the widgets and runs the Archiver with a progress callback, and deliver() copies or mails the
 * result. m_running blocks the buttons while either works, since both pump events, and done()
 * offers compaction when records were deleted.
 */
#include "archive/ui/frmArqWiz.h"

#include "archive/ui/WizardFrame.h"

#include "archive/PackageWriter.h"
#include "archive/WorkFolder.h"
#include "core/Messages.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "core/SettingKeys.h"
#include "core/Settings.h"
#include "core/Texts.h"
#include "database/engine/Engine.h"
#include "database/engine/Recordset.h"
#include "database/files/DatabaseFiles.h"
#include "shell/Startup.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace qv::archive {

namespace {

// These are the tables whose counts sit at indexes 0 to 2 of the Archiver's count arrays. Index 3
// is reported separately, and only for packages that are not Dead.
const QString kInstrumentTables[3] = {QStringLiteral("Medidas"), QStringLiteral("CH"),
                                      QStringLiteral("Coletas")};

// Where a mailed package waits for the mail client: it reads the
// attachments when the message is sent, after the wizard has closed.
QString mailFolder(const QString& dataDir) {
    return joinPath(dataDir, QStringLiteral("Envio"));
}

} // namespace

frmArqWiz::frmArqWiz(QString dataDir, QList<Archiver::Instrument> instruments, QList<bool> portable,
                     QWidget* parent)
    : QDialog(parent), m_dataDir(std::move(dataDir)), m_instruments(std::move(instruments)),
      m_portable(std::move(portable)) {
    setObjectName(QStringLiteral("frmArqWiz"));
    setWindowTitle(Texto(110));
    // The frame keeps no state; its pointers are copied so the handlers below can reach the stack
    // and the buttons.
    const WizardFrame frame = WizardFrame::build(this);
    m_stack = frame.stack;
    m_botAnterior = frame.back;
    m_botProximo = frame.next;
    m_botCancelar = frame.cancel;

    // Page 1 chooses the package kind. The radio order fixes kind(): 0 is Backup, 1 Transport, 2
    // Dead.
    auto* p1 = new QVBoxLayout;
    const QString captions[3] = {QStringLiteral("&Backup"), Texto(235), Texto(230)};
    for (int i = 0; i < 3; ++i) {
        m_opTipo[i] = new QRadioButton(captions[i]);
        m_opTipo[i]->setObjectName(QStringLiteral("opTipo%1").arg(i));
        p1->addWidget(m_opTipo[i]);
    }
    m_opTipo[0]->setChecked(true);
    // Offered once a backup was configured: the next one runs with the same
    // folder and size without asking.
    m_ckConfig = new QCheckBox(QStringLiteral("Utilizar últimas configurações"));
    m_ckConfig->setObjectName(QStringLiteral("ckConfig"));
    // The check box is enabled only when a backup folder was saved, and the "-1" default stands
    // for none saved. It starts checked only if it is enabled and the saved flag agrees.
    m_ckConfig->setEnabled(readSetting(setting::BACKUP, setting::Pasta, QStringLiteral("-1")) !=
                           u"-1");
    m_ckConfig->setChecked(m_ckConfig->isEnabled() &&
                           readSettingFlag(setting::BACKUP, setting::Config, QStringLiteral("1")));
    p1->addWidget(m_ckConfig);
    p1->addStretch();
    frame.addPage(p1);

    auto* p2 = new QVBoxLayout;
    m_cbEquip = new QComboBox;
    m_cbEquip->setObjectName(QStringLiteral("cbEquip"));
    for (const Archiver::Instrument& i : std::as_const(m_instruments)) {
        // The series is padded on the right to 9 characters and the reference on the left to 9, so
        // series A1 and reference R7 give "A1" plus 7 spaces, " - ", 7 spaces and "R7". Rows
        // follow m_instruments, so currentIndex indexes m_instruments and m_portable alike.
        m_cbEquip->addItem(i.serie.leftJustified(9, u' ') + QStringLiteral(" - ") +
                           i.ref.rightJustified(9, u' '));
    }
    m_ckTdEquip = new QCheckBox(QStringLiteral("Selecionar Todos"));
    m_ckTdEquip->setObjectName(QStringLiteral("ckTdEquip"));
    m_lsColetas = new QListWidget;
    m_lsColetas->setObjectName(QStringLiteral("lsColetas"));
    m_lsColetas->setSelectionMode(QAbstractItemView::MultiSelection);
    auto* bSelTodos = new QPushButton(QStringLiteral("*"));
    bSelTodos->setObjectName(QStringLiteral("bSelTodos"));
    connect(bSelTodos, &QPushButton::clicked, m_lsColetas, &QListWidget::selectAll);
    connect(m_cbEquip, &QComboBox::currentIndexChanged, this, [this] { fillCollections(); });
    connect(m_ckTdEquip, &QCheckBox::toggled, this, [this] { fillCollections(); });
    p2->addWidget(m_cbEquip);
    p2->addWidget(m_ckTdEquip);
    p2->addWidget(m_lsColetas);
    p2->addWidget(bSelTodos);
    p2->addStretch();
    frame.addPage(p2);

    auto* p3 = new QVBoxLayout;
    const QDate today = QDate::currentDate();
    for (int i = 0; i < 2; ++i) {
        // The start date defaults to 70 days ago and the end date to 60 days ago.
        m_dtControl[i] = new QDateEdit(today.addDays(i == 0 ? -70 : -60));
        m_dtControl[i]->setObjectName(QStringLiteral("dtControl%1").arg(i));
        m_dtControl[i]->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        m_dtControl[i]->setCalendarPopup(true);
    }
    // m_lbPainel[0] and m_lbPainel[1] sit on pages 3 and 4, and updatePanel() gives both the same
    // text.
    m_lbPainel[0] = new QLabel;
    m_lbPainel[0]->setObjectName(QStringLiteral("lbPainel3"));
    p3->addWidget(m_lbPainel[0]);
    p3->addWidget(new QLabel(Texto(470)));
    p3->addWidget(m_dtControl[0]);
    p3->addWidget(m_dtControl[1]);
    p3->addStretch();
    frame.addPage(p3);

    auto* p4 = new QVBoxLayout;
    m_lbPainel[1] = new QLabel;
    m_lbPainel[1]->setObjectName(QStringLiteral("lbPainel4"));
    m_cbDrive = new QComboBox;
    m_cbDrive->setObjectName(QStringLiteral("cbDrive"));
    m_cbSize = new QComboBox;
    m_cbSize->setObjectName(QStringLiteral("cbSize"));
    // A new destination changes the sizes offered and may move the folder to its root.
    connect(m_cbDrive, &QComboBox::currentIndexChanged, this, [this] { fillSizes(); });
    p4->addWidget(m_lbPainel[1]);
    p4->addWidget(new QLabel(Texto(9638)));
    p4->addWidget(m_cbDrive);
    p4->addWidget(new QLabel(Texto(9639)));
    p4->addWidget(m_cbSize);
    p4->addStretch();
    frame.addPage(p4);

    auto* p5 = new QVBoxLayout;
    auto* folderRow = new QHBoxLayout;
    m_pasta = new QLineEdit(QDir::homePath());
    m_pasta->setObjectName(QStringLiteral("EdBox0"));
    auto* browse = new QPushButton(QStringLiteral("..."));
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString d = QFileDialog::getExistingDirectory(this, Texto(110), m_pasta->text());
        if (!d.isEmpty()) {
            m_pasta->setText(d);
        }
    });
    auto* novaPasta = new QPushButton(QStringLiteral("&Nova Pasta"));
    novaPasta->setObjectName(QStringLiteral("botNovaPasta"));
    connect(novaPasta, &QPushButton::clicked, this, &frmArqWiz::newFolder);
    folderRow->addWidget(m_pasta);
    folderRow->addWidget(browse);
    p5->addLayout(folderRow);
    p5->addWidget(novaPasta, 0, Qt::AlignLeft);
    p5->addStretch();
    frame.addPage(p5);

    auto* p6 = new QVBoxLayout;
    m_edRecipients =
        new QLineEdit(readSetting(setting::ArqWiz, setting::ender, setting::SupportAddress));
    m_edRecipients->setObjectName(QStringLiteral("EdBox2"));
    m_edSubject = new QLineEdit;
    m_edSubject->setObjectName(QStringLiteral("EdBox3"));
    // 57 is the same length updatePanel() cuts the generated subject to.
    m_edSubject->setMaxLength(57);
    // Once the user types in the subject, updatePanel() stops overwriting it.
    connect(m_edSubject, &QLineEdit::textEdited, this, [this] { m_subjectEdited = true; });
    m_edBody = new QPlainTextEdit;
    m_edBody->setObjectName(QStringLiteral("EdBox4"));
    p6->addWidget(new QLabel(QStringLiteral("Para:")));
    p6->addWidget(m_edRecipients);
    p6->addWidget(new QLabel(QStringLiteral("Assunto:")));
    p6->addWidget(m_edSubject);
    p6->addWidget(m_edBody);
    frame.addPage(p6);

    auto* p7 = new QVBoxLayout;
    m_lbStatus = new QLabel;
    m_lbStatus->setObjectName(QStringLiteral("lbStatus"));
    m_bBarra = new QProgressBar;
    m_bBarra->setRange(0, 100);
    p7->addWidget(m_lbStatus);
    p7->addWidget(m_bBarra);
    p7->addStretch();
    frame.addPage(p7);

    auto* p8 = new QVBoxLayout;
    m_lbStatus10 = new QLabel;
    m_lbStatus10->setObjectName(QStringLiteral("lbStatus10"));
    p8->addWidget(m_lbStatus10);
    p8->addStretch();
    frame.addPage(p8);

    auto* p9 = new QVBoxLayout;
    m_lbStatus9 = new QLabel;
    m_lbStatus9->setObjectName(QStringLiteral("lbStatus9"));
    p9->addWidget(m_lbStatus9);
    p9->addStretch();
    frame.addPage(p9);

    // By default the first element is started as the program and the rest are passed as its
    // arguments, detached, so the mail client outlives the wizard. setMailStarter() replaces this.
    m_startMail = [](const QStringList& cmd) {
        return QProcess::startDetached(cmd.first(), cmd.mid(1));
    };
    // This runs after every page exists, because loading a destination fills m_cbDrive, m_cbSize
    // and m_pasta.
    setDestinations(
        Delivery::destinations(true, Delivery::mountedFilesystems(), &Delivery::isRemovableDevice));
    connect(m_botAnterior, &QPushButton::clicked, this, &frmArqWiz::back);
    connect(m_botProximo, &QPushButton::clicked, this, &frmArqWiz::next);
    connect(m_botCancelar, &QPushButton::clicked, this, &frmArqWiz::cancel);
    resize(560, 320);
    // Page 1 is shown last, so showPage() finds every widget it touches already built.
    showPage(1);
}

frmArqWiz::~frmArqWiz() = default;

void frmArqWiz::setDestinations(const QList<Destination>& destinations) {
    // Replacing the list reloads the saved choice against the new entries.
    m_destinations = destinations;
    loadDestination();
}

void frmArqWiz::setMailStarter(std::function<bool(const QStringList&)> start) {
    m_startMail = std::move(start);
}

bool frmArqWiz::byCollections() const {
    // "Selecionar Todos" archives every instrument by date.
    return kind() != PackageKind::Backup && !m_ckTdEquip->isChecked() &&
           m_portable.value(m_cbEquip->currentIndex(), false);
}

// The collections of the chosen portable analyzer, from its database.
void frmArqWiz::fillCollections() {
    // Both are cleared together so they stay parallel: row n of the list is m_collections[n],
    // which run() relies on when it gathers the selected rows.
    m_lsColetas->clear();
    m_collections.clear();
    m_lsColetas->setEnabled(byCollections());
    if (!byCollections()) {
        return;
    }
    // byCollections() was true, so the current index is valid and at() is in range.
    const Archiver::Instrument& i = m_instruments.at(m_cbEquip->currentIndex());
    const QString path = joinPath(m_dataDir, instrumentDbFileName(i.ref, i.serie));
    auto db = db::Engine::open(path, false, true);
    if (!db) {
        // The list stays empty, so validate() refuses page 2 because nothing is selected.
        messages().show(Texto(340), MsgButtons::Ok, MsgIcon::Critical, Texto(330));
        return;
    }
    auto rs = db->openReadOnly(QStringLiteral(
        "SELECT Cliente, Local, Data, Data2 FROM Coletas ORDER BY Cliente, Data, Data2"));
    const QString format = QStringLiteral("dd/MM/yyyy HH:mm:ss");
    for (; rs && !rs->isEOF(); rs->moveNext()) {
        const Archiver::Collection c{rs->value(0).toString(), rs->value(2).toDateTime(),
                                     rs->value(3).toDateTime()};
        m_collections.append(c);
        // The location column is only displayed and is not kept in the Collection.
        m_lsColetas->addItem(c.client + QStringLiteral("  ") + rs->value(1).toString().trimmed() +
                             QStringLiteral("  ") + c.start.toString(format) +
                             QStringLiteral(" - ") + c.end.toString(format));
    }
}

QString frmArqWiz::settingsSection() const {
    // Backup and the other kinds use separate sections, so each remembers its own drive, size and
    // folder.
    return kind() == PackageKind::Backup ? setting::BACKUP : setting::ArqWiz;
}

// The destination, size and folder last used for this kind of package: the
// destination whose mount point was saved, the folder when it still exists.
void frmArqWiz::loadDestination() {
    const QString section = settingsSection();
    const QString drive = readSetting(section, setting::Drive);
    // Signals are blocked so that filling and selecting don't run fillSizes() for each item; it
    // runs once below with the final choice.
    m_cbDrive->blockSignals(true);
    m_cbDrive->clear();
    for (const Destination& d : std::as_const(m_destinations)) {
        // Only a transport is mailed.
        if (d.type != Destination::Type::Email || kind() == PackageKind::Transport) {
            // The mount point is kept as item data, and it is what the Drive setting holds.
            m_cbDrive->addItem(d.text, d.root);
        }
    }
    int chosen = -1;
    // The e-mail entry is matched by its text, because run() saves "(e-mail)" in place of a mount
    // point. With no saved drive nothing is selected. When several rows match, the last one wins.
    for (int i = 0; i < m_cbDrive->count() && !drive.isEmpty(); ++i) {
        const bool mail = m_cbDrive->itemText(i) == u"(e-mail)";
        if ((mail && drive == u"(e-mail)") || (!mail && m_cbDrive->itemData(i) == drive)) {
            chosen = i;
        }
    }
    m_cbDrive->setCurrentIndex(chosen);
    m_cbDrive->blockSignals(false);
    fillSizes();
    const int size = readSettingInt(section, setting::Len, QStringLiteral("-1"));
    // The size row is restored only together with the saved drive, and only if it is a valid row
    // of the sizes that drive now offers. The -1 default keeps fillSizes()'s choice.
    if (chosen >= 0 && size >= 0 && size < m_cbSize->count()) {
        m_cbSize->setCurrentIndex(size);
    }
    const QString folder = readSetting(section, setting::Pasta);
    m_pasta->setText(QFileInfo(folder).isDir() ? folder : QDir::homePath());
}

// The sizes of the chosen destination: none to choose for a folder on a
// fixed or network drive (CD-sized volumes), e-mail preselects the smallest.
void frmArqWiz::fillSizes() {
    m_cbSize->clear();
    // With no destination there are no sizes, and folderNeeded() sees size index -1.
    if (m_cbDrive->currentIndex() < 0) {
        m_cbSize->setEnabled(false);
        return;
    }
    const Destination d = destination();
    for (const VolumeSize& v : Delivery::volumeSizes(d.type)) {
        m_cbSize->addItem(v.caption, v.bytes);
    }
    m_cbSize->setEnabled(m_cbSize->count() > 0);
    // Other types start with no size, so validate() makes the user pick one for a removable
    // medium.
    m_cbSize->setCurrentIndex(d.type == Destination::Type::Email ? 0 : -1);
    // A folder on another drive than the one saved starts at its root.
    if (!d.root.isEmpty() && !QDir::cleanPath(m_pasta->text()).startsWith(d.root)) {
        // For example, with root /mnt/disk and /home/u in the folder box, the box becomes
        // /mnt/disk.
        m_pasta->setText(d.root);
    }
}

Destination frmArqWiz::destination() const {
    const int row = m_cbDrive->currentIndex();
    // The match is by caption, not by row, because loadDestination() may leave out the e-mail
    // entry, so combo rows and m_destinations need not line up. With no selection a default
    // Destination is returned.
    for (const Destination& d : m_destinations) {
        if (row >= 0 && d.text == m_cbDrive->itemText(row)) {
            return d;
        }
    }
    return {};
}

bool frmArqWiz::folderNeeded() const {
    // The result depends on the size row as well as the type, so callers ask again each time
    // instead of keeping it.
    return Delivery::needsFolder(destination().type, m_cbSize->currentIndex());
}

PackageKind frmArqWiz::kind() const {
    return m_opTipo[0]->isChecked()   ? PackageKind::Backup
           : m_opTipo[1]->isChecked() ? PackageKind::Transport
                                      : PackageKind::Dead;
}

void frmArqWiz::showPage(int page) {
    m_page = page;
    m_stack->setCurrentIndex(page - 1);
    // Back works on the choice pages and on the summary, where it discards the package. For a Dead
    // package, page 8 is the last page and Next closes the dialog.
    m_botAnterior->setEnabled((page >= 2 && page <= 6) ||
                              (page == 8 && kind() != PackageKind::Dead));
    const bool last = page == 8 && kind() == PackageKind::Dead;
    m_botProximo->setText(last ? Texto(605) : WizardFrame::nextCaption());
    // Next is disabled while the package is made (page 7) or delivered (page 9), because those
    // pages move on by themselves.
    m_botProximo->setEnabled(page != 7 && page != 9);
    m_ckTdEquip->setVisible(kind() == PackageKind::Dead);
    const QString kindText = kind() == PackageKind::Backup      ? QStringLiteral("Backup")
                             : kind() == PackageKind::Transport ? Texto(495)
                                                                : Texto(485);
    setWindowTitle(page == 1 ? Texto(110) : kindText + QStringLiteral(" (") + Texto(110) + u')');
    m_dtControl[0]->setVisible(kind() == PackageKind::Transport);
    // The panel is rebuilt each time page 3 or 4 is entered, so it reflects choices made on
    // earlier pages.
    if (page == 3 || page == 4) {
        updatePanel();
    }
}

// The side panel of the period and destination pages, and the e-mail's
// subject unless the user wrote one.
void frmArqWiz::updatePanel() {
    const QString day = QStringLiteral("dd/MM/yyyy");
    const bool all = kind() == PackageKind::Backup || m_ckTdEquip->isChecked();
    QString equip = Texto(500);
    if (!all && m_cbEquip->currentIndex() >= 0) {
        const Archiver::Instrument& i = m_instruments.at(m_cbEquip->currentIndex());
        equip = i.serie + u'-' + i.ref;
    }
    QString selection;
    QString subject;
    const QString end = m_dtControl[1]->date().toString(day);
    if (kind() == PackageKind::Backup) {
        selection = Texto(520);
    } else if (byCollections()) {
        selection = Texto(405) + u'\n' + Texto(510);
        subject = Texto(515);
    } else if (kind() == PackageKind::Transport) {
        const QString start = m_dtControl[0]->date().toString(day);
        selection = Texto(470) + u'\n' + start + QStringLiteral(" até ") + end;
        // The subject ends in ')' because the company name and " (" are put in front below.
        subject = start + QStringLiteral(" até ") + end + u')';
    } else {
        selection = Texto(470) + QStringLiteral("\n1º Registro até ") + end;
        subject = QStringLiteral("1º Registro até ") + end + u')';
    }
    for (QLabel* l : m_lbPainel) {
        l->setText(equip + QStringLiteral("\n\n") + selection);
    }
    if (!m_subjectEdited && !subject.isEmpty()) {
        // The subject is cut to 57 characters, the field's maximum, so a long company name pushes
        // off the end of the period.
        m_edSubject->setText((state().Empresa + QStringLiteral(" (") + subject).left(57));
    }
}

bool frmArqWiz::validate() {
    // Each refusal shows its message and returns false, which keeps the user on the current page.
    const auto refuse = [](const QString& text) {
        messages().show(text, MsgButtons::Ok, MsgIcon::Critical, Texto(330));
        return false;
    };
    switch (m_page) {
    case 2:
        if ((m_cbEquip->currentIndex() < 0 && !m_ckTdEquip->isChecked()) ||
            (byCollections() && m_lsColetas->selectedItems().isEmpty())) {
            return refuse(Texto(545));
        }
        // Passing page 2 sets the end date to today, replacing any earlier choice. Kinds that skip
        // page 2 keep whatever end date the widget holds.
        m_dtControl[1]->setDate(QDate::currentDate());
        return true;
    case 3:
        // Only a Transport shows a start date, so only it is checked for order.
        if (kind() == PackageKind::Transport && m_dtControl[1]->date() < m_dtControl[0]->date()) {
            return refuse(Texto(560));
        }
        return true;
    case 4: {
        if (m_cbDrive->currentIndex() < 0) {
            return refuse(Texto(565));
        }
        const Destination::Type type = destination().type;
        // A removable medium or e-mail needs a volume size; other types may offer no sizes at all.
        if ((type == Destination::Type::Removable || type == Destination::Type::Email) &&
            m_cbSize->currentIndex() < 0) {
            return refuse(Texto(570));
        }
        return true;
    }
    case 5: {
        const QFileInfo folder(m_pasta->text());
        if (!folder.isDir() || !folder.isWritable()) {
            return refuse(Texto(575) + u'\n' + Texto(580));
        }
        // Canonical paths are compared, so a symlink or ".." path to the program's own folder is
        // refused as well.
        if (folder.canonicalFilePath() ==
            QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath()) {
            return refuse(Texto(585));
        }
        return true;
    }
    case 6:
        if (m_edSubject->text().trimmed().isEmpty()) {
            return refuse(Texto(590));
        }
        if (m_edBody->toPlainText().trimmed().isEmpty()) {
            return refuse(Texto(595));
        }
        if (!Delivery::validRecipients(m_edRecipients->text())) {
            return refuse(Texto(600));
        }
        return true;
    default:
        return true;
    }
}

void frmArqWiz::next() {
    // m_running ignores clicks that arrive through processEvents() while run() or deliver() is
    // working.
    if (m_running || !validate()) {
        return;
    }
    // A backup with the last configuration runs on by itself from page 4.
    const bool automatic = kind() == PackageKind::Backup && m_ckConfig->isChecked();
    switch (m_page) {
    case 1:
        loadDestination();
        fillCollections();
        showPage(kind() == PackageKind::Backup ? 4 : 2);
        // Calling next() again validates page 4 with the restored drive and moves on without a
        // click. If it is refused, the user stays on page 4.
        if (automatic) {
            next();
        }
        return;
    case 2:
        // Chosen collections replace the period, so page 3 is skipped.
        showPage(byCollections() ? 4 : 3);
        return;
    case 3:
        showPage(4);
        return;
    case 4:
        // E-mail goes to the message page, and its package is written to the Envio folder.
        if (destination().type == Destination::Type::Email) {
            showPage(6);
            return;
        }
        if (folderNeeded()) {
            showPage(5);
            if (automatic) {
                next();
            }
            return;
        }
        // Neither e-mail nor a folder means a removable medium: the package is made in a work
        // folder and copied later.
        break;
    case 5:
    case 6:
        break;
    case 8:
        // A Dead package is not delivered from here; its delivery runs from the deletion question
        // inside run().
        if (kind() == PackageKind::Dead) {
            accept();
            return;
        }
        showPage(9);
        if (deliver()) {
            accept();
        } else {
            // A delivery the user gave up on closes the dialog with a warning.
            deliveryCancelled();
        }
        return;
    default:
        return;
    }
    // Pages 4 to 6 lead to making the package.
    showPage(7);
    if (!run()) {
        // A failed delivery inside the deletion question is reported as a cancelled delivery, not
        // as a failed package.
        if (m_deliveryFailed) {
            deliveryCancelled();
            return;
        }
        // For any other failure, run() has already shown the error unless the user cancelled; the
        // wizard then closes after this warning.
        messages().show(Texto(535), MsgButtons::Ok, MsgIcon::Warning, Texto(540));
        reject();
        return;
    }
    showPage(8);
    // An automatic backup passes the summary as well, so it is delivered without further clicks.
    if (automatic) {
        next();
    }
}

void frmArqWiz::back() {
    if (m_running) {
        return;
    }
    switch (m_page) {
    case 4:
        // Back returns to the page that led to page 4: page 1 for a backup, page 2 when
        // collections were chosen, page 3 otherwise.
        showPage(kind() == PackageKind::Backup ? 1 : byCollections() ? 2 : 3);
        break;
    case 5:
    case 6:
        showPage(4);
        break;
    case 8:
        // Made again from the destination page: this package goes.
        removePackage();
        showPage(4);
        break;
    default:
        // Only pages 2 and 3 step back by one; pages 7 and 9 ignore Back.
        if (m_page > 1 && m_page < 4) {
            showPage(m_page - 1);
        }
        break;
    }
}

void frmArqWiz::cancel() {
    if (m_running) {
        // While work is running, Cancel only sets m_cancel, which the progress callback in run()
        // returns as false. The button stays disabled until run() ends, so the question is not
        // asked twice.
        if (messages().show(Texto(475), MsgButtons::YesNo, MsgIcon::Question, Texto(330)) ==
            MsgAnswer::Yes) {
            m_cancel = true;
            m_botCancelar->setEnabled(false);
        }
        return;
    }
    // Page 1 has nothing to lose and page 8 already holds a finished package, so neither asks
    // first.
    if (m_page == 1 || m_page == 8 ||
        messages().show(Texto(480), MsgButtons::YesNo, MsgIcon::Question, Texto(330)) ==
            MsgAnswer::Yes) {
        reject();
    }
}

void frmArqWiz::newFolder() {
    for (;;) {
        const QString current = m_pasta->text();
        QString name = messages().input(Texto(445) + u'"' + current + u'"' + Texto(450),
                                        Texto(440).toUpper(), Texto(440));
        // Leading slashes are stripped, so "/new" becomes "new".
        while (name.startsWith(u'\\') || name.startsWith(u'/')) {
            name.remove(0, 1);
        }
        // An empty or blank name ends without a change.
        if (name.trimmed().isEmpty()) {
            return;
        }
        // A name, not a path: it is made inside the folder shown.
        const bool bare =
            !name.contains(u'/') && !name.contains(u'\\') && name != u"." && name != u"..";
        QDir dir(current);
        // mkdir fails if the folder exists or can't be made; the error is then shown and the
        // prompt repeats.
        if (bare && dir.mkdir(name)) {
            m_pasta->setText(dir.filePath(name));
            return;
        }
        messages().show(Texto(455) + QStringLiteral("\n\n") + Texto(460) + u'"' + name + u'"' +
                            QStringLiteral(" em ") + u'"' + current + QStringLiteral("\"."),
                        MsgButtons::Ok, MsgIcon::Critical, Texto(330));
    }
}

bool frmArqWiz::run() {
    const Destination target = destination();
    Archiver::Request r;
    r.kind = kind();
    r.dataDir = m_dataDir;
    // The size's item data is its byte count. With no size chosen, the limit is one CD volume.
    r.volumeLimit = m_cbSize->currentIndex() >= 0 ? m_cbSize->currentData().toLongLong()
                                                  : PackageWriter::kCdromVolume;
    if (target.type == Destination::Type::Email) {
        r.outputDir = mailFolder(m_dataDir);
        if (!QDir().mkpath(r.outputDir)) {
            messages().show(Texto(575) + u'\n' + r.outputDir, MsgButtons::Ok, MsgIcon::Critical,
                            Texto(330));
            return false;
        }
    } else if (folderNeeded()) {
        r.outputDir = m_pasta->text();
    } else {
        // Made in the data folder, then copied disk by disk.
        m_stage = std::make_unique<WorkFolder>(m_dataDir, QStringLiteral("archive"));
        // A work folder that holds no lock is reported and dropped.
        if (!m_stage->isValid()) {
            messages().show(m_stage->errorString(), MsgButtons::Ok, MsgIcon::Critical, Texto(540));
            m_stage.reset();
            return false;
        }
        r.outputDir = m_stage->path();
    }
    // Both dates are passed for every kind, though only a Transport shows the start date.
    r.from = m_dtControl[0]->date();
    r.to = m_dtControl[1]->date();
    if (r.kind != PackageKind::Backup && !m_ckTdEquip->isChecked()) {
        r.instruments = {m_instruments.value(m_cbEquip->currentIndex())};
        if (byCollections()) {
            for (int row = 0; row < m_lsColetas->count(); ++row) {
                if (m_lsColetas->item(row)->isSelected()) {
                    // List rows map one to one onto m_collections, as filled by fillCollections().
                    r.collections.append(m_collections.at(row));
                }
            }
        }
    }
    Archiver archiver;
    m_deliveryFailed = false;
    if (r.kind == PackageKind::Dead) {
        // Records leave the live databases only once the package has been
        // read back and delivered, and after the question.
        r.confirmDeletion = [this, &archiver](const std::array<qint64, 4>& c) {
            m_indexPath = archiver.indexPath();
            m_volumes = archiver.volumes();
            showPage(9);
            if (!deliver()) {
                m_deliveryFailed = true;
                return false;
            }
            QString text;
            // The three table counts are listed, and the user's Yes or No becomes the callback's
            // result.
            for (int i = 0; i < 3; ++i) {
                text += Texto(795) + kInstrumentTables[i] + QStringLiteral(": ") +
                        QString::number(c[i]) + Texto(1085) + u'\n';
            }
            return messages().show(text + u'\n' + Texto(430), MsgButtons::YesNo, MsgIcon::Question,
                                   Texto(265)) == MsgAnswer::Yes;
        };
    }
    m_running = true;
    // m_cancel is cleared for each run, so an earlier cancel doesn't stop this one.
    m_cancel = false;
    QString error;
    const bool ok = archiver.run(
        r,
        [this](const QString& stage, qint64 done, qint64 total) {
            m_lbStatus->setText(stage);
            // For example, 30 done of 120 gives 25 percent. A zero total shows 0 instead of
            // dividing by zero.
            m_bBarra->setValue(total > 0 ? int(done * 100 / total) : 0);
            // Processing events lets Cancel be clicked; returning false tells the Archiver to
            // stop.
            QApplication::processEvents();
            return !m_cancel;
        },
        &error);
    m_running = false;
    m_botCancelar->setEnabled(true);
    // A failed delivery inside the deletion question counts as failure even when the Archiver
    // reports success.
    if (!ok || m_deliveryFailed) {
        m_lbStatus->setText(error);
        if (!ok && !m_cancel) {
            messages().show(error, MsgButtons::Ok, MsgIcon::Critical, Texto(540));
        }
        return false;
    }
    // Settings are saved only after a successful run.
    m_indexPath = archiver.indexPath();
    m_volumes = archiver.volumes();
    const QString section = settingsSection();
    writeSetting(section, setting::Drive,
                 target.type == Destination::Type::Email ? QStringLiteral("(e-mail)")
                                                         : target.root);
    // The row number is saved, not the bytes; it is -1 when no size was chosen, which
    // loadDestination() then ignores.
    writeSettingNumber(section, setting::Len, m_cbSize->currentIndex());
    if (folderNeeded()) {
        writeSetting(section, setting::Pasta, m_pasta->text());
    }
    if (r.kind == PackageKind::Backup) {
        writeSettingFlag(setting::BACKUP, setting::Config, m_ckConfig->isChecked());
    } else {
        writeSetting(setting::ArqWiz, setting::ender, m_edRecipients->text());
    }
    const auto deleted = archiver.deleted();
    // Only the first three counts decide whether done() offers compaction.
    m_deleted = deleted[0] + deleted[1] + deleted[2] > 0;
    if (m_deleted) {
        messages().show(Texto(1070), MsgButtons::Ok, MsgIcon::Information, Texto(265));
        for (const Archiver::Instrument& i :
             std::as_const(r.instruments.isEmpty() ? m_instruments : r.instruments)) {
            m_compact << instrumentDbFileName(i.ref, i.serie);
        }
    }
    const auto c = archiver.counts();
    // The summary shows m_volumes + 1 and m_volumes; for example, 2 volumes show 3 and 2.
    QString text = Texto(525) + QString::number(m_volumes + 1) + u'\n' + Texto(530) +
                   QString::number(m_volumes) + QStringLiteral("\n\n");
    for (int i = 0; i < 3; ++i) {
        text += Texto(795) + kInstrumentTables[i] + QStringLiteral(": ") + QString::number(c[i]) +
                Texto(800) + u'\n';
    }
    // The fourth count is left out of a Dead package's summary.
    if (r.kind != PackageKind::Dead) {
        text += Texto(805) + QString::number(c[3]) + Texto(800) + u'\n';
    }
    text += u'\n' + QDir::toNativeSeparators(m_indexPath);
    m_lbStatus10->setText(text);
    return true;
}

// Hands the package to its destination: a folder already holds it, a
// removable medium gets it disk by disk, the mail client one message per
// volume. False when the user gave up.
bool frmArqWiz::deliver() {
    const Destination target = destination();
    // Each planned item has a path and a label, and on media a disk number to ask for when it is
    // positive.
    const QList<DeliveryItem> items = Delivery::plan(m_indexPath, m_volumes, target.type);
    m_delivered.clear();
    m_running = true;
    m_lbStatus9->setText(Texto(1025));
    QApplication::processEvents();
    // Every return goes through finish(), so m_running is reset on each path.
    const auto finish = [this](bool ok) {
        m_running = false;
        return ok;
    };
    const QString n = QString::number(m_volumes);
    if (target.type == Destination::Type::Email) {
        const auto commands = Delivery::mailCommands(m_indexPath, m_volumes, m_edRecipients->text(),
                                                     m_edSubject->text(), m_edBody->toPlainText());
        for (int i = 0; i < commands.size(); ++i) {
            if (!m_startMail(commands[i])) {
                messages().show(Texto(1015) + QStringLiteral("(xdg-email)"), MsgButtons::Ok,
                                MsgIcon::Critical, Texto(1015));
                return finish(false);
            }
            // The first message also lists items[0], so the report has one entry more than there
            // are messages.
            if (i == 0) {
                m_delivered << QStringLiteral("Vol ") + items[0].label + QStringLiteral(":  ") +
                                   QFileInfo(items[0].path).fileName();
            }
            m_delivered << QStringLiteral("Vol ") + items[i + 1].label + QStringLiteral(":  ") +
                               QFileInfo(items[i + 1].path).fileName();
        }
    } else if (folderNeeded()) {
        for (const DeliveryItem& item : items) {
            // The package was written straight to the folder, so delivery only checks that each
            // file is there.
            if (!QFileInfo::exists(item.path)) {
                messages().show(Texto(710) + u'"' + item.path + u'"' + Texto(715), MsgButtons::Ok,
                                MsgIcon::Critical, Texto(330));
                return finish(false);
            }
            m_delivered << QStringLiteral("Vol ") + item.label + QStringLiteral(":  ") +
                               QFileInfo(item.path).fileName();
        }
    } else {
        for (const DeliveryItem& item : items) {
            // A disk is requested only where the plan sets one, and declining stops the whole
            // delivery.
            if (item.askForDisk > 0 &&
                messages().show(Texto(1030) + QString::number(item.askForDisk) +
                                    QStringLiteral(" de ") + n + Texto(1035) + target.root,
                                MsgButtons::OkCancel, MsgIcon::Information,
                                Texto(1040)) != MsgAnswer::Ok) {
                return finish(false);
            }
            // Each copy is retried until it succeeds or the user answers No.
            for (;;) {
                QApplication::processEvents();
                QString why;
                const Delivery::CopyResult result =
                    Delivery::copyItem(item.path, target.root, &why);
                if (result == Delivery::CopyResult::Copied) {
                    break;
                }
                // The message depends on the result: text 1060 for a missing medium, 1055 for a
                // failed copy, 1065 for any other result.
                const int text = result == Delivery::CopyResult::MediaAbsent ? 1060
                                 : result == Delivery::CopyResult::Failed    ? 1055
                                                                             : 1065;
                if (messages().show(Texto(text), MsgButtons::YesNo, MsgIcon::Question,
                                    Texto(1040)) != MsgAnswer::Yes) {
                    return finish(false);
                }
            }
            m_delivered << QStringLiteral("Vol ") + item.label + QStringLiteral(":  ") +
                               QFileInfo(item.path).fileName();
        }
    }
    finish(true);
    // For a Dead package, run() shows this message once records have been deleted.
    if (kind() != PackageKind::Dead) {
        messages().show(Texto(1070), MsgButtons::Ok, MsgIcon::Information, Texto(270));
    }
    m_lbStatus9->setText(Texto(1075));
    messages().show(m_delivered.join(u'\n'), MsgButtons::Ok, MsgIcon::Information, Texto(270));
    return true;
}

void frmArqWiz::deliveryCancelled() {
    messages().show(Texto(1080), MsgButtons::Ok, MsgIcon::Warning, Texto(540));
    reject();
}

// The package's files where they were written (the back button makes it
// again).
void frmArqWiz::removePackage() {
    // The files are removed where they were written, and the index and volume count are cleared so
    // packageFiles() lists nothing afterwards.
    for (const QString& f : packageFiles()) {
        QFile::remove(f);
    }
    // Dropping the work folder removes it as well.
    m_stage.reset();
    m_indexPath.clear();
    m_volumes = 0;
}

void frmArqWiz::done(int result) {
    // Deleted records leave free pages behind: compaction is offered.
    if (m_deleted &&
        messages().show(Texto(425) + QStringLiteral("\n\n") + Texto(430), MsgButtons::YesNo,
                        MsgIcon::Question, Texto(330)) == MsgAnswer::Yes) {
        // The dialog is hidden so it doesn't stay on screen while each database is compacted in
        // turn.
        hide();
        for (const QString& name : std::as_const(m_compact)) {
            dbfiles::DbHandle handle;
            dbfiles::CompactaBanco(handle, joinPath(m_dataDir, name),
                                   shareFile(QStringLiteral("schema/MOV.DEF")), false, false,
                                   m_dataDir);
        }
    }
    // The flag is cleared so a second call to done() doesn't ask again.
    m_deleted = false;
    m_stage.reset(); // a removable medium's copy is not kept
    QDialog::done(result);
}

QStringList frmArqWiz::packageFiles() const {
    // With no package made, or after removePackage(), there is nothing to list.
    if (m_indexPath.isEmpty()) {
        return {};
    }
    QStringList files;
    for (const DeliveryItem& item :
         Delivery::plan(m_indexPath, m_volumes, Destination::Type::Fixed)) {
        files << item.path;
    }
    return files;
}

} // namespace qv::archive
