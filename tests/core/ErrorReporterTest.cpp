/*
 * Tests error reporting. errorReportText builds the CRLF-separated lines of a report. reportError
 * adds an errorStamp header, appends the report to the log in the data folder, copies it to the
 * clipboard, shows a message and returns the answer. ErrorGuard runs steps in order and reports a
 * failed step; the answer decides whether the step is rerun (Retry), passed over (Ignore) or ends
 * all later steps (Abort). The fixture points the data folder at a temporary one and captures
 * clipboard writes, and ScriptedMessages supplies the answers.
 */
#include "core/ErrorReporter.h"
#include "core/ProgramState.h"
#include "core/Texts.h"
#include "support/ScriptedMessages.h"
#include "support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

using qv::MsgAnswer;

namespace {

// Points the data folder at a fresh temporary folder and captures the clipboard.
class ErrorReporterTest : public ::testing::Test {
protected:
    // dataPath ends in a slash here, and errorLogPath is expected to be that folder plus
    // QVPROG-Erro.txt.
    void SetUp() override {
        m_savedPath = qv::state().dataPath;
        qv::state().dataPath = m_dir.path() + u'/';
        qv::setClipboardWriter([this](const QString& t) { m_clipboard = t; });
    }
    void TearDown() override {
        // The writer is cleared before the fixture is destroyed, because its lambda captures the
        // fixture's m_clipboard.
        qv::setClipboardWriter(nullptr);
        qv::state().dataPath = m_savedPath;
    }
    // Returns the whole log, or empty text when the file cannot be opened.
    QString logText() const {
        QFile f(qv::errorLogPath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    qvtest::TempDir m_dir;
    QString m_savedPath;
    QString m_clipboard;
};

// Every report field except the engine errors is set, so each report line has a value to show.
qv::ErrorInfo sampleError() {
    qv::ErrorInfo e;
    e.number = 11;
    e.source = "QVPROG";
    e.description = "Division by zero";
    e.line = 120;
    e.systemError = 2;
    return e;
}

} // namespace

TEST_F(ErrorReporterTest, ReportLinesWithoutEngineSection) {
    const QString r = qv::errorReportText("modRots, GeraCH", sampleError());
    EXPECT_EQ(r, QStringLiteral("LOCAL: modRots, GeraCH\r\nORIGEM: QVPROG\r\nERRO: 11\r\n"
                                "DESCRIÇÃO: Division by zero\r\nLINHA: 120\r\nERRO DLL: 2"));
    EXPECT_FALSE(r.contains("DAO Errors"));
}

TEST_F(ErrorReporterTest, ReportListsEngineErrors) {
    qv::ErrorInfo e = sampleError();
    // Each engine error is printed as source:number - description, one per line, between two
    // dashed lines after the ERRO DLL line.
    e.engineErrors = {{"DAO.Database", 3022, "duplicate"}, {"DAO.Recordset", 3021, "no row"}};
    const QString r = qv::errorReportText("frmColeta, tmComm_Timer", e);
    EXPECT_TRUE(r.endsWith(QStringLiteral("ERRO DLL: 2\r\n------DAO Errors------\r\n"
                                          "\r\nDAO.Database:3022 - duplicate"
                                          "\r\nDAO.Recordset:3021 - no row"
                                          "\r\n----------------------")))
        << qPrintable(r);
}

TEST_F(ErrorReporterTest, StampHasTitleVersionAndTime) {
    // The stamp pads day, month and each time part to two digits and puts two spaces before the
    // time in parentheses.
    const QDateTime when(QDate(2024, 3, 9), QTime(7, 5, 4));
    EXPECT_EQ(qv::errorStamp(when), QStringLiteral("QVPROG v.%1.%2.%3  (09/03/2024 07:05:04)")
                                        .arg(QV_VERSION_MAJOR)
                                        .arg(QV_VERSION_MINOR)
                                        .arg(QV_VERSION_PATCH));
}

TEST_F(ErrorReporterTest, LogIsInTheDataFolderAndReportsAreSeparated) {
    EXPECT_EQ(qv::errorLogPath(), m_dir.path() + "/QVPROG-Erro.txt");
    qvtest::ScriptedMessages script;
    // Both reports are answered Ignore, and reportError returns whatever answer was given.
    script.expect("LOCAL: frmGateway, BuscaIP", MsgAnswer::Ignore)
        .expect("LOCAL: frmGateway, EnviaCnf", MsgAnswer::Ignore);
    EXPECT_EQ(qv::reportError("frmGateway, BuscaIP", sampleError()), MsgAnswer::Ignore);
    EXPECT_EQ(qv::reportError("frmGateway, EnviaCnf", sampleError()), MsgAnswer::Ignore);

    const QString log = logText();
    // Each report in the log is followed by a line of 80 dashes, so two reports leave two such
    // lines, the first one between them.
    const QString dashes80 = QString(80, u'-') + "\r\n";
    EXPECT_EQ(log.count(dashes80), 2);
    const qsizetype first = log.indexOf("LOCAL: frmGateway, BuscaIP");
    const qsizetype sep = log.indexOf(dashes80);
    const qsizetype second = log.indexOf("LOCAL: frmGateway, EnviaCnf");
    EXPECT_TRUE(first >= 0 && first < sep && sep < second);
    EXPECT_TRUE(log.startsWith("QVPROG v."));
    // A blank line separates the stamp from the LOCAL line.
    EXPECT_TRUE(log.contains(")\r\n\r\nLOCAL: frmGateway, BuscaIP"));

    // The clipboard holds the last report with its stamp.
    EXPECT_TRUE(m_clipboard.startsWith("QVPROG v."));
    EXPECT_TRUE(m_clipboard.contains("\r\n\r\nLOCAL: frmGateway, EnviaCnf"));
    // The message names the log file.
    EXPECT_TRUE(script.shown().at(0).contains("'" + qv::errorLogPath() + "'"));
    // The message also carries a run of 100 dashes, longer than the 80 used in the log.
    EXPECT_TRUE(script.shown().at(0).contains(QString(100, u'-')));
}

// The report says where the text went in this system's words and in the
// program's language.
TEST_F(ErrorReporterTest, MessageNamesTheClipboardInTheProgramsLanguage) {
    const struct {
        int offset;
        const char* description;
        const char* copied;
    } cases[] = {
        {0, "\r\nDESCRIÇÃO: Division by zero\r\n",
         "Este erro foi copiado para a área de transferência e adicionado ao arquivo '"},
        {30000, "\r\nDESCRIPCIÓN: Division by zero\r\n",
         "Este error fue copiado al portapapeles y añadido al archivo '"},
    };
    // The same report is built and shown once per language offset. The message must quote the log
    // path after that language's sentence and must never mention Windows.
    for (const auto& c : cases) {
        qv::setLanguageOffset(c.offset);
        EXPECT_TRUE(qv::errorReportText("modRots, GeraCH", sampleError())
                        .contains(QString::fromUtf8(c.description)))
            << c.offset;
        qvtest::ScriptedMessages script;
        script.expect("modRots, GeraCH", MsgAnswer::Ignore);
        qv::reportError("modRots, GeraCH", sampleError());
        ASSERT_EQ(script.shown().size(), 1);
        const QString shown = script.shown().first();
        EXPECT_TRUE(shown.contains(QString::fromUtf8(c.copied) + qv::errorLogPath() + u'\''))
            << qPrintable(shown);
        EXPECT_FALSE(shown.contains(QStringLiteral("Windows"))) << qPrintable(shown);
    }
    // The offset is put back so later tests read the default texts.
    qv::setLanguageOffset(0);
}

TEST_F(ErrorReporterTest, UnwritableLogStillReportsAndSaysSo) {
    // A data folder that does not exist makes the log unwritable. The message is still shown and
    // its answer still returned, but it leaves out the sentence about the file.
    qv::state().dataPath = m_dir.path() + "/missing-folder/";
    qvtest::ScriptedMessages script;
    script.expect("LOCAL: modComm, ConvHLinha", MsgAnswer::Abort);
    EXPECT_EQ(qv::reportError("modComm, ConvHLinha", sampleError()), MsgAnswer::Abort);
    EXPECT_FALSE(script.shown().at(0).contains(" e adicionado ao arquivo"));
}

TEST_F(ErrorReporterTest, RetryRepeatsTheFailingStepUntilItSucceeds) {
    qvtest::ScriptedMessages script;
    // The two Retry answers cover the first two failed attempts; the third attempt succeeds
    // without a message.
    script.expect("ERRO: 52", MsgAnswer::Retry).expect("ERRO: 52", MsgAnswer::Retry);
    qv::ErrorGuard guard("frmResWiz, RestauraRegs");
    int attempts = 0;
    QStringList ran;
    // The steps before and after the retried one run once each.
    guard.run([&] { ran << "a"; });
    const auto outcome = guard.run([&] {
        ++attempts;
        if (attempts < 3) {
            throw qv::StepError(52, "drive lost");
        }
        ran << "b";
    });
    guard.run([&] { ran << "c"; });
    EXPECT_EQ(outcome, qv::ErrorGuard::Outcome::Done);
    EXPECT_EQ(attempts, 3);
    EXPECT_EQ(ran, QStringList({"a", "b", "c"}));
    // One report per failed attempt.
    EXPECT_EQ(logText().count("LOCAL: frmResWiz, RestauraRegs"), 2);
}

TEST_F(ErrorReporterTest, IgnoreGoesOnWithTheNextStep) {
    qvtest::ScriptedMessages script;
    script.expect("ERRO: 7", MsgAnswer::Ignore);
    qv::ErrorGuard guard("frmOnLine, Le_Oco");
    QStringList ran;
    // A step can also fail by returning an ErrorInfo instead of throwing. Ignore reports it,
    // returns Ignored and does not rerun it.
    const auto failed = guard.run([&]() -> std::optional<qv::ErrorInfo> {
        ran << "a";
        qv::ErrorInfo e;
        e.number = 7;
        e.description = "out of memory";
        return e;
    });
    guard.run([&] { ran << "b"; });
    EXPECT_EQ(failed, qv::ErrorGuard::Outcome::Ignored);
    EXPECT_EQ(ran, QStringList({"a", "b"}));
    EXPECT_FALSE(guard.aborted());
}

TEST_F(ErrorReporterTest, AbortSkipsEveryLaterStep) {
    qvtest::ScriptedMessages script;
    script.expect("std failure", MsgAnswer::Abort);
    qv::ErrorGuard guard("frmColeta, Coleta_ModBus");
    QStringList ran;
    // The what() text of a std::exception is shown in the message. After Abort the guard stays
    // aborted, and each later run returns Aborted without calling its step.
    const auto failed = guard.run([&] {
        ran << "a";
        throw std::runtime_error("std failure");
    });
    const auto next = guard.run([&] { ran << "b"; });
    EXPECT_EQ(failed, qv::ErrorGuard::Outcome::Aborted);
    EXPECT_EQ(next, qv::ErrorGuard::Outcome::Aborted);
    EXPECT_EQ(ran, QStringList({"a"}));
    EXPECT_TRUE(guard.aborted());
}

TEST_F(ErrorReporterTest, StepErrorCarriesTheLineWhereItWasRaised) {
    // StepError records the line it is constructed on, which is the line after the one that reads
    // __LINE__.
    const int line = __LINE__ + 1;
    const qv::StepError e(3, "x");
    EXPECT_EQ(e.info().line, line);
}
