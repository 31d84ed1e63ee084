/*
 * Checks the two message back ends. ConsoleMessages answers each question with the answer it was
 * built with when the buttons offer it, otherwise with one they do offer, and answers text
 * questions with an empty string. ScriptedMessages, once created, serves qv::messages(): it hands
 * out queued answers in order, where each queued text is a part of the shown one, and records the
 * titles and proposals it saw.
 */
#include "core/Texts.h"
#include "support/ScriptedMessages.h"

#include <gtest/gtest.h>

using qv::MsgAnswer;

// Each case pairs a wanted answer with a set of buttons. Where the buttons lack that answer, the
// result falls to one they show: Cancel on Yes/No gives No, and Yes on Retry/Cancel gives Cancel.
TEST(ConsoleMessages, QuestionsGetOnlyAnswersTheButtonsOffer) {
    struct Case {
        qv::MsgButtons buttons;
        MsgAnswer wanted;
        MsgAnswer expected;
    };
    const Case cases[] = {
        {qv::MsgButtons::Ok, MsgAnswer::No, MsgAnswer::Ok},
        {qv::MsgButtons::YesNo, MsgAnswer::Yes, MsgAnswer::Yes},
        {qv::MsgButtons::YesNo, MsgAnswer::Cancel, MsgAnswer::No},
        {qv::MsgButtons::OkCancel, MsgAnswer::Yes, MsgAnswer::Ok},
        {qv::MsgButtons::OkCancel, MsgAnswer::No, MsgAnswer::Cancel},
        {qv::MsgButtons::YesNoCancel, MsgAnswer::Abort, MsgAnswer::Cancel},
        {qv::MsgButtons::AbortRetryIgnore, MsgAnswer::Ignore, MsgAnswer::Ignore},
        {qv::MsgButtons::AbortRetryIgnore, MsgAnswer::No, MsgAnswer::Abort},
        {qv::MsgButtons::RetryCancel, MsgAnswer::Yes, MsgAnswer::Cancel},
    };
    for (const Case& c : cases) {
        qv::ConsoleMessages m(c.wanted);
        EXPECT_EQ(m.show("q", c.buttons, qv::MsgIcon::Question, "t"), c.expected);
    }
}

TEST(ScriptedMessages, ReturnsQueuedAnswersInOrder) {
    qvtest::ScriptedMessages script;
    script.expect("first", MsgAnswer::Yes).expect("second", MsgAnswer::No);
    EXPECT_EQ(qv::messages().show("the first one", qv::MsgButtons::YesNo, qv::MsgIcon::Question,
                                  ""),
              MsgAnswer::Yes);
    EXPECT_EQ(qv::messages().show("the second one", qv::MsgButtons::YesNo,
                                  qv::MsgIcon::Question, ""),
              MsgAnswer::No);
    EXPECT_TRUE(script.allShown());
}

TEST(ScriptedMessages, TextQuestionsTakeTheirTurnAmongMessages) {
    qvtest::ScriptedMessages script;
    // Text questions and plain messages share one queue, so the warning must come between the two
    // inputs. The last input is scripted to give back an empty text.
    script.expectInput("name", "Ana").expect("too long").expectInput("name", "");
    EXPECT_EQ(qv::messages().input("Type the name:", "New", "proposed"), QStringLiteral("Ana"));
    qv::messages().warning("Name too long");
    EXPECT_EQ(qv::messages().input("Type the name:", "New", QString()), QString());
    EXPECT_TRUE(script.allShown());
    // The warning is recorded under text 330 as its title. Proposals are recorded only for the two
    // inputs, the second one as a null string.
    EXPECT_EQ(script.titles(), (QStringList{"New", qv::Texto(330), "New"}));
    EXPECT_EQ(script.proposals(), (QStringList{"proposed", QString()}));
}

TEST(ConsoleMessages, TextQuestionsGetNothingTyped) {
    qv::ConsoleMessages m(MsgAnswer::Yes);
    // Even with Yes as the set answer nothing can be typed at a console, so the proposal is not
    // returned either.
    EXPECT_EQ(m.input("Type the name:", "New", "proposed"), QString());
}
