/*
 * Builds the settings keys whose names are computed, converts dates to and from the settings' text
 * form, and gives each fixed key its default. defaultValue() first handles the keys whose names or
 * values must be worked out at call time, and only then looks the pair up in a fixed table.
 * readSetting() in Settings.cpp falls back on it when a key is missing.
 */
#include "core/SettingKeys.h"

#include "core/CodificaSenha.h"
#include "core/Texts.h"

#include <QHash>

namespace qv::setting {

// Appends the number with no padding: 3 gives "AutoEquip3" and 12 gives "AutoEquip12". The number
// is not range-checked.
QString autoEquipKey(int n) {
    return AutoEquip + QString::number(n);
}

QString ptKey(int n) {
    return QStringLiteral("PT") + QString::number(n);
}

// A window named "Main" gets section "W_Main"; defaultValue() recognises these sections by the
// same prefix.
QString windowSection(const QString& windowName) {
    return QStringLiteral("W_") + windowName;
}

QString searchKey(const QString& windowName) {
    return QStringLiteral("P_") + windowName;
}

// The key name is whatever text 9774 holds at call time, with the current language offset applied.
// It is "" if the table lacks that id.
QString gatewayPortKey() {
    return Texto(9774);
}

QString dateText(const QDate& date) {
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

// Blanks around the text are ignored. The four-digit-year forms, with or without leading zeros,
// are tried first, then ISO.
QDate parseDateText(const QString& text) {
    const QString t = text.trimmed();
    for (const char* format : {"dd/MM/yyyy", "d/M/yyyy", "yyyy-MM-dd"}) {
        const QDate d = QDate::fromString(t, QLatin1String(format));
        if (d.isValid()) {
            return d;
        }
    }
    // Two-digit years fall in 1930..2029, as the old date conversion did.
    for (const char* format : {"dd/MM/yy", "d/M/yy"}) {
        QDate d = QDate::fromString(t, QLatin1String(format));
        if (d.isValid()) {
            // Only the last two digits of the year Qt chose are kept and then re-based: 29 gives
            // 2029 and 30 gives 1930.
            const int yy = d.year() % 100;
            return QDate(yy < 30 ? 2000 + yy : 1900 + yy, d.month(), d.day());
        }
    }
    // No format matched, so the result is an invalid QDate, which callers must check.
    return {};
}

QString defaultValue(const QString& section, const QString& key) {
    // Today is read on every call, so the date defaults move with the clock rather than being
    // fixed at start-up.
    const QDate today = QDate::currentDate();
    if (section == FaixaDeDados) {
        if (key == Data1 || key == DataMOV) {
            // Both start keys default to seven days before today and the end key to today, all
            // written as dd/MM/yyyy.
            return dateText(today.addDays(-7));
        }
        if (key == Data2) {
            return dateText(today);
        }
    }
    if (section == User && key == PSW) {
        return emptyPasswordForm();
    }
    // Checked here and not in the table, because this key name is read from the text table at call
    // time.
    if (section == GATEWAY && key == gatewayPortKey()) {
        return QStringLiteral("502");
    }
    // Any search key "P_<window>" defaults to "000", and the Browse key of any per-window section
    // defaults to "-1".
    if (section == Pesquisa && key.startsWith(QStringLiteral("P_"))) {
        return QStringLiteral("000");
    }
    if (section.startsWith(QStringLiteral("W_")) && key == Browse) {
        return QStringLiteral("-1");
    }
    // Only PT1 to PT4 match. "PT5" or "PT10" fail the digit or length test and fall through to the
    // table, which has no entry for them, so they give "".
    if (section == CNF_REL && key.startsWith(QStringLiteral("PT")) && key.size() == 3 &&
        key.at(2) >= u'1' && key.at(2) <= u'4') {
        return QStringLiteral("18:00:00");
    }

    // Built once, on the first call. Each entry is keyed by section and key joined with "|", so
    // the lookup below must join them the same way.
    static const QHash<QString, QString> fixed = {
        {Selecao + u'|' + Path, QStringLiteral("#")},
        {Selecao + u'|' + Linggem, QStringLiteral("0")},
        {Comunicacao + u'|' + Serial, QStringLiteral("2")},
        {Comunicacao + u'|' + Fluxo, QStringLiteral("0")},
        {Comunicacao + u'|' + Colauto, QStringLiteral("0")},
        {Comunicacao + u'|' + gprs, QStringLiteral("0")},
        {Comunicacao + u'|' + Delay485, QStringLiteral("50")},
        {FaixaDeDados + u'|' + Hora1, QStringLiteral("00:00:00")},
        {FaixaDeDados + u'|' + Hora2, QStringLiteral("23:59:59")},
        {FaixaDeDados + u'|' + NPER, QStringLiteral("0")},
        {FaixaDeDados + u'|' + OP_TC, QStringLiteral("0")},
        {FaixaDeDados + u'|' + Cliente, QStringLiteral("000")},
        {FaixaDeDados + u'|' + Fatura, QStringLiteral("0,00")},
        {CNF_REL + u'|' + SETP, QStringLiteral("95")},
        {CNF_REL + u'|' + AdicKVAr, QStringLiteral("0.0")},
        {CNF_REL + u'|' + CHINIT, QStringLiteral("3")},
        {CNF_REL + u'|' + TAMFONTE, QStringLiteral("2")},
        {Select + u'|' + ProtSel, QStringLiteral("0")},
        {Select + u'|' + VelocSel, QStringLiteral("0")},
        {Window + u'|' + BarraFer, QStringLiteral("1")},
        {Window + u'|' + BarraPos, QStringLiteral("1")},
        {GATEWAY + u'|' + IP, QStringLiteral("10.0.0.200")},
        {ArqWiz + u'|' + Drive, QStringLiteral("A:")},
        {ArqWiz + u'|' + Len, QStringLiteral("0")},
        {ArqWiz + u'|' + Pasta, QStringLiteral("A:\\")},
        {ArqWiz + u'|' + ender, SupportAddress},
        {BACKUP + u'|' + Drive, QStringLiteral("A:")},
        {BACKUP + u'|' + Len, QStringLiteral("0")},
        {BACKUP + u'|' + Pasta, QStringLiteral("A:\\")},
        {BACKUP + u'|' + Config, QStringLiteral("1")},
    };
    // A pair absent from the table gives an empty string.
    return fixed.value(section + u'|' + key);
}

} // namespace qv::setting
