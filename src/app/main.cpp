#include "shell/ui/GuiMessages.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("QVPROG"));
    qv::GuiMessages gui;
    qv::setMessages(&gui);
    QMainWindow w;
    w.setWindowTitle(QStringLiteral("QVPROG"));
    w.show();
    return app.exec();
}
