/*
 * Prepares what the database benchmarks share: the shipped schema text, a variant of it with one
 * more field in `Medidas`, a file writer, and the measurement rows. The rows come in two forms for
 * the same index: a value list in the column order of the bound INSERT, and setValue calls on a
 * recordset. Both carry equal values, so either insert path writes identical data.
 */
#include "DbBenchSupport.h"

#include "core/Paths.h"
#include "database/engine/Recordset.h"

#include <QFile>

QString movSchemaText() {
    QFile f(qv::joinPath(qv::shareDir(), QStringLiteral("schema/MOV.DEF")));
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(f.readAll());
}

QString movSchemaWithExtraField() {
    QString text = movSchemaText();
    // The field goes in just after the newline of the first "\n}" that follows the table header,
    // so it becomes the table's last line before its closing brace. If either search fails, the
    // result is an empty string.
    const qsizetype table = text.indexOf(QLatin1String("TABELA Medidas"));
    const qsizetype close = text.indexOf(QLatin1String("\n}"), table);
    if (table < 0 || close < 0) {
        return {};
    }
    text.insert(close + 1, QStringLiteral("CAMPO Extra {LONGO}\n"));
    return text;
}

bool writeText(const QString& path, const QString& text) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text.toUtf8()) >= 0;
}

QString measurementInsertSql() {
    return QStringLiteral(
        "INSERT INTO Medidas(Cliente,Data,Codigo,Freq,Vr,vS,Vt,Cr,CS,ct,FPr,FPs,FPt,Modo,TN,TP,"
        "Ligacao) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
}

QVariantList measurementRowValues(int i) {
    QVariantList v;
    v << QStringLiteral("A00") << kBenchStart.addSecs(i * 900LL) << QStringLiteral("01");
    for (int c = 4; c <= 13; ++c) {
        // The ten measured values rise with the column: with i = 9, column 4 gets 220 + 4 + 2 =
        // 226.
        v << double(float(220.0 + c + i % 7));
    }
    v << 1 << 0 << 1 << QStringLiteral("Y");
    return v;
}

void setMeasurementRow(qv::db::Recordset& rs, int i) {
    static const char* const kColumns[] = {"Freq", "Vr", "vS",  "Vt",  "Cr",
                                           "CS",   "ct", "FPr", "FPs", "FPt"};
    rs.setValue(QStringLiteral("Cliente"), QStringLiteral("A00"));
    rs.setValue(QStringLiteral("Data"), kBenchStart.addSecs(i * 900LL));
    rs.setValue(QStringLiteral("Codigo"), QStringLiteral("01"));
    int c = 4;
    for (const char* col : kColumns) {
        rs.setValue(QLatin1String(col), double(float(220.0 + c++ + i % 7)));
    }
    rs.setValue(QStringLiteral("Modo"), 1);
    rs.setValue(QStringLiteral("TN"), 0);
    rs.setValue(QStringLiteral("TP"), 1);
    rs.setValue(QStringLiteral("Ligacao"), QStringLiteral("Y"));
}
