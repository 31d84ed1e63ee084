#pragma once

#include <QByteArray>

#include <optional>

// Native (ASCII command) protocol frames without I/O.
namespace qv {

// Low byte of the sum of the byte codes of text, as one byte.
char SomaVerif(const QByteArray& text);

namespace native {

constexpr char kTerminator = '\r';
constexpr char kLineFeed = '\n';
// Answers of any length end with this marker.
inline constexpr char kEndMarker[] = "FIM";

// Command text followed by the carriage return.
QByteArray commandFrame(const QByteArray& command);

// The answer that the gathered bytes make for an expected length: at least
// expected bytes (a leading line feed dropped), or any text containing "FIM"
// (unchanged); nullopt when neither holds yet.
std::optional<QByteArray> answerFrom(const QByteArray& received, int expected);

// Slave side: the command in buffer up to its carriage return (terminator not
// included) and how many bytes it used; nullopt while no terminator arrived.
struct ParsedCommand {
    QByteArray command;
    qsizetype consumed = 0;
};
std::optional<ParsedCommand> takeCommand(const QByteArray& buffer);

// The bus-release command that deselects every instrument.
inline constexpr char kBusRelease[] = "C0000.A";

} // namespace native
} // namespace qv
