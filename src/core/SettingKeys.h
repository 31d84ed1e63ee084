#pragma once

#include <QDate>
#include <QString>

// Sections and keys of the settings store, spelled exactly as stored, and the
// defaults the program uses when a key is missing.
namespace qv::setting {

// Sections.
inline const QString Selecao = QStringLiteral("Seleção");
inline const QString Comunicacao = QStringLiteral("Comunicação");
inline const QString User = QStringLiteral("User");
inline const QString FaixaDeDados = QStringLiteral("Faixa de Dados");
inline const QString CNF_REL = QStringLiteral("CNF_REL");
inline const QString Select = QStringLiteral("Select");
inline const QString Window = QStringLiteral("Window");
inline const QString Pesquisa = QStringLiteral("Pesquisa");
inline const QString GATEWAY = QStringLiteral("GATEWAY");
inline const QString ArqWiz = QStringLiteral("ArqWiz");
inline const QString BACKUP = QStringLiteral("BACKUP");

// Keys of `Seleção`.
inline const QString Path = QStringLiteral("Path");
inline const QString Linggem = QStringLiteral("Linggem");
inline const QString AutoEquip = QStringLiteral("AutoEquip");
// "AutoEquip1" ... "AutoEquip6".
QString autoEquipKey(int n);

// Keys of `Comunicação`.
inline const QString Serial = QStringLiteral("Serial");
inline const QString Fluxo = QStringLiteral("Fluxo");
inline const QString Colauto = QStringLiteral("Colauto");
inline const QString gprs = QStringLiteral("gprs");
inline const QString Delay485 = QStringLiteral("Delay485");
// Addresses and networks the listener accepts calls from; empty: any.
inline const QString ListenAllow = QStringLiteral("ListenAllow");

// Key of `User`.
inline const QString PSW = QStringLiteral("PSW");

// Keys of `Faixa de Dados`.
inline const QString Data1 = QStringLiteral("Data1");
inline const QString Data2 = QStringLiteral("Data2");
inline const QString Hora1 = QStringLiteral("Hora1");
inline const QString Hora2 = QStringLiteral("Hora2");
inline const QString Equip = QStringLiteral("Equip");
inline const QString NPER = QStringLiteral("NPER");
inline const QString OP_TC = QStringLiteral("OP_TC");
inline const QString Cliente = QStringLiteral("Cliente");
inline const QString Fatura = QStringLiteral("Fatura");
inline const QString DataMOV = QStringLiteral("DataMOV");

// Keys of `CNF_REL`.
inline const QString SETP = QStringLiteral("SETP");
inline const QString AdicKVAr = QStringLiteral("AdicKVAr");
inline const QString CHINIT = QStringLiteral("CHINIT");
inline const QString TAMFONTE = QStringLiteral("TAMFONTE");
// "PT1" ... "PT4".
QString ptKey(int n);

// Keys of `Select`.
inline const QString EquipSel1 = QStringLiteral("EquipSel1");
inline const QString SerieSel1 = QStringLiteral("SerieSel1");
inline const QString ProtSel = QStringLiteral("ProtSel");
inline const QString VelocSel = QStringLiteral("VelocSel");

// Keys of `Window` (main window placement; placement values are in twips).
inline const QString State = QStringLiteral("State");
inline const QString MainLeft = QStringLiteral("MainLeft");
inline const QString MainTop = QStringLiteral("MainTop");
inline const QString MainWidth = QStringLiteral("MainWidth");
inline const QString MainHeight = QStringLiteral("MainHeight");
inline const QString BarraFer = QStringLiteral("BarraFer");
inline const QString BarraPos = QStringLiteral("BarraPos");

// Per-window sections "W_" + window name, with these keys.
QString windowSection(const QString& windowName);
inline const QString WindowPlacement = QStringLiteral("Window");
inline const QString Browse = QStringLiteral("Browse");
inline const QString Cols = QStringLiteral("Cols");
inline const QString TXTFile = QStringLiteral("TXTFile");
// Key "P_" + window name of section `Pesquisa` (default "000").
QString searchKey(const QString& windowName);

// Keys of `GATEWAY`. The port key is the text 9774 ("PORTA" in both languages).
inline const QString IP = QStringLiteral("IP");
QString gatewayPortKey();

// Keys of `ArqWiz` and `BACKUP`.
inline const QString Drive = QStringLiteral("Drive");
inline const QString Len = QStringLiteral("Len");
inline const QString Pasta = QStringLiteral("Pasta");
inline const QString ender = QStringLiteral("ender");
inline const QString Config = QStringLiteral("Config");

// Support address offered as the first e-mail recipient of the archive wizard.
inline const QString SupportAddress = QStringLiteral("suporte@tenorix.com.br");

// Date text used by the settings ("dd/MM/yyyy").
QString dateText(const QDate& date);
// Reads a date text written by dateText(), or in ISO or two-digit-year form;
// an invalid QDate when the text is not a date.
QDate parseDateText(const QString& text);

// Default of a fixed key, computed at call time for the date keys; "" for keys
// that have none (placement keys default to the window's current values).
QString defaultValue(const QString& section, const QString& key);

} // namespace qv::setting
