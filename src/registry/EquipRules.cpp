/*
 * Rules of the instrument registry window that need no database. They convert between list
 * positions or option indexes and the stored `Taxa` and `Meio` codes, match references against
 * wildcard model patterns, work out which inputs are enabled for a working copy and the model
 * catalogue, and validate a copy before saving. HabilitaCampos is the only function that writes
 * back into the working copy. ValidaEquip reports the first failing check together with the input
 * that should get the focus. The catalogue reaches this code only as a callback.
 */
#include "registry/EquipRules.h"

#include "core/Texts.h"

namespace qv::registry {

namespace {

// The captions are shown exactly as written, leading spaces included, and are converted as
// Latin-1.
const char* const kSpeeds[] = {"    2.400 bps", "    4.800 bps", "    9.600 bps", "  19.200 bps",
                               "  28.800 bps",  "  38.400 bps",  "  56.000 bps",  "  57.600 bps",
                               "115.200 bps",   "    1.200 bps"};

} // namespace

QStringList speedCaptions() {
    QStringList out;
    for (const char* s : kSpeeds) {
        out << QString::fromLatin1(s);
    }
    return out;
}

// Example: position 2 gives code 3, the "9.600 bps" caption; -1 (nothing selected) or any position
// past 9 gives 0.
int taxaFromPosition(int position) {
    return (position >= 0 && position <= 9) ? position + 1 : 0;
}

// The inverse of taxaFromPosition: code 10 gives position 9, and 0 or any code outside 1..10 gives
// -1.
int positionFromTaxa(int taxa) {
    return (taxa >= 1 && taxa <= 10) ? taxa - 1 : -1;
}

QString mediumCaption(int option) {
    switch (option) {
    case OptSerial:
        return QStringLiteral("Serial");
    case OptServidor:
        return QStringLiteral("QV4500T/Servidor");
    case OptGprs:
        return QStringLiteral("Modem GPRS/QV4700T");
    // OptCliente and any unknown option index share this caption.
    default:
        return QStringLiteral("QV4500T/Cliente");
    }
}

QString meioFromOption(int option) {
    switch (option) {
    case OptSerial:
        return QStringLiteral("S");
    case OptServidor:
        return QStringLiteral("T");
    case OptGprs:
        return QStringLiteral("G");
    default:
        return QStringLiteral("M");
    }
}

// The comparison is exact and case-sensitive, so "s" or an empty string maps to the client option.
int optionFromMeio(const QString& meio) {
    if (meio == QLatin1String("S")) {
        return OptSerial;
    }
    if (meio == QLatin1String("T")) {
        return OptServidor;
    }
    if (meio == QLatin1String("G")) {
        return OptGprs;
    }
    return OptCliente;
}

bool matchesModel(const QString& ref, const QString& pattern) {
    const QString head = ref.left(pattern.size());
    if (head.size() != pattern.size()) {
        return false;
    }
    for (int i = 0; i < pattern.size(); ++i) {
        if (pattern.at(i) != u'?' && pattern.at(i) != head.at(i)) {
            return false;
        }
    }
    return true;
}

EstadoCampos HabilitaCampos(EquipDados& d, const CatalogueLookup& catalogue) {
    EstadoCampos e;
    const bool modbus = d.Protocolo == QLatin1String("M");
    // Without a catalogue callback the row counts as missing, which later disables speed, IP and
    // port.
    const std::optional<int> row = catalogue ? catalogue(d.Ref, modbus) : std::nullopt;
    e.taxa = d.Meio == QLatin1String("S") && matchesModel(d.Ref.left(7), QStringLiteral("QV20??T"));
    e.outrosMeios = modbus;
    e.ip = d.Meio == QLatin1String("T");
    e.porta = d.Meio != QLatin1String("S");

    // Each protocol option depends only on whether the catalogue has a row for this reference with
    // that protocol, not on the protocol currently chosen.
    e.optTenorix = catalogue && catalogue(d.Ref, false).has_value();
    e.optModBus = catalogue && catalogue(d.Ref, true).has_value();
    if (row.has_value()) {
        const int veloc = row.value_or(0);
        e.protocolo = d.Protocolo;
        // When the speed is not selectable, the model's code overwrites the working copy's Taxa,
        // so a lookup that answers 0 leaves Taxa at 0.
        if (!e.taxa) {
            e.taxaModelo = veloc;
            d.Taxa = veloc;
        }
    } else {
        e.protocolo.clear();
        e.taxa = false;
        e.ip = false;
        e.porta = false;
    }
    e.ender = e.protocolo == QLatin1String("M");
    return e;
}

QString ValidaEquip(const EquipDados& d, int* ctrlError) {
    auto fail = [ctrlError](int ctrl, const QString& text) {
        *ctrlError = ctrl;
        return text;
    };
    if (d.Protocolo == QLatin1String("M")) {
        // ModBus addresses must lie in 1..247; the native protocol skips the address, IP and port
        // checks entirely.
        if (d.ender < 1 || d.ender > 247) {
            return fail(InEnder, Texto(9991));
        }
        if (d.Meio == QLatin1String("T")) {
            // An IP with fewer than three non-blank characters, such as " 1 ", is refused.
            if (d.IP.trimmed().size() < 3) {
                return fail(InIP, Texto(9788));
            }
            if (d.Porta < 500 || d.Porta > 600) {
                return fail(InPorta, Texto(9850));
            }
        } else if (d.Meio == QLatin1String("M") || d.Meio == QLatin1String("G")) {
            if (d.Porta < 3500 || d.Porta > 4500) {
                return fail(InPorta, Texto(9850));
            }
        }
    }
    if (d.Localizacao.contains(u'\'') || d.Localizacao.contains(u'|')) {
        return fail(InLocalizacao, Texto(9853));
    }
    // The reference names the instrument's database file: a path separator in
    // it would put the file outside the data folder.
    if (d.Ref.contains(u'/') || d.Ref.contains(u'\\') || d.Ref.contains(QChar(0))) {
        return fail(InRef, Texto(9993));
    }
    *ctrlError = 0;
    return {};
}

} // namespace qv::registry
