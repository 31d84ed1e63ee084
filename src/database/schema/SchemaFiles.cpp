/*
 * Reads a brace-delimited schema text file and builds its tables, relations and queries into a
 * newly created database inside one transaction. CriaBanco checks the schema file, strips brackets
 * from the selection entries, then creates and opens the database. It hands a DefLineReader over
 * the file to DefParser. DefParser::run dispatches each TABELA, RELACAO and QUERY block to
 * table(), relation() or query(), which collect definitions through parseField and parseIndex and
 * call the Database create methods for selected names. Any false result rolls the transaction back
 * and reports the reader's line number.
 */
#include "database/schema/SchemaFiles.h"

#include "core/Messages.h"
#include "core/Texts.h"
#include "database/engine/Engine.h"
#include "database/engine/EngineError.h"
#include "database/engine/FieldTypes.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstdlib>
#include <optional>

namespace qv::db {

namespace {
// Function-local static, so the handler exists on first use whatever the static initialization
// order; it stays empty until setProgramEndHandler installs one.
std::function<void()>& endHandler() {
    static std::function<void()> h;
    return h;
}

// Uppercased keyword of a line: "campo Id {LONGO}" gives "CAMPO", and a line without a space is
// returned whole, so "}" gives "}".
QString firstWord(const QString& line) {
    const qsizetype sp = line.indexOf(u' ');
    return (sp < 0 ? line : line.left(sp)).toUpper();
}

// The rest of a keyword line after the keyword, without leading blanks.
QString restAfter(const QString& line, const QString& keyword) {
    QString r = line.mid(keyword.size());
    qsizetype i = 0;
    while (i < r.size() && r.at(i).isSpace()) {
        ++i;
    }
    return r.mid(i);
}

QString leftTrimmed(const QString& s) {
    qsizetype i = 0;
    while (i < s.size() && s.at(i).isSpace()) {
        ++i;
    }
    return s.mid(i);
}

// Numeric reading of the start of a text: leading blanks skipped, stops at the
// first character that cannot continue the number.
double leadingNumber(const QString& s) {
    const QString t = leftTrimmed(s);
    qsizetype end = 0;
    bool dot = false;
    if (end < t.size() && (t.at(end) == u'-' || t.at(end) == u'+')) {
        ++end;
    }
    // At most one decimal point is taken: "12.5.3" stops at the second dot and reads 12.5; a sign
    // is accepted only as the first character.
    while (end < t.size() && (t.at(end).isDigit() || (t.at(end) == u'.' && !dot))) {
        dot = dot || t.at(end) == u'.';
        ++end;
    }
    // An empty or sign-only prefix, as in "abc", converts to 0.
    return t.left(end).toDouble();
}

// One accepted type word with its engine type, byte size, attribute flags and default value text;
// for TEXTO the size is replaced by the number on the line.
struct TypeWord {
    const char* word;
    int type;
    int size;
    int attributes;
    const char* defaultValue;
};

// parseField compares its uppercased type word exactly against every entry and keeps the last
// match.
const TypeWord kTypes[] = {
    {"LONGO", dbLong, 4, dbUpdatableField, "0"},
    {"LOGICO", dbBoolean, 1, dbUpdatableField, "False"},
    {"BYTE", dbByte, 1, dbUpdatableField, "0"},
    {"INTEIRO", dbInteger, 2, dbUpdatableField, "0"},
    {"CONTADOR", dbLong, 4, dbAutoIncrField | dbUpdatableField, "0"},
    {"DINHEIRO", dbCurrency, 8, dbUpdatableField, "0"},
    {"SIMPLES", dbSingle, 4, dbUpdatableField, "0"},
    {"DUPLA", dbDouble, 8, dbUpdatableField, "0"},
    {"DATA", dbDate, 8, dbUpdatableField, ""},
    {"TEXTO", dbText, 0, dbUpdatableField, "\"\""},
    {"IMAGEM", dbLongBinary, 0, dbUpdatableField | dbVariableField, ""},
    {"MEMO", dbMemo, 0, dbUpdatableField, "\"\""},
};

struct RelationTerm {
    const char* term;
    int value;
};

// Attribute terms of an ATRIBUTO line, matched after splitting on '+', so the blank inside a
// two-word term stays part of the term.
const RelationTerm kRelationTerms[] = {
    {"UNICO", dbRelationUnique},
    {"SEM INTEGRIDADE", dbRelationDontEnforce},
    {"INHERITED", dbRelationInherited},
    {"ATUALIZA CASCATA", dbRelationUpdateCascade},
    {"EXCLUI CASCATA", dbRelationDeleteCascade},
    {"ESQUERDA", dbRelationLeft},
    {"DIREITA", dbRelationRight},
};

// Reads a schema file block by block; every failure stops at the current line.
class DefParser {
public:
    // Keeps references to the reader and the database, so both must outlive the parser.
    DefParser(DefLineReader& reader, Database& db, const QStringList& selection)
        : m_r(reader), m_db(db), m_selection(selection) {}

    bool run();

private:
    bool selected(const QString& name) const {
        return m_selection.isEmpty() || m_selection.contains(name);
    }
    // False once the reader has hit end of file; *line then holds the last significant line again,
    // not a new one.
    bool next(QString* line) {
        *line = m_r.LeLinhaDef();
        return !m_r.atEnd();
    }
    // Every block must open with a line that is exactly "{" after trimming.
    bool openBrace() {
        QString line;
        return next(&line) && line == QLatin1String("{");
    }
    bool table(const QString& name);
    bool relation(const QString& name);
    bool query(const QString& name);

    DefLineReader& m_r;
    Database& m_db;
    QStringList m_selection;
};

// Reads "CAMPO name {TYPE [size] ...} [- text]": "CAMPO Nome {TEXTO 30} - abc" gives name Nome,
// type dbText, size 30 and validation text "abc". A '{' missing or placed inside the keyword makes
// brace < 5 and fails.
std::optional<FieldDef> parseField(const QString& line) {
    const QString kw = QStringLiteral("CAMPO");
    const qsizetype brace = line.indexOf(u'{');
    if (brace < kw.size()) {
        return std::nullopt;
    }
    FieldDef f;
    f.name = line.mid(kw.size(), brace - kw.size()).trimmed();
    const QString after = line.mid(brace + 1);
    const QString body = leftTrimmed(after);
    const qsizetype sp = body.indexOf(u' ');
    const qsizetype cl = body.indexOf(u'}');
    if (sp < 0 && cl < 0) {
        return std::nullopt;
    }
    // Type word ends at the earlier of space and '}', whichever exists: "{LONGO}" ends at the '}',
    // "{TEXTO 30}" at the space.
    const qsizetype end = sp < 0 ? cl : (cl < 0 ? sp : std::min(sp, cl));
    const QString word = body.left(end).toUpper();
    const TypeWord* t = nullptr;
    for (const TypeWord& w : kTypes) {
        if (word == QLatin1String(w.word)) {
            t = &w;
        }
    }
    if (t == nullptr || f.name.isEmpty()) {
        return std::nullopt;
    }
    f.type = t->type;
    f.size = t->size;
    f.attributes = t->attributes;
    f.defaultValue = QString::fromLatin1(t->defaultValue);
    if (t->type == dbText) {
        // Rounded number after the type word: "{TEXTO 30.6}" gives 31, and no number gives 0.
        f.size = int(std::lround(leadingNumber(body.mid(end))));
    }
    f.allowZeroLength = isTextType(t->type);
    const qsizetype dash = after.indexOf(u'-');
    if (dash >= 0) {
        f.validationText = leftTrimmed(after.mid(dash + 1));
    }
    return f;
}

// Reads "INDICE name {fields [PRIMARIO|UNICO]}": "INDICE PK {Id; Data PRIMARIO}" gives fields
// "Id;Data", primary and unique. PRIMARIO is checked first, and text from the matched word on is
// dropped.
std::optional<IndexDef> parseIndex(const QString& line) {
    const QString kw = QStringLiteral("INDICE");
    const qsizetype brace = line.indexOf(u'{');
    if (brace < kw.size()) {
        return std::nullopt;
    }
    IndexDef i;
    i.name = line.mid(kw.size(), brace - kw.size()).trimmed();
    QString rest = leftTrimmed(line.mid(brace + 1));
    qsizetype at = rest.indexOf(QLatin1String("PRIMARIO"), 0, Qt::CaseInsensitive);
    if (at >= 0) {
        i.primary = true;
        i.unique = true;
        rest = rest.left(at);
    } else if ((at = rest.indexOf(QLatin1String("UNICO"), 0, Qt::CaseInsensitive)) >= 0) {
        i.unique = true;
        rest = rest.left(at);
    }
    const qsizetype cl = rest.indexOf(u'}');
    if (cl >= 0) {
        rest = rest.left(cl);
    }
    // Repeated until no "; " remains, so "a;  b" becomes "a; b" and then "a;b".
    while (rest.contains(QLatin1String("; "))) {
        rest.replace(QLatin1String("; "), QLatin1String(";"));
    }
    while (rest.endsWith(u' ')) {
        rest.chop(1);
    }
    i.fields = rest;
    if (i.name.isEmpty() || i.fieldNames().isEmpty()) {
        return std::nullopt;
    }
    return i;
}

// Reads CAMPO and INDICE lines until "}"; any other keyword, a bad line or end of file fails. An
// unselected table is still fully parsed and checked, but not created.
bool DefParser::table(const QString& name) {
    if (!openBrace()) {
        return false;
    }
    TableDef t;
    t.name = name;
    QString line;
    while (next(&line)) {
        const QString w = firstWord(line);
        if (w == QLatin1String("}")) {
            if (!selected(name)) {
                return true;
            }
            return m_db.createTable(t);
        }
        if (w == QLatin1String("CAMPO")) {
            auto f = parseField(line);
            if (!f) {
                return false;
            }
            // Set before appending, so the first field gets position 0, the second 1, and so on.
            f->ordinalPosition = int(t.fields.size());
            t.fields << *f;
        } else if (w == QLatin1String("INDICE")) {
            auto i = parseIndex(line);
            if (!i) {
                return false;
            }
            t.indexes << *i;
        } else {
            return false;
        }
    }
    return false;
}

// Accepts BASE, ESTRANGEIRA, ATRIBUTO and CAMPO lines in any order; a repeated BASE, ESTRANGEIRA
// or ATRIBUTO overwrites, a repeated CAMPO adds more field pairs.
bool DefParser::relation(const QString& name) {
    if (!openBrace()) {
        return false;
    }
    RelationDef r;
    r.name = name;
    QString line;
    while (next(&line)) {
        const QString w = firstWord(line);
        if (w == QLatin1String("}")) {
            return !selected(name) || m_db.createRelation(r);
        }
        if (w == QLatin1String("BASE")) {
            r.table = line.mid(w.size()).trimmed();
        } else if (w == QLatin1String("ESTRANGEIRA")) {
            r.foreignTable = line.mid(w.size()).trimmed();
        } else if (w == QLatin1String("ATRIBUTO")) {
            // "ATRIBUTO UNICO + EXCLUI CASCATA" sums dbRelationUnique and dbRelationDeleteCascade;
            // an unknown term fails the block, and a repeated term is added twice.
            int sum = 0;
            const QStringList terms = line.mid(w.size()).trimmed().split(u'+');
            for (const QString& term : terms) {
                const QString t = term.trimmed().toUpper();
                bool known = false;
                for (const RelationTerm& rt : kRelationTerms) {
                    if (t == QLatin1String(rt.term)) {
                        sum += rt.value;
                        known = true;
                    }
                }
                if (!known) {
                    return false;
                }
            }
            r.attributes = sum;
        } else if (w == QLatin1String("CAMPO")) {
            // "CAMPO a;b / x;y" pairs a with x and b with y; extra names on the right are ignored,
            // fewer fail, and the slash must come after the keyword.
            const qsizetype slash = line.indexOf(u'/');
            if (slash < w.size()) {
                return false;
            }
            const QStringList left = line.mid(w.size(), slash - w.size()).split(u';');
            const QStringList right = line.mid(slash + 1).split(u';');
            if (left.size() > right.size()) {
                return false;
            }
            for (int i = 0; i < left.size(); ++i) {
                FieldDef f;
                f.name = left.at(i).trimmed();
                f.foreignName = right.at(i).trimmed();
                r.fields << f;
            }
        } else {
            return false;
        }
    }
    return false;
}

// Each line between the braces is appended with one trailing space, so "SELECT *" and "FROM T"
// give "SELECT * FROM T " (trailing blank kept).
bool DefParser::query(const QString& name) {
    if (!openBrace()) {
        return false;
    }
    QString sqlText;
    QString line;
    while (next(&line)) {
        // Exact match here, whereas table and relation compare the first word; a line "} x" closes
        // those blocks but becomes SQL text here.
        if (line == QLatin1String("}")) {
            return !selected(name) || m_db.createQuery(name, sqlText);
        }
        sqlText += line + u' ';
    }
    return false;
}

// The whole file must sit inside "{" and "}"; an unknown keyword leaves ok false and stops the
// parse.
bool DefParser::run() {
    QString line;
    if (!next(&line) || line != QLatin1String("{")) {
        return false;
    }
    while (next(&line)) {
        const QString w = firstWord(line);
        if (w == QLatin1String("}")) {
            return true;
        }
        bool ok = false;
        if (w == QLatin1String("TABELA")) {
            ok = table(restAfter(line, w));
        } else if (w == QLatin1String("RELACAO")) {
            ok = relation(restAfter(line, w));
        } else if (w == QLatin1String("QUERY")) {
            ok = query(restAfter(line, w));
        }
        if (!ok) {
            return false;
        }
    }
    // A closing line that is also the file's last line still closes the file.
    return firstWord(line) == QLatin1String("}");
}
} // namespace

// Every physical line is counted, skipped ones included, so lineNumber() is the file line where a
// failing parse stopped. At end of file m_last is returned, empty if no significant line was ever
// read.
QString DefLineReader::LeLinhaDef() {
    while (!m_in.atEnd()) {
        const QString raw = m_in.readLine();
        ++m_line;
        const QString t = raw.trimmed();
        if (t.isEmpty() || t.startsWith(u'\'')) {
            continue;
        }
        m_last = t;
        return t;
    }
    m_atEnd = true;
    return m_last;
}

// "a,b,c" with "," returns "a" and leaves "b,c"; an empty separator is treated as not found.
QString SeparaTexto(QString& text, const QString& separator) {
    const qsizetype at = separator.isEmpty() ? -1 : text.indexOf(separator);
    if (at < 0) {
        const QString all = text;
        text.clear();
        return all;
    }
    const QString head = text.left(at);
    text = text.mid(at + separator.size());
    return head;
}

// "data/base.mdb" with "ANT" gives "data/base.ANT", and only the last dot counts ("a.b.mdb" gives
// "a.b.ANT"). A name without a dot gets the extension appended, and a bare file name gets no "./"
// prefix.
QString siblingPath(const QString& dbPath, const QString& extension) {
    const QFileInfo fi(dbPath);
    const QString name = fi.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString base = dot >= 0 ? name.left(dot) : name;
    const QString dir = fi.path();
    return (dir.isEmpty() || dir == QLatin1String(".") ? QString() : dir + u'/') + base + u'.' +
           extension;
}

void setProgramEndHandler(std::function<void()> handler) {
    endHandler() = std::move(handler);
}

// Runs the installed handler and returns; without one the process exits with status 1.
void endProgram() {
    if (endHandler()) {
        endHandler()();
        return;
    }
    std::exit(1);
}

bool CriaBanco(const QString& dbPath, const QString& defPath, bool inicializa,
               const QStringList& selection) {
    Q_UNUSED(inicializa) // the post-creation step has no effect on the file
    if (!QFileInfo::exists(defPath)) {
        messages().show(Texto(710) + defPath + Texto(6785) + QStringLiteral("\n\n") + Texto(9140),
                        MsgButtons::Ok, MsgIcon::Critical, Texto(1090));
        endProgram();
        // Reached only when an installed handler returns.
        return false;
    }
    QStringList wanted;
    for (const QString& s : selection) {
        // "[Clientes]" becomes "Clientes"; entries without both brackets are kept as written.
        wanted << (s.startsWith(u'[') && s.endsWith(u']') && s.size() >= 2 ? s.mid(1, s.size() - 2)
                                                                           : s);
    }
    if (!Engine::create(dbPath)) {
        messages().show(Texto(9145) + u'\n' + dbPath + u'\n' + Texto(9150) +
                            QString::number(lastError().number),
                        MsgButtons::Ok, MsgIcon::Information, QString());
        return false;
    }
    QFile file(defPath);
    auto db = Engine::open(dbPath, true);
    if (!db || !file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        messages().show(Texto(9145) + u'\n' + dbPath + u'\n' + Texto(9150) +
                            QString::number(lastError().number),
                        MsgButtons::Ok, MsgIcon::Information, QString());
        return false;
    }
    QTextStream in(&file);
    DefLineReader reader(in);
    DefParser parser(reader, *db, wanted);
    // One transaction for the whole file: creation is fast and a failure leaves
    // no half-appended object.
    db->beginTrans();
    const bool ok = parser.run();
    if (!ok) {
        db->rollback();
        db->close();
        // Shown only once at least one line was read, so an empty schema file fails with no
        // message.
        if (reader.lineNumber() > 0) {
            messages().show(Texto(9295) + QString::number(reader.lineNumber()) + Texto(9300) +
                                u'\n' + defPath,
                            MsgButtons::Ok, MsgIcon::Critical, Texto(1090));
        }
        return false;
    }
    // The commit result decides the return value, so a failed commit also returns false.
    const bool committed = db->commitTrans();
    db->close();
    return committed;
}

} // namespace qv::db
