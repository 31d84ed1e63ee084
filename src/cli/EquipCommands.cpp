/*
 * Implements `equip list|add|delete|import`, which manages the instrument registry stored in the
 * main database. Arguments are first split into valued options, flags and positional words. The
 * data folder is then resolved and the main database opened. The current registry rows name the
 * instrument databases, and the InstrumentDatabases built from them is passed to the store's add
 * and delete calls, so files and rows change together. Import reads a CSV file into registry rows
 * first and hands all of them to the store in a single call. Usage errors return 2 and refusals
 * return 1, both printed on standard error.
 */
#include "cli/EquipCommands.h"

#include "core/Messages.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "core/Texts.h"
#include "database/engine/Database.h"
#include "database/engine/Engine.h"
#include "database/engine/EngineError.h"
#include "registry/EquipStore.h"
#include "registry/InstrumentDatabases.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>

namespace qv {

namespace {

using registry::EquipDados;
using registry::EquipStore;
using registry::InstrumentDatabases;

// Prints the reason and the full usage text on standard error, and returns exit status 2.
int usageError(const QString& text) {
    QTextStream(stderr) << text << "\n"
                        << "usage: qvprog-cli equip list | add --ref R --serie S --protocol S|M "
                           "--medium S|T|G|M --address N --speed CODE [--ip IP] [--port P] "
                           "[--location TEXT] | delete --ref R --serie S --yes | import FILE\n"
                           "       (--data DIR names the data folder)\n";
    return 2;
}

// Prints the reason on standard error and returns 1, the status for a request that was understood
// but not carried out.
int refused(const QString& text) {
    QTextStream(stderr) << text << "\n";
    return 1;
}

// Options "--name value" and flags "--name"; positional arguments kept apart.
struct Options {
    // Option values by name without the leading dashes; when an option repeats, the last value is
    // kept.
    QHash<QString, QString> values;
    QStringList flags;
    QStringList positional;
    // Set when an option that takes a value ends the argument list; parsing stops there.
    QString error;
};

// Only names in withValue consume the next argument. Any other "--name" becomes a flag, so a
// mistyped option is collected as a flag instead of being rejected.
Options parse(const QStringList& args, const QStringList& withValue) {
    Options o;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a.startsWith(QLatin1String("--"))) {
            const QString name = a.mid(2);
            if (withValue.contains(name)) {
                if (i + 1 >= args.size()) {
                    o.error = QStringLiteral("option %1 needs a value").arg(a);
                    return o;
                }
                o.values.insert(name, args.at(++i));
            } else {
                o.flags << name;
            }
        } else {
            o.positional << a;
        }
    }
    return o;
}

// Blank text counts as 0 and succeeds, so an omitted --address gives 0. Otherwise the trimmed text
// must be an integer: " 7 " gives 7, "7a" fails.
bool toInt(const QString& text, int* out) {
    bool ok = false;
    *out = text.trimmed().isEmpty() ? 0 : text.trimmed().toInt(&ok);
    return ok || text.trimmed().isEmpty();
}

// Splits one CSV line: fields separated by "," or ";", double quotes around a
// field allow the separator and "" inside.
QStringList splitCsv(const QString& line, QChar sep) {
    // Example with separator ",": a,"b,c","d""e" gives a, b,c and d"e. A line without separators
    // gives one field.
    QStringList out;
    QString cur;
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted) {
            if (c == u'"' && i + 1 < line.size() && line.at(i + 1) == u'"') {
                cur += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                cur += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == sep) {
            out << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    out << cur;
    return out;
}

// Reads the instruments of an import file into `rows`; "" or the reason.
QString readImport(const QString& path, QList<EquipDados>* rows) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return QStringLiteral("cannot read %1").arg(path);
    }
    QTextStream in(&f);
    const QString header = in.readLine();
    // The separator is whichever of ";" or "," appears more often in the header; a tie chooses
    // ",".
    const QChar sep = header.count(u';') > header.count(u',') ? u';' : u',';
    QStringList names = splitCsv(header, sep);
    for (QString& n : names) {
        n = n.trimmed();
    }
    static const QStringList known = {
        QStringLiteral("Ref"),       QStringLiteral("Serie"), QStringLiteral("Localizacao"),
        QStringLiteral("Protocolo"), QStringLiteral("ender"), QStringLiteral("Meio"),
        QStringLiteral("Taxa"),      QStringLiteral("IP"),    QStringLiteral("Porta")};
    // Header names are matched without regard to case, and one unknown name rejects the whole file
    // before any row is read.
    for (const QString& n : names) {
        bool found = false;
        for (const QString& k : known) {
            found = found || k.compare(n, Qt::CaseInsensitive) == 0;
        }
        if (!found) {
            return QStringLiteral("%1: unknown field %2 (known: %3)")
                .arg(path, n, known.join(QStringLiteral(", ")));
        }
    }
    int lineNo = 1;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        ++lineNo;
        if (line.trimmed().isEmpty()) {
            continue;
        }
        const QStringList cells = splitCsv(line, sep);
        // Every row must have as many fields as the header.
        if (cells.size() != names.size()) {
            return QStringLiteral("%1 line %2: %3 fields, the header has %4")
                .arg(path)
                .arg(lineNo)
                .arg(cells.size())
                .arg(names.size());
        }
        EquipDados d;
        // A file without a Porta column leaves the port at 502.
        d.Porta = 502;
        for (int i = 0; i < names.size(); ++i) {
            const QString n = names.at(i).toLower();
            const QString v = cells.at(i).trimmed();
            bool ok = true;
            if (n == QLatin1String("ref")) {
                d.Ref = v.toUpper();
            } else if (n == QLatin1String("serie")) {
                d.Serie = v.toUpper();
            } else if (n == QLatin1String("localizacao")) {
                // The location keeps its cell untrimmed and unchanged in case, unlike reference,
                // serial, protocol and medium, which are upper-cased.
                d.Localizacao = cells.at(i);
            } else if (n == QLatin1String("protocolo")) {
                d.Protocolo = v.toUpper();
            } else if (n == QLatin1String("meio")) {
                d.Meio = v.toUpper();
            } else if (n == QLatin1String("ip")) {
                d.IP = v;
            } else if (n == QLatin1String("ender")) {
                ok = toInt(v, &d.ender);
            } else if (n == QLatin1String("taxa")) {
                ok = toInt(v, &d.Taxa);
            } else if (n == QLatin1String("porta")) {
                ok = toInt(v, &d.Porta);
            }
            // The first non-numeric address, speed or port ends the import with its line. Rows
            // already appended stay in `rows`, but the caller uses them only when no reason is
            // returned.
            if (!ok) {
                return QStringLiteral("%1 line %2: %3 is not a number: %4")
                    .arg(path)
                    .arg(lineNo)
                    .arg(names.at(i), v);
            }
        }
        rows->append(d);
    }
    return {};
}

} // namespace

int runEquipCommand(const QStringList& argsIn) {
    const QStringList withValue = {QStringLiteral("data"),   QStringLiteral("ref"),
                                   QStringLiteral("serie"),  QStringLiteral("protocol"),
                                   QStringLiteral("medium"), QStringLiteral("address"),
                                   QStringLiteral("speed"),  QStringLiteral("ip"),
                                   QStringLiteral("port"),   QStringLiteral("location")};
    const Options o = parse(argsIn, withValue);
    if (!o.error.isEmpty()) {
        return usageError(o.error);
    }
    if (o.positional.isEmpty()) {
        return usageError(QStringLiteral("equip: missing subcommand"));
    }
    const QString sub = o.positional.first();

    // The data folder comes from --data, then from the program state's dataPath, then from the
    // QV_DATA_DIR environment variable.
    QString dataDir = o.values.value(QStringLiteral("data"), state().dataPath);
    if (dataDir.isEmpty()) {
        dataDir = qEnvironmentVariable("QV_DATA_DIR");
    }
    if (dataDir.isEmpty()) {
        return usageError(QStringLiteral("equip: no data folder (use --data DIR)"));
    }
    // The file name is looked up ignoring case, e.g. "tenorix.mdb" matches.
    const QString mainPath = findFileNoCase(dataDir, QStringLiteral("TENORIX.MDB"));
    auto mainDb = db::Engine::open(mainPath, false);
    if (!mainDb) {
        return refused(QStringLiteral("cannot open %1: %2 %3")
                           .arg(mainPath)
                           .arg(db::lastError().number)
                           .arg(db::lastError().description));
    }
    EquipStore store(*mainDb);

    // The instrument-database list of this run: what the registry holds.
    QStringList names;
    bool exist = false;
    bool ok = true;
    const QList<EquipDados> current = store.lista(&ok);
    if (!ok) {
        return refused(QStringLiteral("cannot read Equip: %1").arg(db::lastError().description));
    }
    for (const EquipDados& d : current) {
        names << InstrumentDatabases::NomeBanco(d.Ref, d.Serie);
        exist = true;
    }
    InstrumentDatabases bancos(dataDir, shareFile(QStringLiteral("schema/MOV.DEF")), names, exist);

    QTextStream out(stdout);
    if (sub == QLatin1String("list")) {
        // One tab-separated line per instrument, in the store's order; an empty registry prints
        // nothing and still exits with 0.
        for (const EquipDados& d : current) {
            out << d.Ref << '\t' << d.Serie << '\t' << d.Protocolo << '\t' << d.ender << '\t'
                << d.Meio << '\t' << d.Taxa << '\t' << d.IP << '\t' << d.Porta << '\t'
                << d.Localizacao << '\n';
        }
        return 0;
    }
    if (sub == QLatin1String("add")) {
        for (const char* required : {"ref", "serie", "protocol", "medium"}) {
            if (!o.values.contains(QLatin1String(required))) {
                return usageError(QStringLiteral("equip add: --%1 is required").arg(required));
            }
        }
        EquipDados d;
        d.Ref = o.values.value(QStringLiteral("ref")).toUpper();
        d.Serie = o.values.value(QStringLiteral("serie")).toUpper();
        d.Protocolo = o.values.value(QStringLiteral("protocol")).toUpper();
        d.Meio = o.values.value(QStringLiteral("medium")).toUpper();
        d.IP = o.values.value(QStringLiteral("ip"));
        d.Localizacao = o.values.value(QStringLiteral("location"));
        // Address and speed default to 0 through toInt when they are absent, and the port defaults
        // to 502.
        if (!toInt(o.values.value(QStringLiteral("address")), &d.ender) ||
            !toInt(o.values.value(QStringLiteral("speed")), &d.Taxa) ||
            !toInt(o.values.value(QStringLiteral("port"), QStringLiteral("502")), &d.Porta)) {
            return usageError(
                QStringLiteral("equip add: --address, --speed and --port take numbers"));
        }
        // An empty message means success; any other text is the store's reason for refusing and is
        // printed as is.
        const QString msg = store.adiciona({d}, bancos);
        if (!msg.isEmpty()) {
            return refused(msg);
        }
        out << "added: " << d.Ref << ' ' << d.Serie << '\n';
        out << "database: " << bancos.caminho(d.Ref, d.Serie) << '\n';
        return 0;
    }
    if (sub == QLatin1String("delete")) {
        if (!o.values.contains(QStringLiteral("ref")) ||
            !o.values.contains(QStringLiteral("serie"))) {
            return usageError(QStringLiteral("equip delete: --ref and --serie are required"));
        }
        // The window's confirmation; only --yes answers it.
        if (!o.flags.contains(QStringLiteral("yes"))) {
            return refused(Texto(6880) + QStringLiteral(" (--yes)"));
        }
        const QString ref = o.values.value(QStringLiteral("ref")).toUpper();
        const QString serie = o.values.value(QStringLiteral("serie")).toUpper();
        const QString msg = store.apaga(ref, serie, bancos);
        if (!msg.isEmpty()) {
            return refused(msg);
        }
        out << "deleted: " << ref << ' ' << serie << '\n';
        return 0;
    }
    if (sub == QLatin1String("import")) {
        // The subcommand word itself is positional, so exactly one more positional argument, the
        // file, is expected.
        if (o.positional.size() != 2) {
            return usageError(QStringLiteral("equip import: one FILE expected"));
        }
        QList<EquipDados> rows;
        const QString reason = readImport(o.positional.at(1), &rows);
        if (!reason.isEmpty()) {
            return refused(reason);
        }
        // All imported rows are handed to the store in one call, and the reported count is the
        // number of rows read from the file.
        const QString msg = store.adiciona(rows, bancos);
        if (!msg.isEmpty()) {
            return refused(msg);
        }
        out << "imported: " << rows.size() << '\n';
        return 0;
    }
    return usageError(QStringLiteral("equip: unknown subcommand %1").arg(sub));
}

} // namespace qv
