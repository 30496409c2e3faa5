// The three send boxes with one long line of text (no blank in it): the time to put it in and
// show it, to type one character at its end, to read it back, and the time of a whole send through
// the serial tab (to a socat pty) and the message tab (TCP to a loopback listener), the bytes
// checked at the other end. The box a plain Qt text edit makes of the same text with the wrap mode
// that needs no search for word boundaries is measured beside them, as the floor.
//
//   bench_send_box                               sizes 64 KiB, 256 KiB, 1 MiB
//   bench_send_box --sizes 65536,131072          other sizes (bytes)

#include "app/main_window.h"
#include "serial/receive_display.h"
#include "loopback_peer.h"
#include "socat_pair.h"
#include "test_main.h"
#include "virtualport/port_control_panel.h"
#include "virtualport/virtual_port_types.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>

#include <cstdio>
#include <memory>
#include <thread>

namespace {

QString one_line(int size)
{
    QString text;
    text.reserve(size);
    for (int i = 0; i < size; ++i)
        text += QLatin1Char(char('a' + i % 26));
    return text;
}

double ms_since(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

// Fill, show, type at the end, read back: milliseconds of each.
struct BoxTimes {
    double fill = 0;
    double type = 0;
    double read = 0;
    bool same = false;
};

BoxTimes time_box(QTextEdit *box, const QString &text)
{
    BoxTimes t;
    box->clear();
    QCoreApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    box->setPlainText(text);
    box->repaint();
    QCoreApplication::processEvents();
    t.fill = ms_since(clock);
    box->setFocus();
    box->moveCursor(QTextCursor::End);
    clock.restart();
    QTest::keyClick(box, Qt::Key_X);
    box->repaint();
    QCoreApplication::processEvents();
    t.type = ms_since(clock);
    clock.restart();
    const QString back = box->toPlainText();
    t.read = ms_since(clock);
    t.same = back == text + QLatin1Char('x');
    return t;
}

void print_box(const char *name, int size, const BoxTimes &t)
{
    std::printf("| %s | %d | %.0f | %.0f | %.1f | %s |\n", name, size, t.fill, t.type, t.read, t.same ? "equal" : "DIFFERENT");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    corvane_test::prepare_environment();
    CorvaneApplication app(argc, argv);
    QList<int> sizes = {64 * 1024, 256 * 1024, 1024 * 1024};
    const QStringList args = app.arguments();
    const int at = int(args.indexOf(QStringLiteral("--sizes")));
    if (at >= 0 && at + 1 < args.size()) {
        sizes.clear();
        for (const QString &size : args[at + 1].split(QLatin1Char(',')))
            sizes << size.toInt();
    }

    EnhancedVorizuZovivede window;
    window.resize(1200, 800);
    window.show();
    QTest::qWait(400);
    auto record = std::make_shared<VirtualPortRecord>();
    record->name = QStringLiteral("bench");
    PortControlPanel panel(QStringLiteral("/nonexistent/ttyV0"), record, &window);
    panel.resize(500, 500);
    panel.show();
    QTextEdit floor_box;
    floor_box.setFont(QFont(QStringLiteral("Courier"), 10));
    floor_box.setMaximumHeight(150);
    floor_box.setWordWrapMode(QTextOption::WrapAnywhere);
    floor_box.resize(400, 150);
    floor_box.show();

    std::printf("| Box | Characters | Fill and show (ms) | Type one at the end (ms) | Read back (ms) | Text |\n"
                "|---|---|---|---|---|---|\n");
    for (const int size : sizes) {
        const QString text = one_line(size);
        window.tab_widget->setCurrentIndex(0);
        print_box("serial send_text", size, time_box(window.send_text, text));
        window.tab_widget->setCurrentIndex(1);
        print_box("message_send_text", size, time_box(window.message_send_text, text));
        print_box("port panel send_text", size, time_box(panel.send_text, text));
        print_box("floor: QTextEdit, wrap anywhere", size, time_box(&floor_box, text));
    }

    // Whole sends: the click until the echo or the log row is on screen, the bytes read at the other end.
    std::printf("\n| Send | Characters | Click until shown (ms) | Bytes at the other end |\n|---|---|---|---|\n");
    corvane_test::SocatPair pair;
    corvane_test::TcpListener listener;
    corvane_test::TcpPeer server_side;
    window.tab_widget->setCurrentIndex(1);
    window.message_conn_type_combo->setCurrentIndex(1);
    window.message_target_ip_edit->setText(QStringLiteral("127.0.0.1"));
    window.message_target_port_edit->setText(QString::number(listener.port()));
    window.message_conn_btn->click();
    const bool tcp_ok = listener.accept(server_side) && QTest::qWaitFor([&] { return bool(window.message_tcp_socket); }, 3000);
    window.tab_widget->setCurrentIndex(0);
    window.port_combo->addItem(pair.a());
    window.port_combo->setCurrentText(pair.a());
    window.append_chars_edit->clear();
    window.toggle_serial();
    corvane_test::RawPty device(pair.b());
    for (const int size : sizes) {
        const QString text = one_line(size);
        if (window.is_serial_open()) {
            window.tab_widget->setCurrentIndex(0);
            window.send_text->setPlainText(text);
            QCoreApplication::processEvents();
            QByteArray got;
            std::thread reader([&] { got = device.read_exactly(size, 30000); });
            const qint64 before = window.send_count;
            QElapsedTimer clock;
            clock.start();
            window.send_btn->click();
            // Until the echo is on screen (the display lays out once per frame).
            if (!QTest::qWaitFor([&] { return window.send_count >= before + size; }, 30000))
                std::printf("the echo did not come\n");
            window.receive_display->flush();
            window.repaint();
            QCoreApplication::processEvents();
            const double took = ms_since(clock);
            reader.join();
            std::printf("| serial tab | %d | %.0f | %lld%s |\n", size, took, static_cast<long long>(got.size()),
                        got == text.toLatin1() ? ", equal" : ", DIFFERENT");
        }
        if (tcp_ok) {
            window.tab_widget->setCurrentIndex(1);
            window.message_send_text->setPlainText(text);
            QCoreApplication::processEvents();
            QByteArray got;
            std::thread reader([&] { got = server_side.read_exactly(size, 30000); });
            QElapsedTimer clock;
            clock.start();
            window.message_send_btn->click();
            window.repaint();
            QCoreApplication::processEvents();
            const double took = ms_since(clock);
            reader.join();
            std::printf("| message tab (TCP client) | %d | %.0f | %lld%s |\n", size, took,
                        static_cast<long long>(got.size()), got == text.toLatin1() ? ", equal" : ", DIFFERENT");
        }
        std::fflush(stdout);
    }
    if (window.is_serial_open())
        window.toggle_serial();
    return 0;
}
