/*
 * Runs config get/set and password set/clear. A SECTION/KEY name is split at its first slash. The
 * company section reads or writes the company record's fields in the program state and saves them
 * with GravaEmpresa; any other section goes through readSetting and writeSetting after
 * invalidValue checks the value. The access password key is refused by config and handled only by
 * the password command, which reads the new password without echo, confirms it on a terminal, and
 * stores its hash.
 */
#include "cli/ConfigCommands.h"

#include "core/AccessPassword.h"
#include "core/ProgramState.h"
#include "core/SettingKeys.h"
#include "core/Settings.h"
#include "shell/CompanyRecord.h"
#include "shell/Startup.h"

#include <QHash>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <string>

#include <termios.h>
#include <unistd.h>

namespace qv {

namespace {

namespace k = setting;

const QString kCompanySection = QStringLiteral("cnf~emp");

int usageError(const QString& text) {
    QTextStream(stderr) << text << "\n"
                        << "usage: qvprog-cli [--data DIR] config get SECTION/KEY\n"
                           "       qvprog-cli [--data DIR] config set SECTION/KEY VALUE\n"
                           "       qvprog-cli password set|clear  (the new password is read "
                           "from standard input)\n";
    return 2;
}

// Exit 1 means a request that was understood but not carried out; 2 means a usage error.
int refused(const QString& text) {
    QTextStream(stderr) << text << "\n";
    return 1;
}

// The company record's fields in the program state, by field name.
QString* companyField(ProgramState& s, const QString& name) {
    const QHash<QString, QString*> fields = {
        {QStringLiteral("Empresa"), &s.Empresa},
        {QStringLiteral("CNPJ"), &s.CNPJ},
        {QStringLiteral("Insc_Est"), &s.Insc_Est},
        {QStringLiteral("endereco"), &s.endereco},
        {QStringLiteral("CEP"), &s.CEP},
        {QStringLiteral("Cidade"), &s.Cidade},
        {QStringLiteral("UF"), &s.UF},
        {QStringLiteral("Fone"), &s.Fone},
    };
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0) {
            return it.value();
        }
    }
    return nullptr;
}

// The values the configuration window itself allows, for the keys it edits.
QString invalidValue(const QString& section, const QString& key, const QString& value) {
    const auto integerIn = [&](int low, int high) {
        bool ok = false;
        // Surrounding spaces are ignored, so " 5" is a valid Serial.
        const int n = value.trimmed().toInt(&ok);
        return ok && n >= low && n <= high;
    };
    if (section == k::Comunicacao) {
        if (key == k::Serial && !integerIn(1, 9)) {
            return QStringLiteral("Serial is a port number from 1 to 9");
        }
        if (key == k::Delay485 && !integerIn(0, 9999)) {
            return QStringLiteral("Delay485 is a pause in ms from 0 to 9999");
        }
        if ((key == k::Fluxo || key == k::Colauto || key == k::gprs) && value != u"0" &&
            value != u"1") {
            return QStringLiteral("%1 is 0 or 1").arg(key);
        }
    }
    if (section == QLatin1String("Database") && key == QLatin1String("Server") &&
        (value.contains(QLatin1String("password"), Qt::CaseInsensitive) ||
         (value.contains(u'@') &&
          value.section(u'@', 0, 0).section(QStringLiteral("//"), 1).contains(u':')))) {
        return QStringLiteral("Database/Server takes no password: libpq reads it from PGPASSWORD "
                              "or ~/.pgpass");
    }
    if (section == k::Selecao && key == k::Linggem && value != u"0" && value != u"30000") {
        return QStringLiteral("Linggem is 0 (Portuguese) or 30000 (Spanish)");
    }
    return {};
}

// One line of standard input; with a terminal, without echo.
bool readSecretLine(const char* prompt, QString* out) {
    const bool tty = isatty(STDIN_FILENO) != 0;
    termios saved{};
    if (tty) {
        std::fputs(prompt, stderr);
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    const bool got = static_cast<bool>(std::getline(std::cin, line));
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fputs("\n", stderr);
    }
    if (!got) {
        return false;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    *out = QString::fromStdString(line);
    return true;
}

} // namespace

int runConfigCommand(const QStringList& args) {
    if (args.size() < 2 || (args.at(0) != u"get" && args.at(0) != u"set")) {
        return usageError(QStringLiteral("config: get or set SECTION/KEY"));
    }
    const bool set = args.at(0) == u"set";
    // get takes exactly two arguments and set takes three.
    if ((set && args.size() != 3) || (!set && args.size() != 2)) {
        return usageError(set ? QStringLiteral("config set: SECTION/KEY VALUE")
                              : QStringLiteral("config get: SECTION/KEY"));
    }
    const QString& name = args.at(1);
    // The first slash splits the name, so "a/b/c" gives section "a" and key "b/c". "/b", "a/" and
    // "ab" are usage errors.
    const qsizetype slash = name.indexOf(u'/');
    if (slash <= 0 || slash == name.size() - 1) {
        return usageError(QStringLiteral("config: '%1' is not SECTION/KEY").arg(name));
    }
    const QString section = name.left(slash);
    const QString key = name.mid(slash + 1);

    if (section == kCompanySection) {
        StartupState& st = startupState();
        // The company record is saved in the main database, so it needs a started data folder.
        if (!st.mainDb) {
            return refused(QStringLiteral("config: the company record needs --data DIR"));
        }
        QString* field = companyField(state(), key);
        if (field == nullptr) {
            return refused(QStringLiteral("config: the company record has no field '%1'").arg(key));
        }
        if (!set) {
            std::printf("%s\n", qUtf8Printable(*field));
            return 0;
        }
        // The old value is put back when saving fails, so the state keeps matching what is stored.
        const QString old = *field;
        *field = args.at(2);
        if (!GravaEmpresa(*st.mainDb, state())) {
            *field = old;
            return refused(QStringLiteral("config: the company record could not be written"));
        }
        return 0;
    }
    if (section == k::User && key == k::PSW) {
        return refused(
            QStringLiteral("config: the access password is set with 'password set' or cleared "
                           "with 'password clear'"));
    }
    if (!set) {
        // Prints the setting as read, an empty line included, for any section and key except the
        // access password.
        std::printf("%s\n", qUtf8Printable(readSetting(section, key)));
        return 0;
    }
    const QString value = args.at(2);
    const QString invalid = invalidValue(section, key, value);
    if (!invalid.isEmpty()) {
        return refused(QStringLiteral("config: ") + invalid);
    }
    writeSetting(section, key, value);
    return 0;
}

// clear stores an empty value. set trims the password only after the confirmation, so surrounding
// spaces do not count toward the length limit, and stores hashAccessPassword's result.
int runPasswordCommand(const QStringList& args) {
    if (args.size() != 1 || (args.at(0) != u"set" && args.at(0) != u"clear")) {
        return usageError(QStringLiteral("password: set or clear"));
    }
    if (args.at(0) == u"clear") {
        writeSetting(k::User, k::PSW, QString());
        return 0;
    }
    QString password;
    if (!readSecretLine("Nova senha: ", &password)) {
        return refused(QStringLiteral("password: no password on standard input"));
    }
    // Confirmation is asked only on a terminal; piped input is taken as given.
    if (isatty(STDIN_FILENO) != 0) {
        QString again;
        if (!readSecretLine("Confirmação: ", &again) || again != password) {
            return refused(QStringLiteral("password: the confirmation differs; nothing changed"));
        }
    }
    password = password.trimmed();
    if (password.isEmpty()) {
        return refused(QStringLiteral("password: empty; use 'password clear' to remove it"));
    }
    if (password.size() > kAccessPasswordLength) {
        return refused(
            QStringLiteral("password: at most %1 characters").arg(kAccessPasswordLength));
    }
    writeSetting(k::User, k::PSW, hashAccessPassword(password));
    return 0;
}

} // namespace qv
