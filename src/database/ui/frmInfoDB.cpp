/*
 * A read-only structure browser over the main database and the instrument databases it opens just
 * for itself. The constructor opens each instrument file, showing a message and skipping any that
 * fails. It then lists every non-hidden table and query of all databases in two sorted lists, and
 * each item carries its database's index in m_databases. Selecting a table fills the field and
 * index lists and the record count; selecting a query shows its SQL. releaseDatabases acts once,
 * from closeEvent or the destructor. It closes only the files this window opened and then tells
 * the principal window.
 */
#include "database/ui/frmInfoDB.h"

#include "core/Messages.h"
#include "core/Texts.h"
#include "database/engine/Database.h"
#include "database/engine/Engine.h"
#include "database/engine/EngineError.h"
#include "shell/ui/Principal.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>

#include <algorithm>

namespace qv::db {

namespace {

// Item data role holding the index into m_databases of the database a list line came from.
constexpr int kDatabaseRole = Qt::UserRole + 1;

constexpr int twips(int t) {
    // Integer division: 8250 gives a minimum width of 550 and 4290 a height of 286.
    return t / 15;
}

// Names holding "~" are the program's own bookkeeping, not the user's data.
bool hidden(const QString& name) {
    return name.contains(QLatin1Char('~'));
}

// The table or query name of a list line ("name -> FILE.MDB").
QString nameOfLine(const QString& line) {
    // The first " ->" ends the name; a line without one is taken whole.
    const qsizetype at = line.indexOf(QStringLiteral(" ->"));
    return at < 0 ? line : line.left(at);
}

void addSorted(QListWidget* list, QList<QPair<QString, int>> lines) {
    // Sorts case-insensitively on the whole line. The sort is stable, so lines that compare equal
    // keep their appended order: database order, with the main database first.
    std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) {
        return QString::compare(a.first, b.first, Qt::CaseInsensitive) < 0;
    });
    for (const auto& [text, db] : lines) {
        auto* item = new QListWidgetItem(text, list);
        item->setData(kDatabaseRole, db);
    }
}

} // namespace

frmInfoDB::frmInfoDB(Database& mainDb, const QStringList& instrumentPaths, Principal* principal,
                     QWidget* parent)
    : QWidget(parent), m_mainDb(mainDb), m_principal(principal) {
    setObjectName(QStringLiteral("frmInfoDB"));
    // The hourglass stays for the whole constructor, except while an error message is up.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (m_principal) {
        m_principal->BloqueiaMenusBD();
    }
    buildUi();
    m_databases.push_back(&m_mainDb);
    for (const QString& path : instrumentPaths) {
        auto db = Engine::open(path, false);
        if (!db) {
            // The pointer is restored so the message box is used with a normal cursor, then the
            // hourglass is set again for the remaining files.
            QApplication::restoreOverrideCursor();
            messages().show(Texto(340) + QStringLiteral("\n") + path, MsgButtons::Ok,
                            MsgIcon::Critical, windowTitle());
            QApplication::setOverrideCursor(Qt::WaitCursor);
            // A file that fails to open is left out, so its tables and queries are not listed.
            continue;
        }
        // m_databases keeps a raw pointer for lookup while m_opened owns the object; both must
        // stay valid together until releaseDatabases.
        m_databases.push_back(db.get());
        m_opened.push_back(std::move(db));
    }
    listObjects();
    if (m_lstTabelas->count() > 0) {
        // Setting row 0 fires currentRowChanged, which fills the field and index panes for the
        // first entry; with an empty list they stay blank.
        m_lstTabelas->setCurrentRow(0);
    }
    if (m_lstConsultas->count() > 0) {
        m_lstConsultas->setCurrentRow(0);
    }
    QApplication::restoreOverrideCursor();
}

frmInfoDB::~frmInfoDB() {
    releaseDatabases();
}

void frmInfoDB::buildUi() {
    setWindowTitle(Texto(3980));
    setMinimumSize(twips(8250), twips(4290));
    auto* top = new QGridLayout(this);
    m_painel = new QWidget(this);
    m_painel->setObjectName(QStringLiteral("Painel"));
    top->addWidget(m_painel, 0, 0);
    auto* grid = new QGridLayout(m_painel);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);

    // Fields, indexes and SQL use the fixed-pitch system font so the padded columns of fieldLine
    // and indexLine line up.
    auto makeList = [this, &fixed](const char* name, bool fixedPitch) {
        auto* list = new QListWidget(m_painel);
        list->setObjectName(QString::fromLatin1(name));
        if (fixedPitch) {
            list->setFont(fixed);
        }
        return list;
    };
    m_lstTabelas = makeList("lstTabelas", false);
    m_lstCampos = makeList("lstCampos", true);
    m_lstIndices = makeList("lstIndices", true);
    m_lstConsultas = makeList("lstConsultas", false);
    m_labNReg = new QLabel(m_painel);
    m_labNReg->setObjectName(QStringLiteral("labNReg"));
    m_txtSQL = new QPlainTextEdit(m_painel);
    m_txtSQL->setObjectName(QStringLiteral("txtSQL"));
    m_txtSQL->setReadOnly(true);
    m_txtSQL->setFont(fixed);

    grid->addWidget(new QLabel(Texto(3985), m_painel), 0, 0);
    grid->addWidget(m_labNReg, 0, 1, Qt::AlignRight);
    grid->addWidget(new QLabel(Texto(3990), m_painel), 0, 2);
    grid->addWidget(m_lstTabelas, 1, 0, 1, 2);
    grid->addWidget(m_lstCampos, 1, 2);
    grid->addWidget(new QLabel(Texto(3995), m_painel), 2, 0, 1, 3);
    grid->addWidget(m_lstIndices, 3, 0, 1, 3);
    grid->addWidget(new QLabel(Texto(4000), m_painel), 4, 0, 1, 2);
    grid->addWidget(new QLabel(Texto(3955), m_painel), 4, 2);
    grid->addWidget(m_lstConsultas, 5, 0, 1, 2);
    grid->addWidget(m_txtSQL, 5, 2);
    grid->setColumnStretch(0, 2);
    grid->setColumnStretch(2, 3);

    connect(m_lstTabelas, &QListWidget::currentRowChanged, this, [this] { showTable(); });
    connect(m_lstConsultas, &QListWidget::currentRowChanged, this, [this] { showQuery(); });
}

void frmInfoDB::listObjects() {
    QList<QPair<QString, int>> tables;
    QList<QPair<QString, int>> queries;
    for (int i = 0; i < static_cast<int>(m_databases.size()); ++i) {
        Database* db = m_databases[static_cast<size_t>(i)];
        // Each line gets " -> FILE", so the same table name in two databases gives two distinct
        // lines; nameOfLine strips the suffix again.
        const QString suffix = QStringLiteral(" -> ") + QFileInfo(db->path()).fileName();
        for (const QString& name : db->tableNames()) {
            if (!hidden(name)) {
                // The second member is i, the position in m_databases, which addSorted stores
                // under kDatabaseRole.
                tables.append({name + suffix, i});
            }
        }
        for (const QueryDef& q : db->queryDefs()) {
            if (!hidden(q.name)) {
                queries.append({q.name + suffix, i});
            }
        }
    }
    addSorted(m_lstTabelas, tables);
    addSorted(m_lstConsultas, queries);
}

QString frmInfoDB::fieldLine(const QString& name, int type, int size) {
    // Builds a fixed-width line: the name cut or padded to 20 characters, a space, 8 characters of
    // type name, then the size right-aligned in 4, so a size of 7 shows as "   7".
    const QString names = Texto(4010);
    // Texto(4010) holds type names in 8-character slots, so type 3 takes characters 16 to 23. A
    // shorter slot is padded to 8, and a type below 1 gives 8 blanks.
    const QString typeName =
        type >= 1 ? names.mid((type - 1) * 8, 8).leftJustified(8) : QString(8, QLatin1Char(' '));
    // A size is never cut: a wider one only pushes the line.
    return name.leftJustified(20, QLatin1Char(' '), true) + QLatin1Char(' ') + typeName +
           QString::number(size).rightJustified(4);
}

QString frmInfoDB::indexLine(const QString& name, const QString& fields, bool primary,
                             bool unique) {
    // The name is cut or padded to 17 characters and the field list to 34, so long key lists are
    // truncated. The primary flag picks Texto(4020) or Texto(4025).
    QString line = name.leftJustified(17, QLatin1Char(' '), true) + QLatin1Char(' ') +
                   fields.leftJustified(34, QLatin1Char(' '), true) + QLatin1Char(' ') +
                   Texto(primary ? 4020 : 4025);
    if (unique) {
        // Appended right after the type text, with no separator.
        line += QStringLiteral("(único)");
    }
    return line;
}

void frmInfoDB::showTable() {
    m_lstCampos->clear();
    m_lstIndices->clear();
    m_labNReg->clear();
    // With no current item the panes stay cleared.
    const QListWidgetItem* item = m_lstTabelas->currentItem();
    if (!item) {
        return;
    }
    Database* db = m_databases.at(static_cast<size_t>(item->data(kDatabaseRole).toInt()));
    // Looks the table up by its bare name, without the " -> FILE" suffix.
    const auto table = db->tableDef(nameOfLine(item->text()));
    if (!table) {
        // A failed lookup shows the engine's last error and leaves the panes empty.
        messages().show(lastError().description, MsgButtons::Ok, MsgIcon::Critical, windowTitle());
        return;
    }
    m_labNReg->setText(QString::number(table->recordCount) + QStringLiteral(" Reg"));
    QList<FieldDef> fields = table->fields;
    // Fields are listed by ordinalPosition rather than in the order tableDef returned them; the
    // sort is stable, so equal positions keep that order.
    std::stable_sort(fields.begin(), fields.end(), [](const FieldDef& a, const FieldDef& b) {
        return a.ordinalPosition < b.ordinalPosition;
    });
    for (const FieldDef& f : std::as_const(fields)) {
        // Fields whose validationText begins with 'I' are left out, as are hidden names.
        if (f.validationText.startsWith(QLatin1Char('I')) || hidden(f.name)) {
            continue;
        }
        m_lstCampos->addItem(fieldLine(f.name, f.type, f.size));
    }
    for (const IndexDef& ix : table->indexes) {
        // Foreign indexes and hidden names are not listed.
        if (ix.foreign || hidden(ix.name)) {
            continue;
        }
        m_lstIndices->addItem(indexLine(ix.name, ix.fields, ix.primary, ix.unique));
    }
}

void frmInfoDB::showQuery() {
    m_txtSQL->clear();
    const QListWidgetItem* item = m_lstConsultas->currentItem();
    if (!item) {
        return;
    }
    Database* db = m_databases.at(static_cast<size_t>(item->data(kDatabaseRole).toInt()));
    const QString name = nameOfLine(item->text());
    // Finds the query by a case-insensitive name match; the first match wins, and no match leaves
    // the SQL pane empty.
    for (const QueryDef& q : db->queryDefs()) {
        if (q.name.compare(name, Qt::CaseInsensitive) == 0) {
            m_txtSQL->setPlainText(q.sql);
            return;
        }
    }
}

void frmInfoDB::releaseDatabases() {
    // Both closeEvent and the destructor call this; the flag lets only the first call act, so
    // files are closed and the principal is told only once.
    if (m_released) {
        return;
    }
    m_released = true;
    // Cleared first, so list lookups can no longer reach the databases being closed.
    m_databases.clear();
    // Closing errors do not matter to a window that only read.
    for (auto& db : m_opened) {
        // Only the instrument databases this window opened are closed; the main database is left
        // open.
        db->close();
    }
    m_opened.clear();
    if (m_principal) {
        // The principal is told last, after the databases are closed.
        m_principal->innerWindowClosing(this);
    }
}

void frmInfoDB::closeEvent(QCloseEvent* event) {
    releaseDatabases();
    event->accept();
}

} // namespace qv::db
