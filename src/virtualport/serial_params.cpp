// Parsing of the line-settings text of a virtual port ("9600,N,8,1").
#include "virtualport/virtual_port_types.h"

#include <QStringList>

#include <limits>

namespace {

// A decimal whole number with an optional sign; nothing else may stand in the field. No range is
// checked here: a number too large for the settings is kept as the largest one of its sign, which
// the port then refuses, as it refuses any other rate or width it cannot take.
template <typename Number>
bool parse_whole_number(const QString &field, Number *out)
{
    const QString text = field.trimmed();
    int i = 0;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    if (i == text.size())
        return false;
    const qint64 limit = std::numeric_limits<Number>::max();
    qint64 value = 0;
    bool saturated = false;
    for (; i < text.size(); ++i) {
        const ushort unit = text.at(i).unicode();
        if (unit < '0' || unit > '9')
            return false;
        const int digit = unit - '0';
        if (!saturated && value > (limit - digit) / 10)
            saturated = true;
        if (!saturated)
            value = value * 10 + digit;
    }
    if (saturated)
        *out = negative ? std::numeric_limits<Number>::min() : std::numeric_limits<Number>::max();
    else
        *out = static_cast<Number>(negative ? -value : value);
    return true;
}

} // namespace

LineSettings parse_line_settings(const QString &text, QString *error)
{
    const QStringList fields = text.split(QLatin1Char(','));
    LineSettings result;
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return LineSettings {};
    };
    if (fields.size() < 4)
        return fail(QStringLiteral("expected 4 fields (baud,parity,data bits,stop bits), got %1").arg(fields.size()));
    if (!parse_whole_number(fields.at(0), &result.baud))
        return fail(QStringLiteral("invalid baud rate '%1'").arg(fields.at(0).trimmed()));

    const QString parity = fields.at(1).trimmed().toUpper();
    if (parity == QLatin1String("E"))
        result.parity = LineParity::Even;
    else if (parity == QLatin1String("O"))
        result.parity = LineParity::Odd;
    else if (parity == QLatin1String("M"))
        result.parity = LineParity::Mark;
    else if (parity == QLatin1String("S"))
        result.parity = LineParity::Space;
    else
        result.parity = LineParity::None;

    if (!parse_whole_number(fields.at(2), &result.data_bits))
        return fail(QStringLiteral("invalid data bits '%1'").arg(fields.at(2).trimmed()));

    const QString stop = fields.at(3).trimmed();
    if (stop == QLatin1String("1.5"))
        result.stop_bits = LineStopBits::OneAndHalf;
    else if (stop == QLatin1String("2"))
        result.stop_bits = LineStopBits::Two;
    else
        result.stop_bits = LineStopBits::One;

    if (error)
        error->clear();
    return result;
}
