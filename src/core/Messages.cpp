/*
 * Holds the process-wide Messages instance and the console implementation. messages() returns
 * whatever setMessages last installed, or a ConsoleMessages wanting No when nothing is installed.
 * The base-class shorthands all go through the virtual show, with the title of text 330.
 */
#include "core/Messages.h"

#include "core/Texts.h"

#include <cstdio>

namespace qv {

namespace {
// Its wanted answer No is narrowed per button set by safeAnswer, so an Abort/Retry/Ignore question
// gets Abort and an OK/Cancel one gets Cancel.
ConsoleMessages g_default{MsgAnswer::No};
// Not owned; setMessages(nullptr) clears it, and messages() then falls back to g_default.
Messages* g_current = nullptr;

// Returns the wanted answer when the button set offers it, otherwise the set's refusing button
// (Cancel, No or Abort); an OK-only set always gives Ok. Example: wanted Yes with OkCancel gives
// Ok.
MsgAnswer safeAnswer(MsgButtons buttons, MsgAnswer wanted) {
    switch (buttons) {
    case MsgButtons::Ok:
        return MsgAnswer::Ok;
    case MsgButtons::OkCancel:
        return wanted == MsgAnswer::Yes || wanted == MsgAnswer::Ok ? MsgAnswer::Ok
                                                                   : MsgAnswer::Cancel;
    case MsgButtons::YesNo:
        return wanted == MsgAnswer::Yes ? MsgAnswer::Yes : MsgAnswer::No;
    case MsgButtons::YesNoCancel:
        return wanted == MsgAnswer::Yes ? MsgAnswer::Yes
               : wanted == MsgAnswer::No ? MsgAnswer::No
                                         : MsgAnswer::Cancel;
    case MsgButtons::AbortRetryIgnore:
        return wanted == MsgAnswer::Retry || wanted == MsgAnswer::Ignore ? wanted
                                                                          : MsgAnswer::Abort;
    case MsgButtons::RetryCancel:
        return wanted == MsgAnswer::Retry ? MsgAnswer::Retry : MsgAnswer::Cancel;
    }
    // Reached only for a value outside the enumerators.
    return MsgAnswer::Cancel;
}
} // namespace

Messages& messages() {
    return g_current ? *g_current : g_default;
}

void setMessages(Messages* m) {
    g_current = m;
}

// The base input asks nobody and returns "", the same as a cancelled box.
QString Messages::input(const QString&, const QString&, const QString&) {
    return {};
}

MsgAnswer Messages::info(const QString& text) {
    return show(text, MsgButtons::Ok, MsgIcon::Information, Texto(330));
}

MsgAnswer Messages::warning(const QString& text) {
    return show(text, MsgButtons::Ok, MsgIcon::Warning, Texto(330));
}

MsgAnswer Messages::critical(const QString& text) {
    return show(text, MsgButtons::Ok, MsgIcon::Critical, Texto(330));
}

bool Messages::askYesNo(const QString& text) {
    return show(text, MsgButtons::YesNo, MsgIcon::Question, Texto(330)) == MsgAnswer::Yes;
}

MsgAnswer ConsoleMessages::show(const QString& text, MsgButtons buttons, MsgIcon icon,
                                const QString& title) {
    const MsgAnswer a = safeAnswer(buttons, m_answer);
    const char* kind = icon == MsgIcon::Critical  ? "error"
                       : icon == MsgIcon::Warning ? "warning"
                       : icon == MsgIcon::Question ? "question"
                                                   : "info";
    // Prints one stderr line, "kind: title: text", dropping the title and its separator when the
    // title is empty.
    std::fprintf(stderr, "%s: %s%s%s\n", kind, qUtf8Printable(title),
                 title.isEmpty() ? "" : ": ", qUtf8Printable(text));
    return a;
}

QString ConsoleMessages::input(const QString& prompt, const QString& title, const QString&) {
    std::fprintf(stderr, "input: %s%s%s (nothing typed)\n", qUtf8Printable(title),
                 title.isEmpty() ? "" : ": ", qUtf8Printable(prompt));
    return {};
}

} // namespace qv
