/*
 * Builds and runs the system configuration dialog: company record inputs, a serial port with a
 * device path per port, options, language, password and data folder. The constructor lays out the
 * widgets, and then loadValues copies the shared ProgramState into them. Nothing is written until
 * accept. Device paths move through m_devices: keepDevice files the combo's text under
 * m_shownPort, and showDevice switches the combo to another port, so a port change must run
 * keepDevice first. accept checks the folder, saves everything and sets the outcome the caller
 * reads.
 */
#include "shell/ui/frmConfig.h"

#include "comm/modComm.h"
#include "comm/ui/frmDetecta.h"
#include "core/AccessPassword.h"
#include "core/Config.h"
#include "core/ErrorReporter.h"
#include "core/Messages.h"
#include "core/ProgramState.h"
#include "core/SettingKeys.h"
#include "core/Settings.h"
#include "core/Texts.h"
#include "database/engine/Engine.h"
#include "database/engine/EngineError.h"
#include "database/engine/FieldTypes.h"
#include "database/engine/ServerDisplay.h"
#include "database/records/ui/MascaraFiltro.h"
#include "shell/CompanyRecord.h"
#include "shell/ui/frmLogin.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QSpinBox>
#include <QVBoxLayout>

namespace qv {

namespace {

// Linux paths run longer than the 110 characters a drive path needed.
constexpr int kMaxFolderLength = 255;
// Ports run from 1 to kMaxPort and appear as Com1..Com9, so a port's combo index is always port −
// 1.
constexpr int kMaxPort = 9;
constexpr int kMaxDelay485 = 1000;

// Trims the folder, converts native separators to '/' and appends '/' unless one is already there:
// "/home/u/dados" becomes "/home/u/dados/". Blank input stays empty, which lets accept reject it.
QString withSlash(const QString& folder) {
    QString f = QDir::fromNativeSeparators(folder.trimmed());
    if (!f.isEmpty() && !f.endsWith(u'/')) {
        f += u'/';
    }
    return f;
}

QString deviceKey(int port) {
    return QStringLiteral("SerialDevice%1").arg(port);
}

// The serial devices this computer has, as offered in the device list.
QStringList serialDevices() {
    QStringList out;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        const QString path = info.systemLocation();
        // Only the ttyS, ttyUSB and ttyACM nodes are offered. The device combo is editable, so any
        // other path can still be typed.
        if (path.startsWith(QStringLiteral("/dev/ttyS")) ||
            path.startsWith(QStringLiteral("/dev/ttyUSB")) ||
            path.startsWith(QStringLiteral("/dev/ttyACM"))) {
            out << path;
        }
    }
    out.sort();
    return out;
}

} // namespace

frmConfig::frmConfig(db::Database* mainDb, QWidget* parent) : QDialog(parent), m_mainDb(mainDb) {
    setObjectName(QStringLiteral("frmConfig"));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    setWindowTitle(Texto(2770));
    m_filtro = new records::MascaraFiltro(m_mascara, this);
    m_mascara.Inicializa();

    // Company record.
    auto* company = new QGroupBox(Texto(2775), this);
    company->setObjectName(QStringLiteral("fraEmpresa"));
    auto* companyForm = new QFormLayout(company);
    // Each row holds an input index, the text id of its label, a maximum length and a mask. The
    // index names the edit (EdBox<index>) and is the m_edBox key that loadValues and saveCompany
    // read, so an index changed here must change there too. Index 1 is the data folder, which is
    // built separately below.
    const struct {
        int index;
        int label;
        int maxLength;
        const char* mask;
    } companyInputs[] = {
        {0, 1135, 50, ""},         {3, 1140, 18, "99.999.999/9999-99"},
        {4, 1145, 16, "@!"},       {5, 1150, 53, ""},
        {6, 1155, 26, ""},         {9, 1160, 2, "@!"},
        {10, 2780, 8, "99999999"}, {7, 2790, 18, ""},
    };
    for (const auto& in : companyInputs) {
        QLineEdit* edit =
            addInput(in.index, in.maxLength, QString::fromLatin1(in.mask), db::dbText);
        edit->setMinimumWidth(260);
        companyForm->addRow(Texto(in.label), edit);
    }

    // Communication.
    auto* comm = new QGroupBox(Texto(2795), this);
    comm->setObjectName(QStringLiteral("fraComunicacao"));
    auto* commGrid = new QGridLayout(comm);
    m_cbSerial = new QComboBox(comm);
    m_cbSerial->setObjectName(QStringLiteral("cbSerial"));
    for (int i = 1; i <= kMaxPort; ++i) {
        m_cbSerial->addItem(QStringLiteral("Com%1").arg(i));
    }
    m_cbDevice = new QComboBox(comm);
    m_cbDevice->setObjectName(QStringLiteral("cbDevice"));
    m_cbDevice->setEditable(true);
    m_cbDevice->addItems(serialDevices());
    m_cbDevice->setMinimumContentsLength(14);
    auto* detect = new QPushButton(Texto(2800), comm);
    detect->setObjectName(QStringLiteral("botDetectar"));
    connect(detect, &QPushButton::clicked, this, &frmConfig::detectPort);
    m_upd1 = new QSpinBox(comm);
    m_upd1->setObjectName(QStringLiteral("Upd1"));
    m_upd1->setRange(0, kMaxDelay485);
    m_upd1->setSuffix(QStringLiteral(" ms"));
    m_ckFluxo = new QCheckBox(QStringLiteral("Utilizar Controle de Fluxo"), comm);
    m_ckFluxo->setObjectName(QStringLiteral("ckFluxo"));
    commGrid->addWidget(new QLabel(Texto(2815), comm), 0, 0);
    commGrid->addWidget(m_cbSerial, 0, 1);
    commGrid->addWidget(m_cbDevice, 0, 2);
    commGrid->addWidget(detect, 0, 3);
    commGrid->addWidget(new QLabel(QStringLiteral("Delay RS-485 :"), comm), 1, 0);
    commGrid->addWidget(m_upd1, 1, 1);
    commGrid->addWidget(m_ckFluxo, 1, 2, 1, 2);
    // The text still in the device combo belongs to the port shown before, so keepDevice files it
    // under m_shownPort first. Only then does showDevice move m_shownPort to row + 1. In the
    // reverse order the old device would be filed under the new port.
    connect(m_cbSerial, &QComboBox::currentIndexChanged, this, [this](int row) {
        keepDevice();
        showDevice(row + 1);
    });

    // Others.
    auto* others = new QGroupBox(Texto(2820), this);
    others->setObjectName(QStringLiteral("fraOutros"));
    auto* othersGrid = new QGridLayout(others);
    m_ckColauto = new QCheckBox(QStringLiteral("Fazer coleta automática"), others);
    m_ckColauto->setObjectName(QStringLiteral("CKcolauto"));
    m_ckGprs = new QCheckBox(QStringLiteral("Utilizar acesso GPRS/QV4700T"), others);
    m_ckGprs->setObjectName(QStringLiteral("ckgprs"));
    m_cbLingua = new QComboBox(others);
    m_cbLingua->setObjectName(QStringLiteral("cbLingua"));
    // Index 1 stands for language offset 0 and index 0 for the other offset, as loadValues and
    // accept map them.
    m_cbLingua->addItems({Texto(51), Texto(50)});
    auto* password = new QPushButton(Texto(2825), others);
    password->setObjectName(QStringLiteral("botSenha"));
    connect(password, &QPushButton::clicked, this, &frmConfig::changePassword);
    othersGrid->addWidget(m_ckColauto, 0, 0, 1, 2);
    othersGrid->addWidget(m_ckGprs, 1, 0, 1, 2);
    othersGrid->addWidget(new QLabel(Texto(49), others), 2, 0);
    othersGrid->addWidget(m_cbLingua, 2, 1);
    othersGrid->addWidget(password, 3, 0, 1, 2);

    // Data folder.
    auto* folderLine = new QHBoxLayout;
    QLineEdit* folder = addInput(1, kMaxFolderLength, QString(), db::dbText);
    folder->setToolTip(QStringLiteral("Drive e diretório do BD"));
    folder->setMinimumWidth(320);
    auto* browse = new QPushButton(Texto(2805), this);
    browse->setObjectName(QStringLiteral("botProcura"));
    connect(browse, &QPushButton::clicked, this, &frmConfig::browseDataFolder);
    folderLine->addWidget(new QLabel(Texto(2835), this));
    folderLine->addWidget(folder, 1);
    folderLine->addWidget(browse);
    // Which backend holds the databases: the folder's files or a server.
    auto* backend = new QLabel(db::Engine::usesServer()
                                   ? Texto(2897) + db::serverDisplayName(db::Engine::server())
                                   : Texto(2896),
                               this);
    backend->setObjectName(QStringLiteral("lblBackend"));

    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("botOK"));
    auto* cancel = buttons->addButton(Texto(100), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("botCancelar"));
    connect(buttons, &QDialogButtonBox::accepted, this, &frmConfig::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &frmConfig::reject);

    auto* right = new QVBoxLayout;
    right->addWidget(comm);
    right->addWidget(others);
    right->addStretch(1);
    auto* columns = new QHBoxLayout;
    columns->addWidget(company, 1);
    columns->addLayout(right);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(folderLine);
    layout->addWidget(backend);
    layout->addLayout(columns);
    layout->addWidget(buttons);

    loadValues();
    QApplication::restoreOverrideCursor();
}

// Registers the mask and field type with m_mascara under the index, attaches the edit to the
// shared filter under the same index, and files the edit in m_edBox. A repeated index replaces the
// earlier m_edBox entry.
QLineEdit* frmConfig::addInput(int index, int maxLength, const QString& mask, int fieldType) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QStringLiteral("EdBox%1").arg(index));
    edit->setMaxLength(maxLength);
    m_mascara.Mascara(index, mask, fieldType);
    m_filtro->attach(edit, index);
    m_edBox.insert(index, edit);
    return edit;
}

void frmConfig::loadValues() {
    const ProgramState& s = state();
    m_edBox.value(0)->setText(s.Empresa);
    m_edBox.value(1)->setText(s.dataPath);
    m_edBox.value(3)->setText(s.CNPJ);
    m_edBox.value(4)->setText(s.Insc_Est);
    m_edBox.value(5)->setText(s.endereco);
    m_edBox.value(6)->setText(s.Cidade);
    m_edBox.value(9)->setText(s.UF);
    m_edBox.value(10)->setText(s.CEP);
    m_edBox.value(7)->setText(s.Fone);
    // A stored port outside 1..kMaxPort is pulled into range: 0 gives port 1 and 12 gives port 9.
    const int port = std::clamp(s.Serial, 1, kMaxPort);
    {
        // The signal is blocked so the port-change handler does not run here. showDevice is called
        // directly instead, which port 1 also needs: the combo already sits at index 0, and
        // setCurrentIndex(0) emits no change.
        const QSignalBlocker block(m_cbSerial);
        m_cbSerial->setCurrentIndex(port - 1);
    }
    showDevice(port);
    m_ckFluxo->setChecked(s.Fluxo);
    m_ckColauto->setChecked(s.Colauto);
    m_ckGprs->setChecked(s.gprs);
    m_upd1->setValue(std::clamp(s.Delay485, m_upd1->minimum(), m_upd1->maximum()));
    m_cbLingua->setCurrentIndex(languageOffset() == 0 ? 1 : 0);
    // changePassword replaces this local copy, and only accept writes it back to the state.
    m_storedPassword = s.PSW;
}

// Uses the path already kept for the port, or else the one serialDevicePath gives. A missing path
// is added as an item so that setCurrentText can select it.
void frmConfig::showDevice(int port) {
    m_shownPort = port;
    const QString path = m_devices.contains(port) ? m_devices.value(port) : serialDevicePath(port);
    if (m_cbDevice->findText(path) < 0) {
        m_cbDevice->addItem(path);
    }
    m_cbDevice->setCurrentText(path);
}

void frmConfig::keepDevice() {
    if (m_shownPort > 0) {
        m_devices.insert(m_shownPort, m_cbDevice->currentText().trimmed());
    }
}

void frmConfig::detectPort() {
    frmDetecta detecta(this);
    detecta.dPorta = m_cbSerial->currentIndex() + 1;
    detecta.exec();
    // The edited device is kept before the selection moves. If the detected port differs,
    // setCurrentIndex fires the port-change handler, which shows that port's device.
    keepDevice();
    m_cbSerial->setCurrentIndex(std::clamp(detecta.dPorta, 1, kMaxPort) - 1);
    // A device no port stands for yet becomes the device of the port shown.
    if (!detecta.dDevice.isEmpty() && detecta.dDevice != m_cbDevice->currentText().trimmed()) {
        if (m_cbDevice->findText(detecta.dDevice) < 0) {
            m_cbDevice->addItem(detecta.dDevice);
        }
        m_cbDevice->setCurrentText(detecta.dDevice);
        // Files the detected device under the port now shown, so accept writes it and a later port
        // change does not lose it.
        keepDevice();
    }
}

void frmConfig::browseDataFolder() {
    // Reopens the file dialog until the user cancels or picks a file named TENORIX.MDB in any
    // letter case. Any other name shows an error and asks again. Only the file's folder is kept,
    // in withSlash form.
    for (;;) {
        const QString file = QFileDialog::getOpenFileName(
            this, Texto(2875), withSlash(m_edBox.value(1)->text()) + QStringLiteral("TENORIX.MDB"),
            QStringLiteral("Banco de Dados (*.MDB *.mdb)"));
        if (file.isEmpty()) {
            return;
        }
        const QFileInfo fi(file);
        if (fi.fileName().compare(QStringLiteral("TENORIX.MDB"), Qt::CaseInsensitive) == 0) {
            m_edBox.value(1)->setText(withSlash(fi.absolutePath()));
            return;
        }
        messages().show(Texto(2895), MsgButtons::Ok, MsgIcon::Critical, Texto(330));
    }
}

// The first login dialog must accept the current stored password, or nothing changes. The second
// one, with pAlterar set, yields the new password, and its hash replaces m_storedPassword.
// Cancelling either step leaves the password as it was.
void frmConfig::changePassword() {
    frmLogin current(this);
    current.setStoredPassword(m_storedPassword);
    if (!current.exec(QString())) {
        return;
    }
    frmLogin change(this);
    change.pAlterar = true;
    if (change.exec(QString())) {
        m_storedPassword = hashAccessPassword(change.pSenha);
    }
}

// Writes the company inputs through a copy of ProgramState. The live state takes them only when
// GravaEmpresa succeeds, so a null m_mainDb or a failed write returns false and leaves the state
// unchanged.
bool frmConfig::saveCompany() {
    ProgramState copy = state();
    copy.Empresa = m_edBox.value(0)->text();
    copy.CNPJ = m_edBox.value(3)->text();
    copy.Insc_Est = m_edBox.value(4)->text();
    copy.endereco = m_edBox.value(5)->text();
    copy.CEP = m_edBox.value(10)->text();
    copy.Cidade = m_edBox.value(6)->text();
    copy.UF = m_edBox.value(9)->text();
    copy.Fone = m_edBox.value(7)->text();
    if (m_mainDb == nullptr || !GravaEmpresa(*m_mainDb, copy)) {
        return false;
    }
    ProgramState& s = state();
    s.Empresa = copy.Empresa;
    s.CNPJ = copy.CNPJ;
    s.Insc_Est = copy.Insc_Est;
    s.endereco = copy.endereco;
    s.CEP = copy.CEP;
    s.Cidade = copy.Cidade;
    s.UF = copy.UF;
    s.Fone = copy.Fone;
    return true;
}

void frmConfig::accept() {
    QLineEdit* folderInput = m_edBox.value(1);
    const QString folder = withSlash(folderInput->text());
    // mkpath creates any missing parent folders and also succeeds when the folder already exists.
    // On failure the dialog stays open and nothing is saved.
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        messages().show(Texto(2845) + folder, MsgButtons::Ok, MsgIcon::Critical, Texto(2850));
        folderInput->setFocus();
        return;
    }
    ProgramState& s = state();
    const QString oldFolder = withSlash(s.dataPath);

    // The combo may have been edited since the last port change, so it is kept first. A device is
    // written only when it differs from serialDevicePath's path for its port.
    keepDevice();
    for (auto it = m_devices.cbegin(); it != m_devices.cend(); ++it) {
        if (it.value() != serialDevicePath(it.key())) {
            writeSetting(setting::Comunicacao, deviceKey(it.key()), it.value());
        }
    }
    s.PSW = m_storedPassword;
    s.Serial = m_cbSerial->currentIndex() + 1;
    s.Fluxo = m_ckFluxo->isChecked();
    s.Colauto = m_ckColauto->isChecked();
    s.gprs = m_ckGprs->isChecked();
    s.Delay485 = m_upd1->value();
    // Index 1 maps to offset 0 and index 0 to 30000, mirroring loadValues.
    setLanguageOffset(m_cbLingua->currentIndex() == 1 ? 0 : 30000);
    SalvaConfig();
    // A failed company write is reported with the database engine's last error, but it does not
    // stop the save: the folder and the other settings are still stored and the dialog closes.
    if (!saveCompany()) {
        const db::EngineError& e = db::lastError();
        ErrorInfo info;
        info.number = e.number;
        info.description = e.description;
        info.source = e.source;
        reportError(QStringLiteral("frmConfig, cmdOK_Click"), info);
    }
    writeSetting(setting::Selecao, setting::Path, folder);
    m_savedFolder = folder;

    // Canonical paths make trailing slashes and links compare equal. An old folder that no longer
    // exists has an empty canonical path, so it counts as changed. A changed folder skips
    // CarregaConfig and reports DataFolderChanged. An unchanged one reloads the configuration and
    // reports Saved.
    if (QDir(folder).canonicalPath() != QDir(oldFolder).canonicalPath()) {
        m_outcome = Outcome::DataFolderChanged;
    } else {
        CarregaConfig();
        m_outcome = Outcome::Saved;
    }
    QDialog::accept();
}

} // namespace qv
