// SerialTab: the serial tab of a real window on one end of a socat pair.
#include "serial_tab.h"

#include "common/log_text_view.h"
#include "serial/receive_display.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QTextEdit>
#include <QtTest>

#include <unistd.h>

namespace corvane_test {

// Members are built in declaration order, so socat has been started and its links waited for
// before the window exists; at the end peer closes first and the pair goes after the window.
SerialTab::SerialTab()
{
    choose(pair.a());
    peer = std::make_unique<RawPty>(pair.b());
}

void SerialTab::choose(const QString &port)
{
    // findText gives -1 for an absent port; adding only then keeps repeated calls from piling up
    // duplicate items.
    if (window.port_combo->findText(port) < 0)
        window.port_combo->addItem(port);
    window.port_combo->setCurrentText(port);
}

bool SerialTab::open()
{
    window.toggle_serial();
    return window.is_serial_open();
}

QString SerialTab::shown()
{
    window.receive_display->flush();
    return window.receive_text->toPlainText();
}

QStringList SerialTab::lines()
{
    // An empty display gives one empty string, and "a\n" gives "a" and "".
    return shown().split(QLatin1Char('\n'));
}

bool SerialTab::feed(const QByteArray &bytes)
{
    const qint64 before = window.receive_count;
    QElapsedTimer clock;
    clock.start();
    // Written without blocking, so that the window's event loop reads while the pty fills.
    int done = 0;
    while (done < bytes.size() && clock.elapsed() < 30000) {
        const ssize_t n = ::write(peer->fd(), bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n > 0)
            done += static_cast<int>(n);
        else
            QTest::qWait(2);
    }
    // Both loops share one 30 s clock. The final test is for equality, so surplus bytes fail too:
    // from 100, feeding 20 must end at 120.
    while (window.receive_count < before + bytes.size() && clock.elapsed() < 30000)
        QTest::qWait(5);
    return window.receive_count == before + bytes.size();
}

bool SerialTab::wait_for_sends(int timeout_ms)
{
    return QTest::qWaitFor([this] { return !window.serial_send_running() && window.serial_reply_id == 0; }, timeout_ms);
}

} // namespace corvane_test
