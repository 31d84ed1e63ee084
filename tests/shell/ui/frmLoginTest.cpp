/*
 * Checks the password window's modes through its public flags and named widgets. Before each test,
 * a known password is hashed into both the global state and the settings store. Normal mode
 * compares entries with that hash, and change mode asks for a new password twice. pQualquer
 * confirms on its own at the fourth character, and bTempo reports refusals in its label and closes
 * itself after its limit. Tests type with real key events, press OK or Cancel, then read Ok,
 * pSenha, the label and visibility; ScriptedMessages lists the message boxes each test expects.
 */
#include "support/SettingsFixture.h"

#include "core/AccessPassword.h"
#include "core/ProgramState.h"
#include "core/SettingKeys.h"
#include "core/Settings.h"
#include "core/Texts.h"
#include "shell/ui/frmLogin.h"
#include "support/ScriptedMessages.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace k = qv::setting;

namespace {

class frmLoginTest : public qvtest::SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        qv::state() = qv::ProgramState{};
        // The hash is kept in both places so the checks can tell whether the window wrote anything
        // to the store.
        qv::state().PSW = qv::hashAccessPassword(QStringLiteral("Chave9"));
        qv::writeSetting(k::User, k::PSW, qv::state().PSW);
    }
    void TearDown() override {
        qv::state() = qv::ProgramState{};
        SettingsFixture::TearDown();
    }

    // Types `text` as the user would and presses OK.
    static void enter(qv::frmLogin& w, const QString& text) {
        auto* input = w.findChild<QLineEdit*>(QStringLiteral("txtPassword"));
        // Clearing first lets enter() be called again on the same window after a refusal.
        input->clear();
        QTest::keyClicks(input, text);
        w.findChild<QPushButton*>(QStringLiteral("cmdOK"))->click();
    }
    static QString label(const qv::frmLogin& w) {
        return w.findChild<QLabel*>(QStringLiteral("lbSenha"))->text();
    }
};

TEST_F(frmLoginTest, NormalModeAcceptsTheStoredPasswordInAnyCase) {
    qvtest::ScriptedMessages script;
    qv::frmLogin w;
    w.show();
    EXPECT_EQ(label(w), qv::Texto(4040));
    EXPECT_EQ(w.findChild<QLineEdit*>(QStringLiteral("txtPassword"))->echoMode(),
              QLineEdit::Password);
    // A lower-case entry of the password is accepted, and pSenha holds it upper-cased.
    enter(w, QStringLiteral("chave9"));
    EXPECT_TRUE(w.Ok);
    EXPECT_EQ(w.pSenha, QStringLiteral("CHAVE9"));
    EXPECT_FALSE(w.isVisible());
    // Confirming leaves the stored password where it was.
    EXPECT_EQ(qv::readSetting(k::User, k::PSW), qv::state().PSW);
    EXPECT_TRUE(qv::checkAccessPassword(qv::readSetting(k::User, k::PSW), "CHAVE9"));
}

TEST_F(frmLoginTest, ThreeWrongPasswordsEndWithUserNotAuthorised) {
    qvtest::ScriptedMessages script;
    // Two refusals come first, then the closing message; that third box carries Texto(4030) as its
    // title.
    script.expect(qv::Texto(4060)).expect(qv::Texto(4060)).expect(qv::Texto(4065));
    qv::frmLogin w;
    w.show();
    enter(w, QStringLiteral("errada"));
    EXPECT_TRUE(w.isVisible());
    enter(w, QStringLiteral("chave"));
    EXPECT_TRUE(w.isVisible());
    enter(w, QStringLiteral("chave99"));
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.Ok);
    EXPECT_TRUE(script.allShown());
    EXPECT_EQ(script.titles().value(2), qv::Texto(4030));
}

TEST_F(frmLoginTest, TheThirdAttemptMayStillBeRight) {
    qvtest::ScriptedMessages script;
    // Only two refusals are expected, so a right third entry ends without the closing message.
    script.expect(qv::Texto(4060)).expect(qv::Texto(4060));
    qv::frmLogin w;
    w.show();
    enter(w, QStringLiteral("a"));
    enter(w, QStringLiteral("b"));
    enter(w, QStringLiteral("CHAVE9"));
    EXPECT_TRUE(w.Ok);
}

TEST_F(frmLoginTest, ChangeModeAsksForTheNewPasswordTwice) {
    struct Case {
        const char* first;
        const char* second;
        bool ok;
    };
    const Case cases[] = {{"nova1", "NOVA1", true}, {"nova1", "nova2", false}};
    for (const Case& c : cases) {
        qvtest::ScriptedMessages script;
        if (!c.ok) {
            script.expect(qv::Texto(4060));
        }
        qv::frmLogin w;
        w.pAlterar = true;
        w.show();
        // The label moves from the first prompt to the confirmation prompt, and the field is
        // emptied in between.
        EXPECT_EQ(label(w), qv::Texto(4045));
        enter(w, QString::fromLatin1(c.first));
        ASSERT_TRUE(w.isVisible());
        EXPECT_EQ(label(w), qv::Texto(4050));
        EXPECT_TRUE(w.findChild<QLineEdit*>(QStringLiteral("txtPassword"))->text().isEmpty());
        enter(w, QString::fromLatin1(c.second));
        EXPECT_FALSE(w.isVisible()) << c.second;
        EXPECT_EQ(w.Ok, c.ok) << c.second;
        // A match keeps the entry upper-cased, whatever case the two entries used; a mismatch
        // leaves pSenha empty.
        EXPECT_EQ(w.pSenha, c.ok ? QStringLiteral("NOVA1") : QString());
        EXPECT_TRUE(script.allShown());
        EXPECT_TRUE(qv::checkAccessPassword(qv::readSetting(k::User, k::PSW), "chave9"))
            << "the change window stores nothing itself";
    }
}

TEST_F(frmLoginTest, AnyPasswordModeConfirmsByItselfAtTheFourthCharacter) {
    qvtest::ScriptedMessages script;
    qv::frmLogin w;
    w.pQualquer = true;
    w.show();
    // Three characters leave the window open. The fourth key confirms with no OK press.
    QTest::keyClicks(w.findChild<QLineEdit*>(QStringLiteral("txtPassword")), QStringLiteral("abc"));
    EXPECT_TRUE(w.isVisible());
    QTest::keyClicks(w.findChild<QLineEdit*>(QStringLiteral("txtPassword")), QStringLiteral("d"));
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(w.Ok);
    EXPECT_EQ(w.pSenha, QStringLiteral("ABCD"));
}

TEST_F(frmLoginTest, TimedModeShowsRefusalsInItsLabelAndCancelsItself) {
    qvtest::ScriptedMessages script; // no message box in timed mode
    qv::frmLogin w;
    w.bTempo = true;
    // Timed mode with a limit of 300. The wait below gives the window up to 5000 ms to close
    // itself.
    w.setTimeLimit(300);
    w.show();
    enter(w, QStringLiteral("errada"));
    EXPECT_EQ(label(w), qv::Texto(4055));
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&w] { return !w.isVisible(); }, 5000));
    EXPECT_FALSE(w.Ok);
}

TEST_F(frmLoginTest, TheInputTakesAtMostTenCharactersAndCancelRefuses) {
    qvtest::ScriptedMessages script;
    qv::frmLogin w;
    w.show();
    auto* input = w.findChild<QLineEdit*>(QStringLiteral("txtPassword"));
    // Twelve characters are typed and ten are kept.
    QTest::keyClicks(input, QStringLiteral("123456789012"));
    EXPECT_EQ(input->text(), QStringLiteral("1234567890"));
    w.findChild<QPushButton*>(QStringLiteral("cmdCancel"))->click();
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.Ok);
}

TEST_F(frmLoginTest, WithNoPasswordSetTheGuardedActionAsksNothing) {
    qvtest::ScriptedMessages script;
    qv::state().PSW.clear();
    // With no stored password, askAccess with no parent returns true.
    EXPECT_TRUE(qv::frmLogin::askAccess(nullptr));
}

} // namespace
