// The virtual port manager's line-settings text ("9600,N,8,1") as typed into a modify dialog.
#include "virtualport/virtual_port_manager.h"
#include "virtualport/virtual_port_types.h"

#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <unistd.h>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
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
        check(QString::number(settings.baud) == QString::number(fields.at(0).trimmed().toInt()));
        check(settings.data_bits == fields.at(2).trimmed().toInt());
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
