/*
 * Asks for the data folder with an explanatory text built from five text entries, a folder input
 * and a browse button that stays hidden unless setBrowseVisible shows it. choose runs the whole
 * exchange and returns the accepted folder, or an empty string on cancel. accept leaves the
 * checking to dataFolderDialogOk.
 */
#include "shell/ui/frmControle.h"

#include "core/Messages.h"
#include "core/ProgramInfo.h"
#include "core/Texts.h"
#include "shell/Startup.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv {

namespace {
// Linux paths run longer than the 50 characters a drive path needed.
constexpr int kMaxFolderLength = 255;
} // namespace

frmControle::frmControle(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmControle"));
    // The caption is a non-breaking space followed by the product name.
    setWindowTitle(QString(QChar(0x00A0)) + productName());
    auto* info = new QLabel(this);
    info->setObjectName(QStringLiteral("lbInfo"));
    QString text;
    for (int id : {2990, 2995, 3000, 3005, 3010}) {
        text += Texto(id);
    }
    info->setText(text);
    info->setWordWrap(true);

    m_input = new QLineEdit(this);
    m_input->setObjectName(QStringLiteral("txtPasta"));
    m_input->setMaxLength(kMaxFolderLength);
    m_input->setMinimumWidth(360);
    m_browse = new QPushButton(QStringLiteral("..."), this);
    m_browse->setObjectName(QStringLiteral("botProcura"));
    m_browse->setVisible(false);
    connect(m_browse, &QPushButton::clicked, this, &frmControle::browse);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &frmControle::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &frmControle::reject);

    auto* line = new QHBoxLayout;
    line->addWidget(m_input, 1);
    line->addWidget(m_browse);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(info);
    layout->addLayout(line);
    layout->addWidget(buttons);
}

// All of the text is selected, so typing replaces the proposed folder.
void frmControle::Iniciaform(const QString& folder) {
    m_input->setText(folder);
    m_input->selectAll();
    m_input->setFocus();
}

void frmControle::setBrowseVisible(bool visible) {
    m_browse->setVisible(visible);
}

// Repeats the file dialog until the user cancels or picks a file named m_nomeArqMDB in any letter
// case. The input then gets that file's folder with a final '/'.
void frmControle::browse() {
    for (;;) {
        const QString file =
            QFileDialog::getOpenFileName(this, Texto(2970), m_input->text() + m_nomeArqMDB,
                                         QStringLiteral("Banco de Dados (*.MDB *.mdb)"));
        if (file.isEmpty()) {
            return;
        }
        const QFileInfo fi(file);
        if (fi.fileName().compare(m_nomeArqMDB, Qt::CaseInsensitive) == 0) {
            m_input->setText(fi.absolutePath() + u'/');
            return;
        }
        messages().show(Texto(2895), MsgButtons::Ok, MsgIcon::Critical, Texto(330));
    }
}

void frmControle::accept() {
    // An empty result means the folder was refused: focus returns to the input and the dialog
    // stays open.
    const QString folder = dataFolderDialogOk(m_input->text());
    if (folder.isEmpty()) {
        m_input->setFocus();
        return;
    }
    m_result = folder;
    QDialog::accept();
}

QString frmControle::choose(const QString& initialFolder, QWidget* parent) {
    frmControle dlg(parent);
    dlg.Iniciaform(initialFolder);
    dlg.setBrowseVisible(true);
    // Cancelling gives an empty string, the same value accept never stores, so callers can test
    // for empty.
    if (dlg.exec() != QDialog::Accepted) {
        return {};
    }
    return dlg.result();
}

} // namespace qv
