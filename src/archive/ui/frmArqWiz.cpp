#include "archive/ui/frmArqWiz.h"

#include "archive/ui/WizardFrame.h"

#include "archive/PackageWriter.h"
#include "core/Messages.h"
#include "core/Paths.h"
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
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace qv::archive {

namespace {

struct VolumeSize {
    const char* caption;
    qint64 bytes;
};

// Volume sizes of removable disks, of e-mail messages and of a CD.
const VolumeSize kSizes[] = {
    {"1.44 MB", 1457664}, {"2.88 MB", 2915328},       {"1.2 MB", 1213952},
    {"720 KB", 730112},   {"100 MB(ZIP)", 100431872}, {"250 KB", 256000},
    {"500 KB", 512000},   {"1 MB", 1024000},          {"CDROM", PackageWriter::kCdromVolume},
};

} // namespace

frmArqWiz::frmArqWiz(QString dataDir, QList<Archiver::Instrument> instruments, QList<bool> portable,
                     QWidget* parent)
    : QDialog(parent), m_dataDir(std::move(dataDir)), m_instruments(std::move(instruments)),
      m_portable(std::move(portable)) {
    setObjectName(QStringLiteral("frmArqWiz"));
    setWindowTitle(Texto(110));
    const WizardFrame frame = WizardFrame::build(this);
    m_stack = frame.stack;
    m_botAnterior = frame.back;
    m_botProximo = frame.next;
    m_botCancelar = frame.cancel;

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
        m_dtControl[i] = new QDateEdit(today.addDays(i == 0 ? -70 : -60));
        m_dtControl[i]->setObjectName(QStringLiteral("dtControl%1").arg(i));
        m_dtControl[i]->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        m_dtControl[i]->setCalendarPopup(true);
    }
    p3->addWidget(new QLabel(Texto(470)));
    p3->addWidget(m_dtControl[0]);
    p3->addWidget(m_dtControl[1]);
    p3->addStretch();
    frame.addPage(p3);

    auto* p4 = new QVBoxLayout;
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
    folderRow->addWidget(m_pasta);
    folderRow->addWidget(browse);
    m_cbSize = new QComboBox;
    m_cbSize->setObjectName(QStringLiteral("cbSize"));
    for (const VolumeSize& s : kSizes) {
        m_cbSize->addItem(QString::fromLatin1(s.caption), s.bytes);
    }
    m_cbSize->setCurrentIndex(m_cbSize->count() - 1);
    loadDestination();
    p4->addWidget(new QLabel(Texto(9638)));
    p4->addLayout(folderRow);
    p4->addWidget(new QLabel(Texto(9639)));
    p4->addWidget(m_cbSize);
    p4->addStretch();
    frame.addPage(p4);

    auto* p5 = new QVBoxLayout;
    m_lbStatus = new QLabel;
    m_lbStatus->setObjectName(QStringLiteral("lbStatus"));
    m_bBarra = new QProgressBar;
    m_bBarra->setRange(0, 100);
    p5->addWidget(m_lbStatus);
    p5->addWidget(m_bBarra);
    p5->addStretch();
    frame.addPage(p5);

    auto* p6 = new QVBoxLayout;
    m_lbStatus10 = new QLabel;
    m_lbStatus10->setObjectName(QStringLiteral("lbStatus10"));
    m_botEmail = new QPushButton(QStringLiteral("E-mail..."));
    connect(m_botEmail, &QPushButton::clicked, this, [this] {
        for (const QStringList& cmd : mailCommands()) {
            if (!QProcess::startDetached(cmd.first(), cmd.mid(1))) {
                messages().critical(QStringLiteral("xdg-email"));
                return;
            }
        }
    });
    p6->addWidget(m_lbStatus10);
    p6->addWidget(m_botEmail);
    p6->addStretch();
    frame.addPage(p6);

    connect(m_botAnterior, &QPushButton::clicked, this, &frmArqWiz::back);
    connect(m_botProximo, &QPushButton::clicked, this, &frmArqWiz::next);
    connect(m_botCancelar, &QPushButton::clicked, this, &frmArqWiz::cancel);
    resize(520, 300);
    showPage(1);
}

bool frmArqWiz::byCollections() const {
    // "Selecionar Todos" archives every instrument by date.
    return kind() != PackageKind::Backup && !m_ckTdEquip->isChecked() &&
           m_portable.value(m_cbEquip->currentIndex(), false);
}

// The collections of the chosen portable analyzer, from its database.
void frmArqWiz::fillCollections() {
    m_lsColetas->clear();
    m_collections.clear();
    m_lsColetas->setEnabled(byCollections());
    if (!byCollections()) {
        return;
    }
    const Archiver::Instrument& i = m_instruments.at(m_cbEquip->currentIndex());
    const QString path = joinPath(m_dataDir, instrumentDbFileName(i.ref, i.serie));
    auto db = db::Engine::open(path, false, true);
    if (!db) {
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
        m_lsColetas->addItem(c.client + QStringLiteral("  ") + rs->value(1).toString().trimmed() +
                             QStringLiteral("  ") + c.start.toString(format) +
                             QStringLiteral(" - ") + c.end.toString(format));
    }
}

QString frmArqWiz::settingsSection() const {
    return kind() == PackageKind::Backup ? setting::BACKUP : setting::ArqWiz;
}

// The folder and size last used for this kind of package, when the folder
// still exists (the Windows default "A:\\" never does here).
void frmArqWiz::loadDestination() {
    const QString folder = readSetting(settingsSection(), setting::Pasta);
    const bool saved = QFileInfo(folder).isDir();
    m_pasta->setText(saved ? folder : QDir::homePath());
    const int size =
        saved ? readSettingInt(settingsSection(), setting::Len, QStringLiteral("-1")) : -1;
    m_cbSize->setCurrentIndex(size >= 0 && size < m_cbSize->count() ? size : m_cbSize->count() - 1);
}

PackageKind frmArqWiz::kind() const {
    return m_opTipo[0]->isChecked()   ? PackageKind::Backup
           : m_opTipo[1]->isChecked() ? PackageKind::Transport
                                      : PackageKind::Dead;
}

void frmArqWiz::showPage(int page) {
    m_page = page;
    m_stack->setCurrentIndex(page - 1);
    m_botAnterior->setEnabled(page >= 2 && page <= 4);
    m_botProximo->setText(page == 6 ? Texto(605) : WizardFrame::nextCaption());
    m_botProximo->setEnabled(page != 5);
    m_ckTdEquip->setVisible(kind() == PackageKind::Dead);
    const QString kindText = kind() == PackageKind::Backup      ? QStringLiteral("Backup")
                             : kind() == PackageKind::Transport ? Texto(495)
                                                                : Texto(485);
    setWindowTitle(page == 1 ? Texto(110) : kindText + QStringLiteral(" (") + Texto(110) + u')');
    m_dtControl[0]->setVisible(kind() == PackageKind::Transport);
}

bool frmArqWiz::validate() {
    switch (m_page) {
    case 2:
        if ((m_cbEquip->currentIndex() < 0 && !m_ckTdEquip->isChecked()) ||
            (byCollections() && m_lsColetas->selectedItems().isEmpty())) {
            messages().show(Texto(545), MsgButtons::Ok, MsgIcon::Critical, Texto(330));
            return false;
        }
        return true;
    case 3:
        if (kind() == PackageKind::Transport && m_dtControl[1]->date() < m_dtControl[0]->date()) {
            messages().show(Texto(560), MsgButtons::Ok, MsgIcon::Critical, Texto(330));
            return false;
        }
        return true;
    case 4: {
        const QFileInfo folder(m_pasta->text());
        if (!folder.isDir() || !folder.isWritable()) {
            messages().show(Texto(575) + u'\n' + Texto(580), MsgButtons::Ok, MsgIcon::Critical,
                            Texto(330));
            return false;
        }
        if (m_cbSize->currentIndex() < 0) {
            messages().show(Texto(570), MsgButtons::Ok, MsgIcon::Critical, Texto(330));
            return false;
        }
        return true;
    }
    default:
        return true;
    }
}

void frmArqWiz::next() {
    if (m_running || !validate()) {
        return;
    }
    switch (m_page) {
    case 1:
        loadDestination();
        fillCollections();
        showPage(kind() == PackageKind::Backup ? 4 : 2);
        if (kind() == PackageKind::Backup && m_ckConfig->isChecked()) {
            next();
        }
        break;
    case 2:
        showPage(byCollections() ? 4 : 3);
        break;
    case 3:
        showPage(4);
        break;
    case 4:
        showPage(5);
        if (run()) {
            showPage(6);
        } else {
            messages().show(Texto(535), MsgButtons::Ok, MsgIcon::Warning, Texto(540));
            reject();
        }
        break;
    case 6:
        accept();
        break;
    default:
        break;
    }
}

void frmArqWiz::back() {
    if (m_running) {
        return;
    }
    if (m_page == 4) {
        showPage(kind() == PackageKind::Backup ? 1 : byCollections() ? 2 : 3);
    } else if (m_page > 1 && m_page < 4) {
        showPage(m_page - 1);
    }
}

void frmArqWiz::cancel() {
    if (m_running) {
        if (messages().show(Texto(475), MsgButtons::YesNo, MsgIcon::Question, Texto(330)) ==
            MsgAnswer::Yes) {
            m_cancel = true;
            m_botCancelar->setEnabled(false);
        }
        return;
    }
    if (m_page == 1 || m_page == 6 ||
        messages().show(Texto(480), MsgButtons::YesNo, MsgIcon::Question, Texto(330)) ==
            MsgAnswer::Yes) {
        reject();
    }
}

bool frmArqWiz::run() {
    Archiver::Request r;
    r.kind = kind();
    r.dataDir = m_dataDir;
    r.outputDir = m_pasta->text();
    r.volumeLimit = m_cbSize->currentData().toLongLong();
    r.from = m_dtControl[0]->date();
    r.to = m_dtControl[1]->date();
    if (r.kind != PackageKind::Backup && !m_ckTdEquip->isChecked()) {
        r.instruments = {m_instruments.value(m_cbEquip->currentIndex())};
        if (byCollections()) {
            for (int row = 0; row < m_lsColetas->count(); ++row) {
                if (m_lsColetas->item(row)->isSelected()) {
                    r.collections.append(m_collections.at(row));
                }
            }
        }
    }
    if (r.kind == PackageKind::Dead) {
        r.confirmDeletion = [this](const std::array<qint64, 4>& c) {
            const QString tables[3] = {QStringLiteral("Medidas"), QStringLiteral("CH"),
                                       QStringLiteral("Coletas")};
            QString text;
            for (int i = 0; i < 3; ++i) {
                text += Texto(795) + tables[i] + QStringLiteral(": ") + QString::number(c[i]) +
                        Texto(1085) + u'\n';
            }
            return messages().show(text + u'\n' + Texto(430), MsgButtons::YesNo, MsgIcon::Question,
                                   Texto(265)) == MsgAnswer::Yes;
        };
    }
    m_running = true;
    m_cancel = false;
    Archiver archiver;
    QString error;
    const bool ok = archiver.run(
        r,
        [this](const QString& stage, qint64 done, qint64 total) {
            m_lbStatus->setText(stage);
            m_bBarra->setValue(total > 0 ? int(done * 100 / total) : 0);
            QApplication::processEvents();
            return !m_cancel;
        },
        &error);
    m_running = false;
    m_botCancelar->setEnabled(true);
    if (!ok) {
        m_lbStatus->setText(error);
        if (!m_cancel) {
            messages().show(error, MsgButtons::Ok, MsgIcon::Critical, Texto(540));
        }
        return false;
    }
    m_indexPath = archiver.indexPath();
    m_volumes = archiver.volumes();
    writeSetting(settingsSection(), setting::Pasta, m_pasta->text());
    writeSettingNumber(settingsSection(), setting::Len, m_cbSize->currentIndex());
    if (r.kind == PackageKind::Backup) {
        writeSettingFlag(setting::BACKUP, setting::Config, m_ckConfig->isChecked());
    }
    const auto deleted = archiver.deleted();
    m_deleted = deleted[0] + deleted[1] + deleted[2] > 0;
    if (m_deleted) {
        messages().show(Texto(1070), MsgButtons::Ok, MsgIcon::Information, Texto(265));
        for (const Archiver::Instrument& i :
             std::as_const(r.instruments.isEmpty() ? m_instruments : r.instruments)) {
            m_compact << instrumentDbFileName(i.ref, i.serie);
        }
    }
    const auto c = archiver.counts();
    const QString tables[3] = {QStringLiteral("Medidas"), QStringLiteral("CH"),
                               QStringLiteral("Coletas")};
    QString text = Texto(525) + QString::number(m_volumes + 1) + u'\n' + Texto(530) +
                   QString::number(m_volumes) + QStringLiteral("\n\n");
    for (int i = 0; i < 3; ++i) {
        text += Texto(795) + tables[i] + QStringLiteral(": ") + QString::number(c[i]) + Texto(800) +
                u'\n';
    }
    if (r.kind != PackageKind::Dead) {
        text += Texto(805) + QString::number(c[3]) + Texto(800) + u'\n';
    }
    text += u'\n' + QDir::toNativeSeparators(m_indexPath);
    m_lbStatus10->setText(text);
    return true;
}

void frmArqWiz::done(int result) {
    // Deleted records leave free pages behind: compaction is offered.
    if (m_deleted &&
        messages().show(Texto(425) + QStringLiteral("\n\n") + Texto(430), MsgButtons::YesNo,
                        MsgIcon::Question, Texto(330)) == MsgAnswer::Yes) {
        hide();
        for (const QString& name : std::as_const(m_compact)) {
            dbfiles::DbHandle handle;
            dbfiles::CompactaBanco(handle, joinPath(m_dataDir, name),
                                   shareFile(QStringLiteral("schema/MOV.DEF")), false, false,
                                   m_dataDir);
        }
    }
    m_deleted = false;
    QDialog::done(result);
}

QStringList frmArqWiz::packageFiles() const {
    if (m_indexPath.isEmpty()) {
        return {};
    }
    QStringList files{m_indexPath};
    const QFileInfo index(m_indexPath);
    const QString stem = index.completeBaseName();
    for (int i = 1; i <= m_volumes; ++i) {
        files << index.absoluteDir().filePath(stem + QString::number(i) + QStringLiteral(".CAB"));
    }
    return files;
}

QList<QStringList> frmArqWiz::mailCommands() const {
    const QStringList files = packageFiles();
    QList<QStringList> out;
    const QString subject = windowTitle() + u' ' + QFileInfo(m_indexPath).completeBaseName();
    // Arguments, never a shell line: file names reach the client unchanged.
    for (int i = 1; i <= m_volumes && files.size() == m_volumes + 1; ++i) {
        QStringList cmd{QStringLiteral("xdg-email"), QStringLiteral("--subject"),
                        subject + QStringLiteral("{%1/%2}").arg(i).arg(m_volumes)};
        if (i == 1) {
            cmd << QStringLiteral("--attach") << files.first();
        }
        cmd << QStringLiteral("--attach") << files[i];
        out.append(cmd);
    }
    return out;
}

} // namespace qv::archive
