#include "virtualport/virtual_port_types.h"

#include <QStringList>

namespace {

bool parse_whole_number(const QString &field, int *out)
{
    // A decimal whole number with an optional sign; nothing else may stand in the field.
    const QString text = field.trimmed();
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (ok)
        *out = value;
    return ok;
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
