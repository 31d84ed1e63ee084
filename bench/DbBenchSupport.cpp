#include "DbBenchSupport.h"

#include "core/Paths.h"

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
