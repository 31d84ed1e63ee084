/*
 * Builds the restore wizard's five pages on a shared wizard frame and moves between them through
 * next(), back() and cancel(). Leaving page 2 runs validate(), which opens the chosen index with
 * PackageReader, keeps it in m_index and fills the summary on page 3. Leaving page 3 shows page 4
 * and runs restore(), which drives Restorer in the calling thread and pumps events from its
 * progress callback so that Cancel can still be clicked. The counts, the added flag and the
 * changed databases it records are read by done(), which offers compaction before the dialog
 * closes. kind() is read from the type buttons on each call, so every step uses the type chosen on
 * page 1.
 */
#include "archive/ui/frmResWiz.h"

#include "archive/ui/WizardFrame.h"

#include "archive/PackageReader.h"
#include "core/Messages.h"
#include "core/Paths.h"
#include "core/Texts.h"
#include "database/files/DatabaseFiles.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace qv::archive {

namespace {

// Table names for the first three entries of the index's and the Restorer's counts, in that order;
// the fourth count is shown under its own caption.
const char* const kTables[3] = {"Medidas", "CH", "Coletas"};

// `folder` in at most `max` characters: inner folder names give way to
// "..." from the first on, keeping the top folder and the last one.
QString shortFolder(const QString& folder, int max) {
    QStringList parts = folder.split(u'/');
    // A leading '/' makes the first part empty, so for "/home/..." the top folder is parts[1] and
    // replacing starts at 2. The loop stops before the last part, so the last folder always stays.
    int inner = parts.value(0).isEmpty() ? 2 : 1; // the top folder stays
    QString text = folder;
    while (text.size() > max && inner < parts.size() - 1) {
        parts[inner] = QStringLiteral("...");
        // Runs of "..." collapse into one.
        if (inner > 1 && parts[inner - 1] == u"...") {
            // The current part is removed rather than replaced, so inner already points at the
            // next folder. For example, "/home/user/data/archive/pkg" with max 20 becomes
            // "/home/.../data/archive/pkg", then "/home/.../archive/pkg" and finally
            // "/home/.../pkg" (13 characters).
            parts.removeAt(inner);
        } else {
            ++inner;
        }
        text = parts.join(u'/');
    }
    return text;
}

} // namespace

frmResWiz::frmResWiz(QString dataDir, QWidget* parent)
    : QDialog(parent), m_dataDir(std::move(dataDir)) {
    setObjectName(QStringLiteral("frmResWiz"));
    // Each frame.addPage appends the next page, so the layouts below become pages 1 to 5 in this
    // order. showPage() relies on this when it selects stack index page - 1.
    const WizardFrame frame = WizardFrame::build(this);
    m_stack = frame.stack;
    m_botAnterior = frame.back;
    m_botProximo = frame.next;
    m_botCancelar = frame.cancel;

    auto* p1 = new QVBoxLayout;
    const QString captions[4] = {QStringLiteral("&Backup Completo"), QStringLiteral("&Transporte"),
                                 Texto(230), QStringLiteral("Backup &Incremental")};
    for (int i = 0; i < 4; ++i) {
        m_opTipo[i] = new QRadioButton(captions[i]);
        m_opTipo[i]->setObjectName(QStringLiteral("opTipo%1").arg(i));
        p1->addWidget(m_opTipo[i]);
    }
    // The third button is preselected, which kind() maps to PackageKind::Dead.
    m_opTipo[2]->setChecked(true);
    p1->addStretch();
    frame.addPage(p1);

    auto* p2 = new QVBoxLayout;
    auto* row = new QHBoxLayout;
    m_edBox = new QLineEdit;
    m_edBox->setObjectName(QStringLiteral("EdBox0"));
    auto* browse = new QPushButton(QStringLiteral("..."));
    connect(browse, &QPushButton::clicked, this, [this] {
        // The filter is built when the button is clicked, so it follows the type chosen on page 1.
        // Each pattern is listed as given and also lower-cased, so lower-case file names match
        // too.
        const QString pattern = packagePrefix(kind()) + u'*' + indexExtension(kind());
        const QString f = QFileDialog::getOpenFileName(this, Texto(5730), m_edBox->text(),
                                                       pattern + QStringLiteral(" (") + pattern +
                                                           u' ' + pattern.toLower() + u')');
        if (!f.isEmpty()) {
            m_edBox->setText(f);
        }
    });
    row->addWidget(m_edBox);
    row->addWidget(browse);
    p2->addLayout(row);
    p2->addStretch();
    frame.addPage(p2);

    auto* p3 = new QHBoxLayout;
    auto* p3left = new QVBoxLayout;
    m_lbStatus10 = new QLabel;
    m_lbStatus10->setObjectName(QStringLiteral("lbStatus10"));
    m_lsEquip = new QListWidget;
    m_lsEquip->setObjectName(QStringLiteral("lsEquip"));
    p3left->addWidget(m_lbStatus10);
    p3left->addWidget(m_lsEquip);
    m_lbData = new QLabel;
    m_lbData->setObjectName(QStringLiteral("lbData"));
    p3->addLayout(p3left, 2);
    p3->addWidget(m_lbData, 1);
    frame.addPage(p3);

    auto* p4 = new QVBoxLayout;
    m_lbStatus4 = new QLabel;
    m_lbStatus5 = new QLabel;
    m_lbStatus5->setObjectName(QStringLiteral("lbStatus5"));
    m_bBarra = new QProgressBar;
    // Percent scale, matching the done * 100 / total value set by restore()'s progress callback.
    m_bBarra->setRange(0, 100);
    p4->addWidget(m_lbStatus4);
    p4->addWidget(m_bBarra);
    p4->addWidget(m_lbStatus5);
    p4->addStretch();
    frame.addPage(p4);

    auto* p5 = new QVBoxLayout;
    m_lbStatus3 = new QLabel;
    m_lbStatus3->setObjectName(QStringLiteral("lbStatus3"));
    p5->addWidget(m_lbStatus3);
    p5->addStretch();
    frame.addPage(p5);

    connect(m_botAnterior, &QPushButton::clicked, this, &frmResWiz::back);
    connect(m_botProximo, &QPushButton::clicked, this, &frmResWiz::next);
    connect(m_botCancelar, &QPushButton::clicked, this, &frmResWiz::cancel);
    resize(560, 320);
    showPage(1);
}

PackageKind frmResWiz::kind() const {
    // Buttons 0 and 3 (full and incremental) both give Backup; they differ only in r.replace in
    // restore().
    return m_opTipo[1]->isChecked()   ? PackageKind::Transport
           : m_opTipo[2]->isChecked() ? PackageKind::Dead
                                      : PackageKind::Backup;
}

void frmResWiz::setPackage(const QString& indexPath) {
    m_edBox->setText(indexPath);
}

void frmResWiz::showPage(int page) {
    m_page = page;
    m_stack->setCurrentIndex(page - 1);
    // Back works only on pages 2 and 3, so a restore in progress or finished cannot be stepped
    // back into. Cancel is disabled on the result page, where Next closes the dialog and shows its
    // own caption.
    m_botAnterior->setEnabled(page >= 2 && page <= 3);
    m_botCancelar->setEnabled(page != 5);
    m_botProximo->setText(page == 5 ? Texto(605) : WizardFrame::nextCaption());
    const QString names[4] = {Texto(5905), Texto(495), Texto(485), Texto(5910)};
    // Takes the last checked button as the title's type; names[] follows the order of m_opTipo.
    int type = 0;
    for (int i = 0; i < 4; ++i) {
        type = m_opTipo[i]->isChecked() ? i : type;
    }
    setWindowTitle(page == 1 ? Texto(5730)
                             : names[type] + QStringLiteral(" (") + Texto(5730) + u')');
}

bool frmResWiz::validate() {
    // Only the file page is checked. Every other page passes, so next() can call this on any page.
    if (m_page != 2) {
        return true;
    }
    const QString path = m_edBox->text();
    const QString name = QFileInfo(path).fileName();
    // The file's name must have this kind's prefix and index extension, compared without regard to
    // case. This turns away a package of another type before the file is opened.
    if (!name.startsWith(packagePrefix(kind()), Qt::CaseInsensitive) ||
        !name.endsWith(indexExtension(kind()), Qt::CaseInsensitive)) {
        messages().show(Texto(5950), MsgButtons::Ok, MsgIcon::Critical, Texto(330));
        return false;
    }
    if (!QFileInfo(path).isFile()) {
        messages().show(Texto(710) + name + Texto(715), MsgButtons::Ok, MsgIcon::Critical,
                        Texto(330));
        return false;
    }
    // The index is read here, before any restore. m_index keeps it for the summary and for
    // restore()'s check of its first entry.
    PackageReader reader(m_dataDir);
    QString why;
    if (!reader.open(path, kind(), &why)) {
        messages().show(Texto(2895) + QStringLiteral("\n\n") + why, MsgButtons::Ok,
                        MsgIcon::Critical, Texto(330));
        return false;
    }
    m_index = reader.index();
    m_lsEquip->clear();
    for (const PackageEntry& e : std::as_const(m_index.entries)) {
        // An entry numbered 0 is listed under the same caption as the fourth count; every other
        // entry is listed by its instrument.
        m_lsEquip->addItem(e.number == 0 ? Texto(785) : QStringLiteral("Equipamento: ") + e.equip);
    }
    m_lsEquip->setCurrentRow(0);
    QString side;
    for (int i = 0; i < 3; ++i) {
        side += QLatin1String(kTables[i]) + QStringLiteral(":\n") +
                QString::number(m_index.counts[i]) + u'\n';
    }
    side += Texto(785) + QStringLiteral(":\n") + QString::number(m_index.counts[3]);
    m_lbData->setText(side);
    const QString date = QStringLiteral("dd/MM/yyyy");
    QString line;
    // A dead package shows its last date and a transport package shows its first-to-last range. A
    // package made of chosen collections (someCollections) shows the Texto(6030) line instead of
    // dates. Any backup shows its last date.
    if (kind() == PackageKind::Dead) {
        line = m_index.someCollections
                   ? Texto(6030)
                   : Texto(6015) + QStringLiteral("...: ") + m_index.lastDate.toString(date);
    } else if (kind() == PackageKind::Transport) {
        line = m_index.someCollections
                   ? Texto(6030)
                   : Texto(6025) + QStringLiteral("......: ") + m_index.firstDate.toString(date) +
                         QStringLiteral(" até ") + m_index.lastDate.toString(date);
    } else {
        line = Texto(6035) + QStringLiteral("...: ") + m_index.lastDate.toString(date);
    }
    // Sizes under 1200 are shown in bytes; larger ones in whole kilobytes by integer division, so
    // 5000 bytes shows as "4 Kbytes".
    const qint64 size = m_index.totalLength();
    m_lbStatus10->setText(Texto(6045) + QStringLiteral(".: ") +
                          shortFolder(QFileInfo(path).absolutePath(), 33) + u'\n' + Texto(5340) +
                          QStringLiteral("......: ") + name + u'\n' + Texto(6050) +
                          QStringLiteral("......: ") + QString::number(m_index.volumes) + u'\n' +
                          Texto(6055) + QStringLiteral(": ") +
                          (size < 1200 ? QString::number(size) + QStringLiteral(" bytes")
                                       : QString::number(size / 1024) + QStringLiteral(" Kbytes")) +
                          u'\n' + line);
    return true;
}

void frmResWiz::next() {
    // processEvents() inside restore() can deliver another Next click while it runs; m_running
    // makes that click do nothing.
    if (m_running || !validate()) {
        return;
    }
    switch (m_page) {
    case 1:
    case 2:
        showPage(m_page + 1);
        break;
    case 3:
        // Page 4 is shown before the restore starts so its progress can be seen. The call returns
        // only when Restorer has finished. A failure, or a cancel that merged nothing, closes the
        // wizard with reject().
        showPage(4);
        if (restore()) {
            showPage(5);
        } else {
            reject();
        }
        break;
    case 5:
        accept();
        break;
    default:
        break;
    }
}

void frmResWiz::back() {
    if (!m_running && m_page > 1 && m_page <= 3) {
        showPage(m_page - 1);
    }
}

void frmResWiz::cancel() {
    // During a restore, Cancel only sets m_cancel. The progress callback returns it, which stops
    // Restorer at its next report. The button is disabled so the question is not asked twice.
    if (m_running) {
        if (messages().show(Texto(475), MsgButtons::YesNo, MsgIcon::Question, Texto(330)) ==
            MsgAnswer::Yes) {
            m_cancel = true;
            m_botCancelar->setEnabled(false);
        }
        return;
    }
    // Page 1 closes at once; later pages ask for confirmation first.
    if (m_page == 1 || messages().show(Texto(5900), MsgButtons::YesNo, MsgIcon::Question,
                                       Texto(330)) == MsgAnswer::Yes) {
        reject();
    }
}

bool frmResWiz::restore() {
    Restorer::Request r;
    r.kind = kind();
    r.dataDir = m_dataDir;
    r.indexPath = m_edBox->text();
    // Only a full backup replaces the databases; an incremental backup is merged like the other
    // kinds.
    r.replace = m_opTipo[0]->isChecked();
    // A volume missing from the index's folder is on the next disk.
    r.askVolume = [](int volume, int count, const QString& path, int attempt) {
        const QFileInfo file(path);
        if (attempt == 0) {
            return messages().show(Texto(1030) + QString::number(volume) + QStringLiteral(" de ") +
                                       QString::number(count) + Texto(1035) + file.absolutePath(),
                                   MsgButtons::OkCancel, MsgIcon::Information,
                                   Texto(1040)) == MsgAnswer::Ok;
        }
        return messages().show(
                   Texto(710) + u'"' + file.fileName() + u'"' + Texto(715) +
                       QStringLiteral("  em \"") + file.absolutePath() + QStringLiteral("\"."),
                   MsgButtons::RetryCancel, MsgIcon::Warning, Texto(330)) == MsgAnswer::Retry;
    };
    // The question about the current databases is asked only when replacing. Otherwise the company
    // question is asked only when the index's first entry is numbered 0.
    if (r.replace) {
        r.dropReplaced =
            messages().show(Texto(6165) + QStringLiteral("\n\n") + Texto(6170), MsgButtons::YesNo,
                            MsgIcon::Question, Texto(5915)) == MsgAnswer::Yes;
    } else if (!m_index.entries.isEmpty() && m_index.entries.first().number == 0) {
        r.restoreCompany = messages().show(Texto(6190), MsgButtons::YesNo, MsgIcon::Question,
                                           Texto(5915)) == MsgAnswer::Yes;
    }
    // Next and Back are disabled before the run, so while processEvents() runs only Cancel has an
    // effect.
    m_running = true;
    m_cancel = false;
    m_botProximo->setEnabled(false);
    m_botAnterior->setEnabled(false);
    Restorer restorer;
    QString error;
    m_outcome = restorer.run(
        r,
        [this](const QString& stage, qint64 done, qint64 total) {
            m_lbStatus5->setText(stage);
            // done * 100 is computed in qint64 before dividing: 30 of 120 gives 25. A total of 0
            // gives 0, which avoids a division by zero.
            m_bBarra->setValue(total > 0 ? int(done * 100 / total) : 0);
            // Keeps the window painted and lets a Cancel click reach cancel(), whose flag is
            // returned here as false.
            QApplication::processEvents();
            return !m_cancel;
        },
        &error);
    m_running = false;
    m_botProximo->setEnabled(true);
    // Read for every outcome, so the result page lists whatever was merged before a cancel or
    // failure.
    m_counts = restorer.counts();
    m_added = restorer.recordsAdded();
    m_changed = restorer.changed();
    QString result;
    for (int i = 0; i < 3; ++i) {
        result += Texto(795) + QLatin1String(kTables[i]) + QStringLiteral(":  ") +
                  QString::number(m_counts[i]) + Texto(1085) + u'\n';
    }
    result += Texto(805) + QString::number(m_counts[3]) + Texto(1085);
    m_lbStatus3->setText(result);
    switch (m_outcome) {
    case Restorer::Outcome::Done:
        m_lbStatus5->setText(Texto(1010));
        return true;
    case Restorer::Outcome::Cancelled:
        messages().show(Texto(790), MsgButtons::Ok, MsgIcon::Information, Texto(5915));
        // Records already merged stay, and are shown like a finished restore's.
        if (m_counts[0] + m_counts[1] + m_counts[2] + m_counts[3] > 0) {
            m_lbStatus5->setText(Texto(6200));
            return true;
        }
        return false;
    case Restorer::Outcome::Failed:
        break;
    }
    // The Restorer's own error message is shown first, then a general warning.
    messages().show(error, MsgButtons::Ok, MsgIcon::Critical, Texto(5915));
    messages().show(Texto(1080), MsgButtons::Ok, MsgIcon::Warning, Texto(5915));
    return false;
}

void frmResWiz::done(int result) {
    // A cancelled restore that added records is offered compaction as a
    // finished one is.
    if (m_added &&
        messages().show(Texto(425) + QStringLiteral("\n\n") + Texto(430), MsgButtons::YesNo,
                        MsgIcon::Question, Texto(330)) == MsgAnswer::Yes) {
        hide();
        for (const QString& name : std::as_const(m_changed)) {
            // The main database is compacted against its own schema; every other database name
            // uses the movement schema.
            const bool main = name.compare(QStringLiteral("TENORIX.MDB"), Qt::CaseInsensitive) == 0;
            dbfiles::DbHandle handle;
            dbfiles::CompactaBanco(handle, joinPath(m_dataDir, name),
                                   shareFile(main ? QStringLiteral("schema/TENORIX.DEF")
                                                  : QStringLiteral("schema/MOV.DEF")),
                                   false, false, m_dataDir);
        }
    }
    // Cleared before closing, so another call to done() does not offer compaction again.
    m_added = false;
    QDialog::done(result);
}

} // namespace qv::archive
