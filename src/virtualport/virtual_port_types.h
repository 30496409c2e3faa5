// The records of the virtual port subsystem: a port, its status, its counters, its line settings.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class ChildProcess;
class PortConnection;

// Parity of a line, as a SerialParamString names it.
enum class LineParity { None, Even, Odd, Mark, Space };
enum class LineStopBits { One, OneAndHalf, Two };

// Parsed form of a SerialParamString such as "9600,N,8,1".
struct LineSettings {
    qint64 baud = 9600;
    LineParity parity = LineParity::None;
    int data_bits = 8;
    LineStopBits stop_bits = LineStopBits::One;

    bool operator==(const LineSettings &other) const
    {
        return baud == other.baud && parity == other.parity && data_bits == other.data_bits &&
               stop_bits == other.stop_bits;
    }
};

// Reads "{baud},{parity},{data bits},{stop bits}". Blanks around fields and fields after the fourth
// are ignored; an unknown parity means none and an unknown stop-bit text means one. With fewer than
// four fields, or a baud or data-bit field that is not a whole number, the result is the default
// settings and *error (when given) says why.
LineSettings parse_line_settings(const QString &text, QString *error = nullptr);

// One end of a virtual pair. The identity fields never change after creation; `connected`,
// `serial` and `baudrate` belong to the manager and are only touched under its lock.
struct VirtualPortRecord {
    QString name;
    QString com;
    QString ip = QStringLiteral("127.0.0.1");
    QString port = QStringLiteral("0");
    QString params = QStringLiteral("9600,N,8,1");
    // Absent on a row that a modify replaced (such rows carry only the five shown fields).
    std::optional<QString> pair_with;
    std::optional<QString> pair_name;
    // The pair's socat child; absent for tty0tty pairs.
    std::shared_ptr<ChildProcess> process;

    bool connected = false;
    std::shared_ptr<PortConnection> serial;
    std::optional<int> baudrate;
};

using VirtualPortRecordPtr = std::shared_ptr<VirtualPortRecord>;

struct PortStatus {
    bool connected = false;
    qint64 send_count = 0;
    qint64 receive_count = 0;
};

struct PortStatistics {
    qint64 send_count = 0;
    qint64 receive_count = 0;
    bool connected = false;
    QString com_port;
    int baudrate = 9600;
};
