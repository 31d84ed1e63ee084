/*
 * Gives the error reporter a writer that puts each report's text on the system clipboard, when one
 * exists.
 */
#include "shell/ui/ErrorReportClipboard.h"

#include "core/ErrorReporter.h"

#include <QClipboard>
#include <QGuiApplication>

namespace qv {

void installErrorReportClipboard() {
    setClipboardWriter([](const QString& text) {
        if (QClipboard* c = QGuiApplication::clipboard()) {
            c->setText(text);
        }
    });
}

} // namespace qv
