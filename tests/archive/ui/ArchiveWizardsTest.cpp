// The archiving and restore wizards driven offscreen through their pages: a
// transport made page by page and restored into an empty folder with its
// summary and result, the refusals of each page, the mail client's command
// line, and the compaction question after records were added. With
// QV_SCREENSHOT_DIR set, the pages shown in the user guide are saved there.
#include "archive/ui/frmArqWiz.h"
#include "archive/ui/frmResWiz.h"

#include "../ArchiveFixture.h"
#include "../FileBytes.h"
#include "core/SettingKeys.h"
#include "core/Settings.h"
#include "support/ScriptedMessages.h"
#include "support/TempDir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using namespace qv::archive;
using qv::MsgAnswer;

void shot(QWidget& w, const char* name) {
    const QString dir = qEnvironmentVariable("QV_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        w.grab().save(dir + "/" + QLatin1String(name) + ".png");
    }
}

template <typename T> T* child(QWidget& w, const char* name) {
    T* c = w.findChild<T*>(QLatin1String(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

class ArchiveWizardsTest : public ::testing::Test {
protected:
    void SetUp() override {
        QDir().mkpath(root.file("live"));
        QDir().mkpath(root.file("out"));
        QDir().mkpath(root.file("empty"));
        qvtest::makeDataFolder(root.file("live"));
    }
    const QList<Archiver::Instrument> instruments{{"KPX720 24", "77"}, {"QV7200R", "12.34/5"}};
    qvtest::TempDir root;
};

TEST_F(ArchiveWizardsTest, TransportMadeAndRestoredPageByPage) {
    qvtest::ScriptedMessages msgs;
    frmArqWiz arq(root.file("live"), instruments, {false, false});
    arq.show();
    child<QRadioButton>(arq, "opTipo1")->setChecked(true);
    arq.next();
    ASSERT_EQ(arq.page(), 2);
    EXPECT_FALSE(child<QCheckBox>(arq, "ckTdEquip")->isVisible())
        << "only a dead archive takes all";
    child<QComboBox>(arq, "cbEquip")->setCurrentIndex(1);
    EXPECT_EQ(child<QComboBox>(arq, "cbEquip")->currentText(), "12.34/5   -   QV7200R");
    arq.next();
    ASSERT_EQ(arq.page(), 3);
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
    child<QLineEdit>(arq, "EdBox0")->setText(root.file("no-such-folder"));
    msgs.expect("LOCAL DE ARMAZENAMENTO inválido");
    arq.next();
    EXPECT_EQ(arq.page(), 4);
    child<QLineEdit>(arq, "EdBox0")->setText(root.file("out"));
    child<QComboBox>(arq, "cbSize")->setCurrentText("250 KB");
    shot(arq, "arqwiz-destino");
    arq.next();
    ASSERT_EQ(arq.page(), 6);
    shot(arq, "arqwiz-resultado");
    const QString summary = child<QLabel>(arq, "lbStatus10")->text();
    EXPECT_TRUE(summary.contains("Tabela de Medidas: 72 registros copiados."))
        << summary.toStdString();
    EXPECT_TRUE(summary.contains("Tabela de CH: 7 registros copiados."));
    const QStringList files = arq.packageFiles();
    ASSERT_GE(files.size(), 2);
    EXPECT_TRUE(summary.contains(QString("Volumes Necessários: %1").arg(files.size() - 1)));
    for (const QString& f : files) {
        EXPECT_TRUE(QFileInfo::exists(f)) << f.toStdString();
    }
    const QList<QStringList> mail = arq.mailCommands();
    ASSERT_EQ(mail.size(), files.size() - 1) << "one message per volume";
    EXPECT_EQ(mail.first().first(), "xdg-email");
    EXPECT_TRUE(mail.first().at(2).endsWith(QString("{1/%1}").arg(files.size() - 1)));
    EXPECT_EQ(mail.first().count("--attach"), 2) << "the index travels with volume 1";
    EXPECT_EQ(mail.first().at(4), files.first());
    EXPECT_EQ(mail.last().last(), files.last());
    arq.next();
    EXPECT_EQ(arq.result(), QDialog::Accepted);

    frmResWiz res(root.file("empty"));
    res.show();
    child<QRadioButton>(res, "opTipo1")->setChecked(true);
    res.next();
    ASSERT_EQ(res.page(), 2);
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
    EXPECT_EQ(child<QLabel>(res, "lbData")->text(),
              "Medidas:\n72\nCH:\n7\nColetas:\n1\nCadastros:\n" +
                  QString::number(qvtest::countOf(root.file("live/TENORIX.MDB"))));
    msgs.expect("Deseja restaurar a tabela de dados da empresa?", MsgAnswer::No);
    res.next();
    ASSERT_EQ(res.page(), 5);
    shot(res, "reswiz-resultado");
    EXPECT_TRUE(
        child<QLabel>(res, "lbStatus3")->text().startsWith("Tabela de Medidas:  72 registros"));
    EXPECT_TRUE(res.recordsAdded());
    msgs.expect("compactação do banco de dados original", MsgAnswer::No);
    res.next();
    EXPECT_EQ(res.result(), QDialog::Accepted);
    EXPECT_TRUE(msgs.allShown());
    EXPECT_TRUE(QFileInfo::exists(root.file("empty/") + qvtest::kA));
}

TEST_F(ArchiveWizardsTest, BackupSkipsInstrumentAndPeriodPages) {
    qvtest::ScriptedMessages msgs;
    qv::removeSetting(qv::setting::BACKUP, qv::setting::Pasta);
    frmArqWiz arq(root.file("live"), instruments, {false, false});
    arq.show();
    shot(arq, "arqwiz-tipo");
    arq.next();
    EXPECT_EQ(arq.page(), 4);
    arq.back();
    EXPECT_EQ(arq.page(), 1);
    arq.next();
    child<QLineEdit>(arq, "EdBox0")->setText(root.file("out"));
    arq.next();
    ASSERT_EQ(arq.page(), 6);
    EXPECT_TRUE(QFileInfo(arq.indexPath()).fileName().startsWith("WB_"));
    // The next backup starts from the folder and size of this one; a
    // transport keeps its own.
    frmArqWiz second(root.file("live"), instruments, {false, false});
    EXPECT_EQ(child<QLineEdit>(second, "EdBox0")->text(), root.file("out"));
    EXPECT_EQ(child<QComboBox>(second, "cbSize")->currentText(), "CDROM");
    child<QRadioButton>(second, "opTipo1")->setChecked(true);
    second.next();
    EXPECT_NE(child<QLineEdit>(second, "EdBox0")->text(), root.file("out"));

    // With "Utilizar últimas configurações" a backup runs from page 1 to
    // its end without another question.
    frmArqWiz third(root.file("live"), instruments, {false, false});
    third.show();
    ASSERT_TRUE(child<QCheckBox>(third, "ckConfig")->isEnabled());
    child<QCheckBox>(third, "ckConfig")->setChecked(true);
    third.next();
    EXPECT_EQ(third.page(), 6);
    EXPECT_TRUE(QFileInfo(third.indexPath()).absolutePath() == root.file("out"));
    // Cancel on the result page closes without a question.
    arq.cancel();
    EXPECT_EQ(arq.result(), QDialog::Rejected);
}

TEST_F(ArchiveWizardsTest, DeadArchiveDeletesOnlyWhenConfirmed) {
    qvtest::ScriptedMessages msgs;
    const QString a = root.file("live/") + qvtest::kA;
    for (const MsgAnswer answer : {MsgAnswer::No, MsgAnswer::Yes}) {
        frmArqWiz arq(root.file("live"), instruments, {false, false});
        arq.show();
        child<QRadioButton>(arq, "opTipo2")->setChecked(true);
        arq.next();
        EXPECT_TRUE(child<QCheckBox>(arq, "ckTdEquip")->isVisible());
        child<QComboBox>(arq, "cbEquip")->setCurrentIndex(1);
        arq.next();
        child<QDateEdit>(arq, "dtControl1")->setDate(QDate(2026, 1, 3));
        arq.next();
        child<QLineEdit>(arq, "EdBox0")->setText(root.file("out"));
        // A: hours 1..71, harmonics at hours 0..70 (8), the first collection.
        msgs.expect("Tabela de Medidas: 71 registros\nTabela de CH: 8 registros\nTabela de "
                    "Coletas: 1 registros",
                    answer);
        if (answer == MsgAnswer::Yes) {
            msgs.expect("Operação concluída");
        }
        arq.next();
        ASSERT_EQ(arq.page(), 6);
        if (answer == MsgAnswer::Yes) {
            msgs.expect("compactação do banco de dados original", MsgAnswer::No);
        }
        arq.next();
        EXPECT_TRUE(msgs.allShown());
        auto db = qv::db::Engine::open(a, false);
        ASSERT_TRUE(db);
        EXPECT_EQ(db->recordCount("Medidas"), answer == MsgAnswer::Yes ? 169 : 240);
    }
}

TEST_F(ArchiveWizardsTest, PortableAnalyzerTravelsByChosenCollections) {
    qvtest::ScriptedMessages msgs;
    frmArqWiz arq(root.file("live"), instruments, {false, true});
    arq.show();
    child<QRadioButton>(arq, "opTipo1")->setChecked(true);
    arq.next();
    child<QComboBox>(arq, "cbEquip")->setCurrentIndex(1);
    auto* list = child<QListWidget>(arq, "lsColetas");
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), "A01  Sala 1  01/01/2026 00:00:00 - 03/01/2026 00:00:00");
    msgs.expect("Necessário selecionar Coleta(s)");
    arq.next();
    EXPECT_EQ(arq.page(), 2);
    list->item(1)->setSelected(true);
    arq.next();
    ASSERT_EQ(arq.page(), 4) << "no period page";
    arq.back();
    EXPECT_EQ(arq.page(), 2);
    arq.next();
    child<QLineEdit>(arq, "EdBox0")->setText(root.file("out"));
    arq.next();
    ASSERT_EQ(arq.page(), 6);
    // A02 (8 to 10 January) holds no harmonic record of its client and its
    // own collection row.
    const QString summary = child<QLabel>(arq, "lbStatus10")->text();
    EXPECT_TRUE(summary.contains("Tabela de Coletas: 1 registros copiados."))
        << summary.toStdString();
    EXPECT_TRUE(qvtest::readBytes(arq.indexPath()).contains("COLETAS=ALGUMAS"));
    EXPECT_TRUE(QRegularExpression("WT_\\d{6}_\\d{6}\\.DDT$").match(arq.indexPath()).hasMatch());
    EXPECT_TRUE(msgs.allShown());
}

TEST_F(ArchiveWizardsTest, CancelAsksOutsidePageOneOnly) {
    qvtest::ScriptedMessages msgs;
    {
        frmResWiz res(root.file("live"));
        res.cancel();
        EXPECT_EQ(res.result(), QDialog::Rejected);
    }
    frmResWiz res(root.file("live"));
    res.next();
    msgs.expect("Deseja abandonar o Assistente de Arquivamento?", MsgAnswer::No);
    res.cancel();
    EXPECT_EQ(res.page(), 2);
    EXPECT_TRUE(msgs.allShown());
}

} // namespace
