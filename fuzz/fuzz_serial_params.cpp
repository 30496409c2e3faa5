// The virtual port manager's line-settings text ("9600,N,8,1") as typed into a modify dialog.
#include "virtualport/virtual_port_manager.h"
#include "virtualport/virtual_port_types.h"

#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <cstdio>
#include <unistd.h>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// A whole number as the parser keeps it: values beyond the type stay at its largest of their sign.
template <typename T>
T saturated(const QString &field)
{
    const QString t = field.trimmed();
    bool ok = false;
    const qlonglong value = t.toLongLong(&ok);
    const bool negative = t.startsWith(QLatin1Char('-'));
    if (!ok)
        return negative ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
    if (value > std::numeric_limits<T>::max())
        return std::numeric_limits<T>::max();
    if (value < std::numeric_limits<T>::min())
        return std::numeric_limits<T>::min();
    return static_cast<T>(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<int>(size));

    QString error;
    const LineSettings settings = parse_line_settings(text, &error);
    const QStringList fields = text.split(QLatin1Char(','));
    if (error.isEmpty()) {
        check(fields.size() >= 4);
        check(settings.baud == saturated<qint64>(fields.at(0)));
        check(settings.data_bits == saturated<int>(fields.at(2)));
        // What was read prints back to the same settings.
        static const char parity_letters[] = {'N', 'E', 'O', 'M', 'S'};
        const char parity = parity_letters[static_cast<int>(settings.parity)];
        const char *stop = settings.stop_bits == LineStopBits::OneAndHalf ? "1.5"
                           : settings.stop_bits == LineStopBits::Two      ? "2"
                                                                          : "1";
        const QString printed = QStringLiteral("%1,%2,%3,%4").arg(settings.baud).arg(QLatin1Char(parity)).arg(settings.data_bits).arg(QLatin1String(stop));
        QString again_error;
        check(parse_line_settings(printed, &again_error) == settings && again_error.isEmpty());
    } else {
        check(settings == LineSettings {});
    }

    // The manager's own entry point gives the same settings (its failure line goes to stdout).
    static VirtualPortManager *manager = [] {
        VirtualPortPlaces places;
        places.device_folder = QStringLiteral("/nonexistent-corvane-fuzz");
        places.list_serial_ports = [] { return QStringList(); };
        std::freopen("/dev/null", "w", stdout);
        return new VirtualPortManager(places);
    }();
    check(manager->_parse_serial_params(text) == settings);
    return 0;
}
