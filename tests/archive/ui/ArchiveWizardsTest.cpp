// The archiving and restore wizards driven offscreen through their pages: a
// transport mailed page by page and restored into an empty folder with its
// summary and result, the refusals of each page, a package copied to a
// removable medium or written into a folder, and the compaction question
// after records were added or deleted. With
// QV_SCREENSHOT_DIR set, the pages shown in the user guide are saved there.
#include "archive/ui/frmArqWiz.h"
#include "archive/ui/frmResWiz.h"

#include "../ArchiveFixture.h"
#include "../FileBytes.h"
#include "core/ProgramState.h"
#include "core/SettingKeys.h"
#include "core/Settings.h"
#include "support/ScriptedMessages.h"
#include "support/SettingsFixture.h"
#include "support/TempDir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using namespace qv::archive;
using qv::MsgAnswer;

// Saves a PNG only when QV_SCREENSHOT_DIR is set. grab renders the widget even offscreen, so no
// display is needed.
void shot(QWidget& w, const char* name) {
    const QString dir = qEnvironmentVariable("QV_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        w.grab().save(dir + "/" + QLatin1String(name) + ".png");
    }
}

// Looks a widget up by object name. A missing one is reported with its name as a non-fatal
// failure, and the null is returned to the caller.
template <typename T> T* child(QWidget& w, const char* name) {
    T* c = w.findChild<T*>(QLatin1String(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// live becomes a populated data folder, out is the chosen destination, and empty is the restore
// target.
class ArchiveWizardsTest : public qvtest::SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        QDir().mkpath(root.file("live"));
        QDir().mkpath(root.file("out"));
        QDir().mkpath(root.file("empty"));
        qvtest::makeDataFolder(root.file("live"));
    }
    // The mounts the wizard offers: mail, a fixed disk holding the test's
    // folders, and a removable medium.
    QList<Destination> places() const {
        return {
            {Destination::Type::Email, "", "(e-mail)"},
            {Destination::Type::Fixed, root.path(), root.path() + " (Fixo)"},
            {Destination::Type::Removable, root.file("usb"), root.file("usb") + " (Removível)"}};
    }
    // Chooses the fixed disk and the folder `out`, from page 4 to page 8.
    void toFolder(frmArqWiz& arq, qvtest::ScriptedMessages& msgs) {
        ASSERT_EQ(arq.page(), 4);
        // The drive may already be chosen from saved settings, as the second backup wizard shows,
        // so the missing-drive refusal is checked only when nothing is selected.
        if (child<QComboBox>(arq, "cbDrive")->currentIndex() < 0) {
            msgs.expect("É necessário selecionar um DRIVE");
            arq.next();
            ASSERT_EQ(arq.page(), 4);
        }
        child<QComboBox>(arq, "cbDrive")->setCurrentText(root.path() + " (Fixo)");
        EXPECT_FALSE(child<QComboBox>(arq, "cbSize")->isEnabled()) << "a CD-sized volume";
        arq.next();
        ASSERT_EQ(arq.page(), 5);
        child<QLineEdit>(arq, "EdBox0")->setText(root.file("out"));
    }
    // The combo shows the second field, then the first, separated by "   -   "; the summary joins
    // them with a single '-'.
    const QList<Archiver::Instrument> instruments{{"KPX720 24", "77"}, {"QV7200R", "12.34/5"}};
    qvtest::TempDir root;
};

TEST_F(ArchiveWizardsTest, TransportMailedAndRestoredPageByPage) {
    qvtest::ScriptedMessages msgs;
    // The company name feeds the default mail subject checked on page 6.
    qv::state().Empresa = "ACME ENERGIA";
    // Both flags false; with the second set true, as in the portable-analyzer test, page 2 offers
    // collections and the period page is skipped.
    frmArqWiz arq(root.file("live"), instruments, {false, false});
    arq.setDestinations(places());
    QList<QStringList> mailed;
    // Records each mail command instead of launching a client. Returning true reports that the
    // start succeeded.
    arq.setMailStarter([&](const QStringList& cmd) {
        mailed.append(cmd);
        return true;
    });
    arq.show();
    // opTipo1 makes a transport, whose files start with WT_.
    child<QRadioButton>(arq, "opTipo1")->setChecked(true);
    arq.next();
    ASSERT_EQ(arq.page(), 2);
    EXPECT_FALSE(child<QCheckBox>(arq, "ckTdEquip")->isVisible())
        << "only a dead archive takes all";
    child<QComboBox>(arq, "cbEquip")->setCurrentIndex(1);
    EXPECT_EQ(child<QComboBox>(arq, "cbEquip")->currentText(), "12.34/5   -   QV7200R");
    arq.next();
    ASSERT_EQ(arq.page(), 3);
    // An end before the start is refused and the wizard stays on page 3.
    child<QDateEdit>(arq, "dtControl0")->setDate(QDate(2026, 1, 4));
    child<QDateEdit>(arq, "dtControl1")->setDate(QDate(2026, 1, 2));
    msgs.expect("Período inválido");
    arq.next();
    EXPECT_EQ(arq.page(), 3);
    child<QDateEdit>(arq, "dtControl0")->setDate(QDate(2026, 1, 2));
    child<QDateEdit>(arq, "dtControl1")->setDate(QDate(2026, 1, 4));
    shot(arq, "arqwiz-periodo");
    arq.next();
    ASSERT_EQ(arq.page(), 4);
    // Page 4 summarises the instrument and the period chosen so far.
    EXPECT_EQ(child<QLabel>(arq, "lbPainel4")->text(),
              "12.34/5-QV7200R\n\nPeríodo:\n02/01/2026 até 04/01/2026");
    auto* drive = child<QComboBox>(arq, "cbDrive");
    ASSERT_EQ(drive->count(), 3);
    EXPECT_EQ(drive->itemText(0), "(e-mail)") << "a transport may be mailed";
    // The size list is rebuilt for each drive: the removable medium offers five sizes, while
    // e-mail offers three and preselects 250 KB.
    drive->setCurrentIndex(2);
    EXPECT_EQ(child<QComboBox>(arq, "cbSize")->count(), 5) << "four disk sizes and a ZIP";
    drive->setCurrentIndex(0);
    auto* size = child<QComboBox>(arq, "cbSize");
    ASSERT_EQ(size->count(), 3);
    EXPECT_EQ(size->currentText(), "250 KB");
    size->setCurrentText("500 KB");
    shot(arq, "arqwiz-destino");
    arq.next();
    // E-mail goes straight to page 6, with no folder page.
    ASSERT_EQ(arq.page(), 6) << "the e-mail page";
    auto* subject = child<QLineEdit>(arq, "EdBox3");
    EXPECT_EQ(subject->text(), "ACME ENERGIA (02/01/2026 até 04/01/2026)");
    // Each row makes exactly one field invalid and the others valid. A subject of one space counts
    // as missing; a trailing dot and an inner space each make the address invalid.
    const struct {
        const char* to;
        const char* subject;
        const char* body;
        const char* refusal;
    } refusals[] = {
        {"ana@acme.com.br", " ", "texto", "Necessário informar ASSUNTO"},
        {"ana@acme.com.br", "Envio", "", "Necessário informar algum TEXTO"},
        {"ana@acme.com.", "Envio", "texto", "ENDEREÇO DESTINATÁRIO inválido"},
        {"ana @acme.com.br", "Envio", "texto", "ENDEREÇO DESTINATÁRIO inválido"},
    };
    for (const auto& r : refusals) {
        child<QLineEdit>(arq, "EdBox2")->setText(r.to);
        subject->setText(r.subject);
        child<QPlainTextEdit>(arq, "EdBox4")->setPlainText(r.body);
        msgs.expect(r.refusal);
        arq.next();
        EXPECT_EQ(arq.page(), 6) << r.refusal;
    }
    // Several recipients are separated by ';'.
    child<QLineEdit>(arq, "EdBox2")->setText("ana@acme.com.br;rui@acme.com.br");
    subject->setText("Registros de janeiro");
    child<QPlainTextEdit>(arq, "EdBox4")->setPlainText("Segue o pacote.");
    shot(arq, "arqwiz-email");
    arq.next();
    // Page 8 means the package has been made. Nothing has been sent yet; sending happens on the
    // next Next.
    ASSERT_EQ(arq.page(), 8);
    shot(arq, "arqwiz-resultado");
    const QString summary = child<QLabel>(arq, "lbStatus10")->text();
    EXPECT_TRUE(summary.contains("Tabela de Medidas: 72 registros copiados."))
        << summary.toStdString();
    EXPECT_TRUE(summary.contains("Tabela de CH: 7 registros copiados."));
    const QStringList files = arq.packageFiles();
    ASSERT_GE(files.size(), 2);
    // packageFiles holds the index first and then the volumes, so the volume count is size minus
    // one.
    EXPECT_TRUE(summary.contains(QString("Volumes Necessários: %1").arg(files.size() - 1)));
    for (const QString& f : files) {
        EXPECT_TRUE(QFileInfo::exists(f)) << f.toStdString();
        // The files are staged in live/Envio and stay there after the wizard closes.
        EXPECT_EQ(QFileInfo(f).absolutePath(), root.file("live/Envio"))
            << "kept for the mail client after the wizard";
    }
    EXPECT_TRUE(mailed.isEmpty()) << "nothing sent before Próximo";
    // Finishing reports completion and then delivery lines starting with "Vol 1/".
    msgs.expect("Operação concluída").expect("Vol 1/");
    arq.next();
    EXPECT_EQ(arq.result(), QDialog::Accepted);
    // One message per volume. The first attaches the index and volume 1, hence two --attach.
    ASSERT_EQ(mailed.size(), files.size() - 1) << "one message per volume";
    const QStringList& first = mailed.first();
    EXPECT_EQ(first.first(), "xdg-email");
    // The subject, the command's third argument, gets "{i/n}" appended: message 1 of 3 ends in
    // "{1/3}".
    EXPECT_EQ(first.at(2), QString("Registros de janeiro{1/%1}").arg(files.size() - 1));
    EXPECT_EQ(first.count("--attach"), 2) << "the index travels with volume 1";
    EXPECT_EQ(first.at(first.indexOf("--attach") + 1), files.first());
    // The recipients are the last arguments, one per address after splitting at ';'.
    EXPECT_EQ(first.mid(first.size() - 2), QStringList({"ana@acme.com.br", "rui@acme.com.br"}));
    // The recipients and the drive are saved for the next transport.
    EXPECT_EQ(qv::readSetting(qv::setting::ArqWiz, qv::setting::ender),
              "ana@acme.com.br;rui@acme.com.br");
    EXPECT_EQ(qv::readSetting(qv::setting::ArqWiz, qv::setting::Drive), "(e-mail)");

    frmResWiz res(root.file("empty"));
    res.show();
    child<QRadioButton>(res, "opTipo1")->setChecked(true);
    res.next();
    ASSERT_EQ(res.page(), 2);
    // No file by this name was written in out, so the restore wizard keeps page 2 and asks for a
    // correct file.
    res.setPackage(root.file("out/WT_260104_.DDB"));
    msgs.expect("SELECIONE UM ARQUIVO correto.");
    res.next();
    EXPECT_EQ(res.page(), 2);
    res.setPackage(arq.indexPath());
    res.next();
    ASSERT_EQ(res.page(), 3);
    shot(res, "reswiz-resumo");
    EXPECT_TRUE(child<QLabel>(res, "lbStatus10")
                    ->text()
                    .contains(QString("Volumes......: %1").arg(files.size() - 1)));
    EXPECT_TRUE(child<QLabel>(res, "lbStatus10")->text().contains("02/01/2026 até 04/01/2026"));
    EXPECT_EQ(child<QListWidget>(res, "lsEquip")->count(), 2);
    // Shows the index's four counts: 72 measures, 7 CH, 1 collection, and a fourth equal to the
    // count qvtest::countOf gives for the live main database.
    EXPECT_EQ(child<QLabel>(res, "lbData")->text(),
              "Medidas:\n72\nCH:\n7\nColetas:\n1\nCadastros:\n" +
                  QString::number(qvtest::countOf(root.file("live/TENORIX.MDB"))));
    // Declining the company table takes the wizard straight from page 3 to page 5.
    msgs.expect("Deseja restaurar a tabela de dados da empresa?", MsgAnswer::No);
    res.next();
    ASSERT_EQ(res.page(), 5);
    shot(res, "reswiz-resultado");
    EXPECT_TRUE(
        child<QLabel>(res, "lbStatus3")->text().startsWith("Tabela de Medidas:  72 registros"));
    // Records were added, so finishing asks about compaction, which is declined here.
    EXPECT_TRUE(res.recordsAdded());
    msgs.expect("compactação do banco de dados original", MsgAnswer::No);
    res.next();
    EXPECT_EQ(res.result(), QDialog::Accepted);
    EXPECT_TRUE(msgs.allShown());
    // The restored database kA now exists in the previously empty folder.
    EXPECT_TRUE(QFileInfo::exists(root.file("empty/") + qvtest::kA));
}

TEST_F(ArchiveWizardsTest, BackupSkipsInstrumentAndPeriodPages) {
    qvtest::ScriptedMessages msgs;
    // With no saved backup folder, "Utilizar últimas configurações" starts disabled.
    qv::removeSetting(qv::setting::BACKUP, qv::setting::Pasta);
    frmArqWiz arq(root.file("live"), instruments, {false, false});
    arq.setDestinations(places());
    arq.show();
    shot(arq, "arqwiz-tipo");
    EXPECT_FALSE(child<QCheckBox>(arq, "ckConfig")->isEnabled()) << "no backup configured yet";
    // With no type chosen the wizard makes a backup, whose files start with WB_, and Next jumps
    // from page 1 to page 4; Back returns to page 1.
    arq.next();
    EXPECT_EQ(arq.page(), 4);
    EXPECT_EQ(child<QComboBox>(arq, "cbDrive")->count(), 2) << "a backup is not mailed";
    arq.back();
    EXPECT_EQ(arq.page(), 1);
    arq.next();
    toFolder(arq, msgs);
    // The program's own folder is refused as a destination.
    child<QLineEdit>(arq, "EdBox0")->setText(QCoreApplication::applicationDirPath());
    msgs.expect("deve ser diferente da pasta onde o software está instalado");
    arq.next();
    EXPECT_EQ(arq.page(), 5);
    child<QLineEdit>(arq, "EdBox0")->setText(root.file("out"));
    arq.next();
    ASSERT_EQ(arq.page(), 8);
    // A backup is written directly into the chosen folder, not into a staging folder.
    EXPECT_TRUE(QFileInfo(arq.indexPath()).fileName().startsWith("WB_"));
    EXPECT_EQ(QFileInfo(arq.indexPath()).absolutePath(), root.file("out"));
    // Back from the result makes the package again: this one goes.
    const QStringList made = arq.packageFiles();
    // Going back from the result deletes the package just made, so the two Next presses below make
    // it again from page 4 through 5 to 8.
    arq.back();
    EXPECT_EQ(arq.page(), 4);
    for (const QString& f : made) {
        EXPECT_FALSE(QFileInfo::exists(f)) << f.toStdString();
    }
    arq.next();
    arq.next();
    ASSERT_EQ(arq.page(), 8);
    // The next backup starts from the drive and folder of this one; a
    // transport keeps its own.
    frmArqWiz second(root.file("live"), instruments, {false, false});
    second.setDestinations(places());
    EXPECT_EQ(child<QLineEdit>(second, "EdBox0")->text(), root.file("out"));
    EXPECT_EQ(child<QComboBox>(second, "cbDrive")->currentText(), root.path() + " (Fixo)");
    child<QRadioButton>(second, "opTipo1")->setChecked(true);
    second.next();
    EXPECT_EQ(child<QComboBox>(second, "cbDrive")->currentIndex(), -1);

    // With "Utilizar últimas configurações" a backup runs from page 1 to
    // its end without another question.
    frmArqWiz third(root.file("live"), instruments, {false, false});
    third.setDestinations(places());
    third.show();
    ASSERT_TRUE(child<QCheckBox>(third, "ckConfig")->isEnabled());
    child<QCheckBox>(third, "ckConfig")->setChecked(true);
    // With last settings, one Next makes and delivers the backup and closes, showing only these
    // two messages.
    msgs.expect("Operação concluída").expect("Vol 1/1:  WB_");
    third.next();
    EXPECT_EQ(third.result(), QDialog::Accepted);
    EXPECT_EQ(QFileInfo(third.indexPath()).absolutePath(), root.file("out"));
    ASSERT_EQ(third.delivered().size(), 2);
    // delivered holds two lines; the second names volume 1, which is packageFiles().at(1) because
    // the index comes first.
    EXPECT_EQ(third.delivered().at(1),
              "Vol 1/1:  " + QFileInfo(third.packageFiles().at(1)).fileName());
    // Cancel on the result page closes without a question.
    arq.cancel();
    EXPECT_EQ(arq.result(), QDialog::Rejected);
    EXPECT_TRUE(msgs.allShown());
}

TEST_F(ArchiveWizardsTest, RemovableMediumGetsThePackageDiskByDisk) {
    qvtest::ScriptedMessages msgs;
    // The first pass has the medium present and saves its drive and size; the second removes the
    // folder, so the medium is missing.
    for (const bool mediumPresent : {true, false}) {
        QDir(root.file("usb")).removeRecursively();
        if (mediumPresent) {
            QDir().mkpath(root.file("usb"));
        }
        frmArqWiz arq(root.file("live"), instruments, {false, false});
        arq.setDestinations(places());
        arq.show();
        child<QRadioButton>(arq, "opTipo1")->setChecked(true);
        arq.next();
        child<QComboBox>(arq, "cbEquip")->setCurrentIndex(1);
        arq.next();
        // Only the start date is set; the end keeps its default.
        child<QDateEdit>(arq, "dtControl0")->setDate(QDate(2026, 1, 1));
        arq.next();
        auto* size = child<QComboBox>(arq, "cbSize");
        if (mediumPresent) {
            // Choosing the removable drive leaves no size selected, so Next is refused until one
            // is picked.
            child<QComboBox>(arq, "cbDrive")->setCurrentText(root.file("usb") + " (Removível)");
            EXPECT_EQ(size->currentIndex(), -1) << "no size preselected";
            msgs.expect("É necessário seleciona um TAMANHO");
            arq.next();
            ASSERT_EQ(arq.page(), 4);
            size->setCurrentText("1.44 MB");
        } else {
            // The second pass starts from the drive and size saved by the first.
            EXPECT_EQ(child<QComboBox>(arq, "cbDrive")->currentText(),
                      root.file("usb") + " (Removível)")
                << "the medium used last";
            EXPECT_EQ(size->currentText(), "1.44 MB");
        }
        arq.next();
        // A disk destination skips the folder page.
        ASSERT_EQ(arq.page(), 8) << "no folder page for a disk";
        const QStringList staged = arq.packageFiles();
        ASSERT_EQ(staged.size(), 2);
        // Before copying, the index and its single volume are staged in a hidden .archive- folder
        // under live.
        EXPECT_TRUE(
            QFileInfo(staged.first()).absolutePath().startsWith(root.file("live/.archive-")));
        // The user is asked to insert disk 1 of 1 before the copy.
        msgs.expect("Insira o Disco 1 de 1 no Drive " + root.file("usb"));
        if (mediumPresent) {
            msgs.expect("Operação concluída").expect("Vol 1/1:  WT_");
        } else {
            // When the medium is absent, declining the retry cancels the operation and the dialog
            // is rejected.
            msgs.expect("A mídia não está presente. Deseja tentar novamente?", MsgAnswer::No)
                .expect("Operação cancelada");
        }
        arq.next();
        EXPECT_TRUE(msgs.allShown());
        EXPECT_EQ(arq.result(), mediumPresent ? QDialog::Accepted : QDialog::Rejected);
        // The staging folder is removed in both outcomes.
        EXPECT_TRUE(
            QDir(root.file("live")).entryList({".archive-*"}, QDir::Dirs | QDir::Hidden).isEmpty())
            << "the staged copy goes with the wizard";
        if (mediumPresent) {
            const QString cab = root.file("usb/") + QFileInfo(staged.at(1)).fileName();
            EXPECT_TRUE(
                QFileInfo::exists(root.file("usb/") + QFileInfo(staged.first()).fileName()));
            // cabextract -t tests the copied cabinet's integrity; an exit code of 0 means it read
            // cleanly. No *.part file may remain on the medium.
            QProcess check;
            check.start("cabextract", {"-t", cab});
            ASSERT_TRUE(check.waitForFinished(30000));
            EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardError().toStdString();
            EXPECT_TRUE(QDir(root.file("usb")).entryList({"*.part"}).isEmpty());
        }
    }
}

// The wizard is not shown here; with no type chosen, Next reaches page 4 as a backup.
TEST_F(ArchiveWizardsTest, NewFolderIsMadeInsideTheFolderShown) {
    qvtest::ScriptedMessages msgs;
    frmArqWiz arq(root.file("live"), instruments, {false, false});
    arq.setDestinations(places());
    arq.next();
    toFolder(arq, msgs);
    // "../fora" is refused. "\Janeiro" is accepted with its leading backslash dropped and created
    // inside out, never beside it.
    msgs.expectInput("Informe o nome da nova pasta a ser criada em \"" + root.file("out") + "\"",
                     "../fora")
        .expect("Pasta inválida.")
        .expectInput("Informe o nome", "\\Janeiro");
    arq.newFolder();
    EXPECT_TRUE(msgs.allShown());
    EXPECT_EQ(child<QLineEdit>(arq, "EdBox0")->text(), root.file("out/Janeiro"));
    EXPECT_TRUE(QFileInfo(root.file("out/Janeiro")).isDir());
    EXPECT_FALSE(QFileInfo::exists(root.file("fora")));
    // An empty answer leaves the folder unchanged. The first prompt proposed "Nova Pasta" as the
    // default name.
    msgs.expectInput("Informe o nome", "");
    arq.newFolder();
    EXPECT_EQ(child<QLineEdit>(arq, "EdBox0")->text(), root.file("out/Janeiro"));
    EXPECT_EQ(msgs.proposals().first(), "Nova Pasta");
}

TEST_F(ArchiveWizardsTest, DeadArchiveDeletesOnlyWhenConfirmed) {
    qvtest::ScriptedMessages msgs;
    const QString a = root.file("live/") + qvtest::kA;
    // The first pass declines the deletion and the second confirms it, against the same live
    // database.
    for (const MsgAnswer answer : {MsgAnswer::No, MsgAnswer::Yes}) {
        frmArqWiz arq(root.file("live"), instruments, {false, false});
        arq.setDestinations(places());
        arq.show();
        child<QRadioButton>(arq, "opTipo2")->setChecked(true);
        arq.next();
        EXPECT_TRUE(child<QCheckBox>(arq, "ckTdEquip")->isVisible());
        child<QComboBox>(arq, "cbEquip")->setCurrentIndex(1);
        arq.next();
        // Only the end date is set, to 3 January; the start keeps its default.
        child<QDateEdit>(arq, "dtControl1")->setDate(QDate(2026, 1, 3));
        arq.next();
        EXPECT_EQ(child<QComboBox>(arq, "cbDrive")->count(), 2) << "a dead archive is not mailed";
        toFolder(arq, msgs);
        // Delivered before the question; A: hours 1..71, harmonics at hours
        // 0..70 (8), the first collection.
        msgs.expect("Vol 1/1:  WD_")
            .expect("Tabela de Medidas: 71 registros\nTabela de CH: 8 registros\nTabela de "
                    "Coletas: 1 registros",
                    answer);
        // The compaction question comes only after records were deleted.
        if (answer == MsgAnswer::Yes) {
            msgs.expect("Operação concluída");
        }
        arq.next();
        ASSERT_EQ(arq.page(), 8);
        if (answer == MsgAnswer::Yes) {
            msgs.expect("compactação do banco de dados original", MsgAnswer::No);
        }
        arq.next();
        EXPECT_EQ(arq.result(), QDialog::Accepted);
        EXPECT_TRUE(msgs.allShown());
        auto db = qv::db::Engine::open(a, false);
        ASSERT_TRUE(db);
        // Confirming removes the 71 archived measures: 240 - 71 = 169. Declining keeps all 240.
        EXPECT_EQ(db->recordCount("Medidas"), answer == MsgAnswer::Yes ? 169 : 240);
    }
}

TEST_F(ArchiveWizardsTest, PortableAnalyzerTravelsByChosenCollections) {
    qvtest::ScriptedMessages msgs;
    // The second flag shows the collection list on page 2 in place of the period page.
    frmArqWiz arq(root.file("live"), instruments, {false, true});
    arq.setDestinations(places());
    arq.show();
    child<QRadioButton>(arq, "opTipo1")->setChecked(true);
    arq.next();
    child<QComboBox>(arq, "cbEquip")->setCurrentIndex(1);
    auto* list = child<QListWidget>(arq, "lsColetas");
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), "A01  Sala 1  01/01/2026 00:00:00 - 03/01/2026 00:00:00");
    // Next is refused until at least one collection is selected.
    msgs.expect("Necessário selecionar Coleta(s)");
    arq.next();
    EXPECT_EQ(arq.page(), 2);
    // Only the second collection, A02, is selected.
    list->item(1)->setSelected(true);
    arq.next();
    ASSERT_EQ(arq.page(), 4) << "no period page";
    EXPECT_EQ(child<QLabel>(arq, "lbPainel4")->text(), "12.34/5-QV7200R\n\nColetas\nselecionadas");
    arq.back();
    EXPECT_EQ(arq.page(), 2);
    arq.next();
    toFolder(arq, msgs);
    arq.next();
    ASSERT_EQ(arq.page(), 8);
    // A02 (8 to 10 January) holds no harmonic record of its client and its
    // own collection row.
    const QString summary = child<QLabel>(arq, "lbStatus10")->text();
    EXPECT_TRUE(summary.contains("Tabela de Coletas: 1 registros copiados."))
        << summary.toStdString();
    // A chosen subset of collections is written as COLETAS=ALGUMAS.
    EXPECT_TRUE(qvtest::readBytes(arq.indexPath()).contains("COLETAS=ALGUMAS"));
    // The index name carries two groups of six digits before .DDT.
    EXPECT_TRUE(QRegularExpression("WT_\\d{6}_\\d{6}\\.DDT$").match(arq.indexPath()).hasMatch());
    EXPECT_TRUE(msgs.allShown());
}

TEST_F(ArchiveWizardsTest, RestoreAsksForEachFurtherDisk) {
    qvtest::ScriptedMessages msgs;
    // A backup of several volumes in a deep folder, made without the wizard;
    // incompressible filler spreads it.
    const QString deep = root.file("a/b/c/d/pacotes");
    QDir().mkpath(deep);
    // Three 60000-byte random blobs barely compress, so the backup at a 100000-byte limit spans at
    // least two volumes.
    qvtest::execSql(root.file("live/TENORIX.MDB"),
                    {"CREATE TABLE Enchimento(b BLOB)",
                     "INSERT INTO Enchimento VALUES (randomblob(60000)), (randomblob(60000)), "
                     "(randomblob(60000))"});
    Archiver::Request r;
    r.kind = PackageKind::Backup;
    r.dataDir = root.file("live");
    r.outputDir = deep;
    r.volumeLimit = 100000;
    Archiver a;
    QString error;
    ASSERT_TRUE(a.run(r, {}, &error)) << error.toStdString();
    ASSERT_GE(a.volumes(), 2);
    // The second volume is named from the index's base name plus "2.CAB": "WB_x_.DDT" gives
    // "WB_x_2.CAB".
    const QString second = QFileInfo(a.indexPath()).completeBaseName() + "2.CAB";
    ASSERT_TRUE(QFile::remove(deep + "/" + second)) << "disk 2 is not in the drive";

    frmResWiz res(root.file("empty"));
    res.show();
    // opTipo3 restores a backup.
    child<QRadioButton>(res, "opTipo3")->setChecked(true);
    res.next();
    res.setPackage(a.indexPath());
    res.next();
    ASSERT_EQ(res.page(), 3);
    // The folder in at most 33 characters, inner names giving way first.
    const QString shown = root.path().section('/', 0, 1) + "/.../a/b/c/d/pacotes";
    EXPECT_TRUE(
        child<QLabel>(res, "lbStatus10")->text().startsWith("Local Origem.: " + shown + "\n"))
        << child<QLabel>(res, "lbStatus10")->text().toStdString();
    // The wizard asks for disk 2, reports it missing, and Cancel on that report ends the restore.
    msgs.expect("Deseja restaurar a tabela de dados da empresa?", MsgAnswer::No)
        .expect(QString("Insira o Disco 2 de %1 no Drive %2").arg(a.volumes()).arg(deep))
        .expect("Arquivo \"" + second + "\" não encontrado  em \"" + deep + "\".",
                MsgAnswer::Cancel)
        .expect("Operação cancelada pelo usuário.");
    res.next();
    EXPECT_TRUE(msgs.allShown());
    EXPECT_EQ(res.result(), QDialog::Rejected);
    // A cancelled restore leaves no database in the target folder.
    EXPECT_TRUE(QDir(root.file("empty")).entryList({"*.MDB"}, QDir::Files).isEmpty());
}

TEST_F(ArchiveWizardsTest, CancelAsksOutsidePageOneOnly) {
    qvtest::ScriptedMessages msgs;
    {
        frmResWiz res(root.file("live"));
        // On page 1, Cancel closes at once with no question.
        res.cancel();
        EXPECT_EQ(res.result(), QDialog::Rejected);
    }
    frmResWiz res(root.file("live"));
    res.next();
    // Past page 1, Cancel asks first; answering No keeps the wizard open on page 2.
    msgs.expect("Deseja abandonar o Assistente de Arquivamento?", MsgAnswer::No);
    res.cancel();
    EXPECT_EQ(res.page(), 2);
    EXPECT_TRUE(msgs.allShown());
}

} // namespace
