/*
 * Shared ground for record tests. RecordFixture creates a fresh database file in a temp directory
 * on the chosen backend and builds the keyed table Cad. It also offers addRow, rows and a DAORots
 * config for that table. FakeRecordWindow stands in for a form: it keeps each input as text and
 * records the hooks the record code calls, so tests can check them. Derived fixtures call
 * RecordFixture::SetUp first, then add rows and open recordsets on db.
 */
#pragma once

#include "database/engine/Database.h"
#include "database/engine/Engine.h"
#include "database/engine/FieldTypes.h"
#include "database/engine/SchemaObjects.h"
#include "database/records/DAORots.h"
#include "database/records/RecordWindow.h"
#include "support/ServerDatabase.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QVector>

#include <memory>

namespace qvtest {

// A record window without widgets: inputs are texts, hooks are scripted.
class FakeRecordWindow : public qv::records::RecordWindow {
public:
    // Input i is named fields[i] and holds texts[i] and enabled[i]. The constructor sizes all
    // three alike, so their indexes agree.
    QStringList fields;
    QStringList texts;
    QVector<bool> enabled;
    // Codes passed to Executar, in call order.
    QList<int> executed;
    QHash<int, QString> results; // scripted `Executar` results per code
    // Value passed to each applyStateRule call, in call order.
    QList<int> states;
    // Returned by Ctrl_Error; it stays -1 until a test sets it.
    int ctrlError = -1;
    // Stays -1 until focusInput is called.
    int focusedInput = -1;
    // Counts showCurrentRow calls.
    int shown = 0;

    explicit FakeRecordWindow(const QStringList& f)
        : fields(f), texts(f.size()), enabled(f.size(), true) {}

    QString Executar(int code) override {
        executed << code;
        return results.value(code);
    }
    int inputCount() const override { return static_cast<int>(fields.size()); }
    QString inputField(int i) const override { return fields.at(i); }
    QString inputText(int i) const override { return texts.at(i); }
    void setInputText(int i, const QString& t) override { texts[i] = t; }
    bool inputEnabled(int i) const override { return enabled.at(i); }
    void applyStateRule(int s) override { states << s; }
    void showCurrentRow() override { ++shown; }
    void focusInput(int i) override { focusedInput = i; }
    int Ctrl_Error() const override { return ctrlError; }
    // field must be one of fields. Otherwise indexOf gives -1, which is not a valid index into
    // texts.
    void set(const QString& field, const QString& text) {
        texts[static_cast<int>(fields.indexOf(field))] = text;
    }
    QString get(const QString& field) const {
        return texts.at(static_cast<int>(fields.indexOf(field)));
    }
};

// A database with one keyed table `Cad` (Ref, Serie key; a description, a
// number with a mask and a date), opened shared so a second connection can
// change rows under the window; a file, or a schema on the test server.
class RecordFixture : public BackendTest {
protected:
    TempDir dir;
    QString path;
    std::unique_ptr<qv::db::Database> db;

    void SetUp() override {
        QV_SELECT_BACKEND();
        path = dir.file(QStringLiteral("REC.MDB"));
        ASSERT_TRUE(qv::db::Engine::create(path));
        // ASSERT_TRUE returns from SetUp on failure. That is why derived fixtures such as
        // SearchCase check HasFatalFailure before going on.
        db = qv::db::Engine::open(path, false);
        ASSERT_TRUE(db);
        qv::db::TableDef t;
        t.name = QStringLiteral("Cad");
        auto field = [](const char* name, int type, int size, const char* validation = "") {
            qv::db::FieldDef f;
            f.name = QString::fromUtf8(name);
            f.type = type;
            f.size = size;
            f.validationText = QString::fromUtf8(validation);
            // Only text fields accept an empty string.
            f.allowZeroLength = type == qv::db::dbText;
            return f;
        };
        t.fields << field("Ref", qv::db::dbText, 9, "@!") << field("Serie", qv::db::dbText, 9)
                 << field("Localizacao", qv::db::dbText, 30)
                 << field("ender", qv::db::dbInteger, 2, "999") << field("Data", qv::db::dbDate, 8);
        // The primary, unique index on Ref then Serie makes that pair the key. config names the
        // same pair in campochave.
        qv::db::IndexDef ix;
        ix.name = QStringLiteral("Ordem1");
        ix.fields = QStringLiteral("+Ref;+Serie");
        ix.primary = true;
        ix.unique = true;
        t.indexes << ix;
        ASSERT_TRUE(db->createTable(t));
    }

    // Every row gets an ender of 1 and no Data; loc defaults to empty.
    void addRow(const QString& ref, const QString& serie, const QString& loc = {}) {
        ASSERT_TRUE(db->execute(
            QStringLiteral("INSERT INTO Cad (Ref, Serie, Localizacao, ender) VALUES (?,?,?,1)"),
            {ref, serie, loc}));
    }

    qint64 rows() { return db->recordCount(QStringLiteral("Cad")); }

    // listSql orders by the key, so list order is stable. A test that clears listSql leaves
    // DAORots with the table only.
    static qv::records::DAORots::Config config() {
        qv::records::DAORots::Config c;
        c.table = QStringLiteral("Cad");
        c.listSql = QStringLiteral("SELECT * FROM Cad ORDER BY Ref, Serie");
        c.campochave = {QStringLiteral("Ref"), QStringLiteral("Serie")};
        return c;
    }
};

} // namespace qvtest
