#pragma once

#include <QString>

namespace qv {

enum class MsgIcon { Information, Warning, Critical, Question };
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel, AbortRetryIgnore, RetryCancel };
enum class MsgAnswer { Ok, Cancel, Yes, No, Abort, Retry, Ignore };

// Every message box and question of the program goes through this interface, so
// core code never depends on widgets: the desktop shows a QMessageBox, tests
// script the answers and the command-line tool answers from its flags.
class Messages {
public:
    virtual ~Messages() = default;
    virtual MsgAnswer show(const QString& text, MsgButtons buttons, MsgIcon icon,
                           const QString& title) = 0;
    // A one-line text question (an input box) proposing `proposal`. Cancel and
    // an empty answer both give "": with no user to ask, nothing is typed.
    virtual QString input(const QString& prompt, const QString& title, const QString& proposal);

    // Shorthands with the usual title "Atenção" (text 330).
    MsgAnswer info(const QString& text);
    MsgAnswer warning(const QString& text);
    MsgAnswer critical(const QString& text);
    bool askYesNo(const QString& text);
};

// The instance the program uses; never null (a default one writes to stderr and
// answers with the button that changes nothing: No, Cancel or Ignore).
Messages& messages();
// Installs `m` (not owned); nullptr restores the default.
void setMessages(Messages* m);

// Answers nothing interactively: prints the message on stderr and gives the
// given fixed answer to questions. Used by headless tools.
class ConsoleMessages : public Messages {
public:
    explicit ConsoleMessages(MsgAnswer questionAnswer = MsgAnswer::No)
        : m_answer(questionAnswer) {}
    MsgAnswer show(const QString& text, MsgButtons buttons, MsgIcon icon,
                   const QString& title) override;
    QString input(const QString& prompt, const QString& title, const QString& proposal) override;
    void setQuestionAnswer(MsgAnswer a) { m_answer = a; }

private:
    MsgAnswer m_answer;
};

} // namespace qv
