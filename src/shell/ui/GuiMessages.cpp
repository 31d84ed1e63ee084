/*
 * Shows messages and text questions as Qt dialogs over the active window. It converts the
 * program's own button, icon and answer enums to and from QMessageBox values. installStandardTexts
 * loads Qt's own translation for Spanish or Brazilian Portuguese, installs it on the application
 * and hands the translator back to the caller.
 */
#include "shell/ui/GuiMessages.h"

#include <QApplication>
#include <QInputDialog>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>

namespace qv {

MsgAnswer GuiMessages::show(const QString& text, MsgButtons buttons, MsgIcon icon,
                            const QString& title) {
    // With no active window the box opens without a parent.
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(title);
    box.setText(text);
    switch (icon) {
    case MsgIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case MsgIcon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case MsgIcon::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    case MsgIcon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    }
    QMessageBox::StandardButtons std;
    switch (buttons) {
    case MsgButtons::Ok:
        std = QMessageBox::Ok;
        break;
    case MsgButtons::OkCancel:
        std = QMessageBox::Ok | QMessageBox::Cancel;
        break;
    case MsgButtons::YesNo:
        std = QMessageBox::Yes | QMessageBox::No;
        break;
    case MsgButtons::YesNoCancel:
        std = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        break;
    case MsgButtons::AbortRetryIgnore:
        std = QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
        break;
    case MsgButtons::RetryCancel:
        std = QMessageBox::Retry | QMessageBox::Cancel;
        break;
    }
    box.setStandardButtons(std);
    switch (box.exec()) {
    case QMessageBox::Ok:
        return MsgAnswer::Ok;
    case QMessageBox::Yes:
        return MsgAnswer::Yes;
    case QMessageBox::No:
        return MsgAnswer::No;
    case QMessageBox::Abort:
        return MsgAnswer::Abort;
    case QMessageBox::Retry:
        return MsgAnswer::Retry;
    case QMessageBox::Ignore:
        return MsgAnswer::Ignore;
    // Cancel and any other result map to MsgAnswer::Cancel.
    default:
        return MsgAnswer::Cancel;
    }
}

QString GuiMessages::input(const QString& prompt, const QString& title, const QString& proposal) {
    bool ok = false;
    const QString text = QInputDialog::getText(QApplication::activeWindow(), title, prompt,
                                               QLineEdit::Normal, proposal, &ok);
    // A cancelled dialog returns an empty string, which is the same value as confirmed empty
    // input.
    return ok ? text : QString();
}

std::unique_ptr<QTranslator> installStandardTexts(int languageOffset) {
    auto translator = std::make_unique<QTranslator>();
    // An offset of 30000 picks Spanish; every other offset picks Brazilian Portuguese.
    const QLocale locale(languageOffset == 30000 ? QStringLiteral("es")
                                                 : QStringLiteral("pt_BR"));
    // Looks in Qt's translations folder for the qtbase catalogue of that locale, for example
    // qtbase_pt_BR; when it is not found, nothing is installed.
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        return nullptr;
    }
    // The application does not own the translator, so the caller must keep the returned pointer
    // alive for as long as the texts are wanted.
    QCoreApplication::installTranslator(translator.get());
    return translator;
}

} // namespace qv
