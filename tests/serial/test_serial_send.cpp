// The serial tab's sends in the background: a peer that stops reading, progress, stop, the
// no-progress failure, replies and ticks that wait, and closing the port or window mid-send.
#include "app/main_window.h"
#include "common/serial_port_handle.h"
#include "serial/receive_display.h"
#include "serial/serial_port_worker.h"
#include "serial_tab.h"
#include "socat_pair.h"
#include "common/log_text_view.h"
#include "test_main.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTextEdit>
#include <QTimer>

using corvane_test::SerialTab;

namespace {

// Lines of printable text, many times more than the pty pair buffers (about 150 KB).
QString big_text(int bytes)
{
    const QString line = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-+\n");
    QString out;
    out.reserve(bytes + line.size());
    while (out.size() < bytes)
        out += line;
    out.truncate(bytes);
    return out;
}

// True once a zero-time timer posted now has run: the GUI thread is taking events.
bool event_loop_answers()
{
    bool answered = false;
    QTimer::singleShot(0, [&answered] { answered = true; });
    return QTest::qWaitFor([&answered] { return answered; }, 5000);
}

// The tab on a pty at 50 baud: a pty does not pace its bytes, but the no-progress limit (64
// characters at that rate, 12.8 s) leaves a test all the time it needs while its peer does not read.
void slow_limit(SerialTab &tab)
{
    tab.window.baud_combo->setEditText(QStringLiteral("50"));
}

int count_matches(const QString &text, const QString &pattern)
{
    int n = 0;
    for (auto it = QRegularExpression(pattern).globalMatch(text); it.hasNext(); it.next())
        ++n;
    return n;
}

} // namespace

class TestSerialSend : public QObject
{
    Q_OBJECT

private slots:
    void large_send_to_a_peer_that_stops_reading();
    void clearing_after_a_send_keeps_what_was_typed_meanwhile();
    void stopped_send();
    void no_progress_fails_with_one_box();
    void queued_sends_end_with_a_failed_one_data();
    void queued_sends_end_with_a_failed_one();
    void auto_send_waits_and_fails_once();
    void replies_wait_for_a_running_send();
    void closing_the_port_ends_a_send();
    void closing_the_window_during_a_blocked_send();
    void closing_during_a_held_send_throws_away_its_queue_data();
    void closing_during_a_held_send_throws_away_its_queue();
};

void TestSerialSend::large_send_to_a_peer_that_stops_reading()
{
    SerialTab tab;
    QVERIFY(tab.pair.started());
    slow_limit(tab);
    QVERIFY(tab.open());
    tab.window.show();
    const QString text = big_text(1 << 20);
    tab.window.send_text->setPlainText(text);
    tab.window.append_chars_edit->clear();
    tab.window.send_btn->click();

    // The peer reads nothing: the send waits in the background, the window goes on.
    QVERIFY(tab.window.serial_send_running());
    QTRY_VERIFY_WITH_TIMEOUT(tab.window.serial_send_progress_label->isVisible(), 30000);
    QVERIFY(tab.window.serial_send_stop_btn->isVisible());
    QVERIFY(event_loop_answers());
    QVERIFY(tab.window.serial_send_running());
    const QRegularExpression progress(QStringLiteral("^Sending: (\\d+)/1048576 bytes$"));
    const auto match = progress.match(tab.window.serial_send_progress_label->text());
    QVERIFY2(match.hasMatch(), qPrintable(tab.window.serial_send_progress_label->text()));
    QVERIFY(match.captured(1).toLongLong() < (1 << 20));
    QCOMPARE(tab.window.send_count, qint64(0));
    // A second click meanwhile is a second send, written after the first.
    tab.window.send_text->setPlainText(QStringLiteral("tail"));
    tab.window.send_btn->click();
    QCOMPARE(tab.window.serial_sends.size(), 2);

    // Reading again, the peer gets every byte in order; then come the echoes and the counter.
    const QByteArray got = tab.peer->read_exactly((1 << 20) + 4, 30000);
    QCOMPARE(got.size(), (1 << 20) + 4);
    QVERIFY(got == text.toUtf8() + "tail");
    QTRY_COMPARE_WITH_TIMEOUT(tab.window.send_count, qint64((1 << 20) + 4), 10000);
    QVERIFY(tab.shown().endsWith(QStringLiteral("\n[Send] tail\n\n")));
    QVERIFY(tab.window.send_btn->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!tab.window.serial_send_progress_label->isVisible(), 30000);
    QVERIFY(tab.shown().contains(QStringLiteral("[Send] 0123456789")));
    QVERIFY(tab.dialogs.boxes.isEmpty());
}

// "Clear after send" empties the box of the text that was sent; what the user typed into it while
// the send was on its way stays.
void TestSerialSend::clearing_after_a_send_keeps_what_was_typed_meanwhile()
{
    SerialTab tab;
    QVERIFY(tab.pair.started());
    slow_limit(tab);
    QVERIFY(tab.open());
    tab.window.clear_send_after->setChecked(true);
    tab.window.append_chars_edit->clear();
    const QString text = big_text(1 << 20);
    tab.window.send_text->setPlainText(text);
    tab.window.send_btn->click();
    QVERIFY(event_loop_answers());
    QVERIFY(tab.window.serial_send_running());
    tab.window.send_text->setPlainText(QStringLiteral("AT+NEXT"));
    QCOMPARE(tab.peer->read_exactly(1 << 20, 30000).size(), 1 << 20);
    QTRY_COMPARE_WITH_TIMEOUT(tab.window.send_count, qint64(1 << 20), 10000);
    QCOMPARE(tab.window.send_text->toPlainText(), QStringLiteral("AT+NEXT"));

    // The text that was sent is still cleared once written.
    tab.window.send_btn->click();
    QCOMPARE(tab.peer->read_exactly(7), QByteArray("AT+NEXT"));
    QTRY_COMPARE_WITH_TIMEOUT(tab.window.send_count, qint64((1 << 20) + 7), 30000);
    QCOMPARE(tab.window.send_text->toPlainText(), QString());
    QVERIFY(tab.dialogs.boxes.isEmpty());
}

void TestSerialSend::stopped_send()
{
    SerialTab tab;
    QVERIFY(tab.pair.started());
    slow_limit(tab);
    QVERIFY(tab.open());
    tab.window.show();
    tab.window.send_text->setPlainText(big_text(1 << 20));
    tab.window.append_chars_edit->clear();
    tab.window.send_btn->click();
    QTRY_VERIFY_WITH_TIMEOUT(tab.window.serial_send_stop_btn->isVisible(), 30000);
    tab.window.serial_send_stop_btn->click();
    QTRY_VERIFY_WITH_TIMEOUT(!tab.window.serial_send_running(), 30000);

    const QRegularExpression stopped(QStringLiteral("^Send stopped: (\\d+)/1048576 bytes written$"));
    const QStringList lines = tab.lines();
    QCOMPARE(lines.size(), 3); // opened, stopped, and the empty rest after the last line break
    const auto match = stopped.match(lines.at(1));
    QVERIFY2(match.hasMatch(), qPrintable(tab.shown()));
    const int written = match.captured(1).toInt();
    QVERIFY(written > 0 && written < (1 << 20));
    QVERIFY(tab.dialogs.boxes.isEmpty());
    QCOMPARE(tab.window.send_count, qint64(0));
    QVERIFY(tab.window.send_btn->isEnabled());
    QVERIFY(!tab.window.serial_send_stop_btn->isVisible());
    // What the device took before the stop arrives, and nothing after it.
    QCOMPARE(tab.peer->read_until_quiet(500, 20000).size(), written);

    // Stop with a second send queued behind the running one: both end, the queued one before
    // any byte of it went (its line may come first: it ends at once, the running one when its
    // write returns).
    tab.window.receive_display->clear();
    tab.window.send_text->setPlainText(big_text(1 << 20));
    tab.window.send_btn->click();
    tab.window.send_text->setPlainText(QStringLiteral("queued"));
    tab.window.send_btn->click();
    QCOMPARE(tab.window.serial_sends.size(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(tab.window.serial_send_stop_btn->isVisible(), 30000);
    tab.window.serial_send_stop_btn->click();
    QTRY_VERIFY_WITH_TIMEOUT(!tab.window.serial_send_running(), 30000);
    QStringList both = tab.lines();
    QCOMPARE(both.size(), 3);
    const QString queued_line = QStringLiteral("Send stopped: 0/6 bytes written");
    QVERIFY2(both.removeOne(queued_line), qPrintable(tab.shown()));
    QVERIFY2(stopped.match(both.at(0)).hasMatch(), qPrintable(tab.shown()));
    const int first_written = stopped.match(both.at(0)).captured(1).toInt();
    QCOMPARE(tab.peer->read_until_quiet(500, 20000).size(), first_written);
    QCOMPARE(tab.window.send_count, qint64(0));

    // The port works on: a short send goes through at once.
    tab.window.send_text->setPlainText(QStringLiteral("AT"));
    tab.window.send_btn->click();
    QCOMPARE(tab.peer->read_exactly(2), QByteArray("AT"));
    QTRY_COMPARE_WITH_TIMEOUT(tab.window.send_count, qint64(2), 30000);
}

// A device that takes nothing for max(2 s, 64 character times) fails the send: one box that says
// how many bytes went, no echo, no count.
void TestSerialSend::no_progress_fails_with_one_box()
{
    SerialTab tab;
    QVERIFY(tab.pair.started());
    QVERIFY(tab.open()); // 9600 baud: 64 characters take 67 ms, so the limit is 2 s
    tab.window.send_text->setPlainText(big_text(1 << 20));
    tab.window.clear_send_after->setChecked(true);
    tab.window.send_btn->click();
    QTRY_COMPARE_WITH_TIMEOUT(tab.dialogs.boxes.size(), 1, 20000);
    const dialogs::BoxRequest box = tab.dialogs.boxes.at(0);
    QCOMPARE(box.kind, dialogs::BoxKind::Critical);
    QCOMPARE(box.title, QStringLiteral("Error"));
    const QRegularExpression text(
        QStringLiteral("^Send failed: the device took no byte for 2000 ms, (\\d+)/1048578 bytes written$"));
    const auto match = text.match(box.text);
    QVERIFY2(match.hasMatch(), qPrintable(box.text));
    QVERIFY(match.captured(1).toInt() > 0);
    QVERIFY(!tab.window.serial_send_running());
    QCOMPARE(tab.window.send_count, qint64(0));
    QVERIFY(!tab.shown().contains(QStringLiteral("[Send]")));
    QVERIFY(!tab.window.send_text->toPlainText().isEmpty());
    QVERIFY(tab.window.send_btn->isEnabled());
    QTest::qWait(300);
    QCOMPARE(tab.dialogs.boxes.size(), 1);

    // The same message in Chinese.
    tab.dialogs.clear();
    tab.window.switch_language(QStringLiteral("zh"));
    tab.peer->read_until_quiet(300, 20000); // the peer empties the pair
    tab.window.send_btn->click();
    QTRY_COMPARE_WITH_TIMEOUT(tab.dialogs.boxes.size(), 1, 20000);
    QVERIFY2(QRegularExpression(QStringLiteral("^发送失败: 设备 2000 毫秒内未接收任何字节, 已写入 \\d+/1048578 字节$"))
                 .match(tab.dialogs.boxes.at(0).text)
                 .hasMatch(),
             qPrintable(tab.dialogs.boxes.at(0).text));
}

// Sends clicked while the device takes nothing queue behind each other; when the first one fails
// the user gets one box for it, and the ones behind it end at once with their lines, rather than
// each failing in turn with a box of its own stacked on the first.
void TestSerialSend::queued_sends_end_with_a_failed_one_data()
{
    QTest::addColumn<bool>("vanish");
    QTest::newRow("device takes nothing") << false;
    QTest::newRow("device vanishes") << true;
}

void TestSerialSend::queued_sends_end_with_a_failed_one()
{
    QFETCH(bool, vanish);
    SerialTab tab;
    QVERIFY(tab.pair.started());
    QVERIFY(tab.open()); // 9600 baud: no progress for 2 s fails a send
    tab.window.append_chars_edit->clear();
    tab.window.send_text->setPlainText(big_text(1 << 20));
    tab.window.send_btn->click();
    tab.window.send_text->setPlainText(QStringLiteral("two"));
    tab.window.send_btn->click();
    tab.window.send_text->setPlainText(QStringLiteral("three"));
    tab.window.send_btn->click();
    QCOMPARE(tab.window.serial_sends.size(), 3);
    tab.window.timer->stop(); // the poll's error lines of a vanished device stay out of the way
    tab.window.receive_display->clear();
    // The box stays "open" long enough for a second send to fail, as a user reading it would.
    int boxes_while_open = 0;
    tab.dialogs.on_box = [&](const dialogs::BoxRequest &) {
        tab.dialogs.on_box = nullptr;
        QTest::qWait(3000);
        boxes_while_open = tab.dialogs.boxes.size() - 1;
    };
    if (vanish) {
        QTRY_VERIFY_WITH_TIMEOUT(tab.window.serial_worker->written(tab.window.serial_sends.first().id) > 0, 30000);
        tab.pair.kill();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!tab.dialogs.boxes.isEmpty(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!tab.window.serial_send_running(), 10000);
    QTest::qWait(300);
    QCOMPARE(boxes_while_open, 0);
    QCOMPARE(tab.dialogs.boxes.size(), 1);
    QCOMPARE(tab.dialogs.boxes.at(0).kind, dialogs::BoxKind::Critical);
    QVERIFY2(tab.dialogs.boxes.at(0).text.contains(QStringLiteral("1048576")), qPrintable(tab.dialogs.boxes.at(0).text));
    // The two lines come in the order the sends ended, which the worker decides.
    QStringList lines = tab.lines();
    QCOMPARE(lines.takeLast(), QString());
    lines.sort();
    QCOMPARE(lines, QStringList({QStringLiteral("Send stopped: 0/3 bytes written"),
                                 QStringLiteral("Send stopped: 0/5 bytes written")}));
    QCOMPARE(tab.window.send_count, qint64(0));
    QVERIFY(tab.window.send_btn->isEnabled());
}

// Ticks that come while a tick's send waits for the device are taken up once; a failure of the
// send ends the run with one box and one stop line.
void TestSerialSend::auto_send_waits_and_fails_once()
{
    SerialTab tab;
    QVERIFY(tab.pair.started());
    QVERIFY(tab.open());
    tab.window.send_text->setPlainText(big_text(512 * 1024));
    tab.window.auto_send_interval->setValue(100);
    tab.window.auto_send_check->setChecked(true);
    QTRY_COMPARE_WITH_TIMEOUT(tab.window.auto_send_count, 1, 30000);
    // Several intervals pass while the first send waits: no other send starts.
    QTest::qWait(600);
    QCOMPARE(tab.window.auto_send_count, 1);
    QVERIFY(tab.window.serial_send_running());
    QVERIFY(tab.window.auto_send_tick_pending);

    QTRY_VERIFY_WITH_TIMEOUT(!tab.window.auto_send_check->isChecked(), 20000);
    QTest::qWait(300);
    QCOMPARE(tab.dialogs.boxes.size(), 1);
    QVERIFY(tab.dialogs.boxes.at(0).text.startsWith(QStringLiteral("Send failed: the device took no byte")));
    QCOMPARE(tab.window.auto_send_count, 1);
    const QString shown = tab.shown();
    QCOMPARE(count_matches(shown, QStringLiteral("Auto send stopped")), 1);
    QVERIFY(!shown.contains(QStringLiteral("[Send]")));
    QVERIFY(!tab.window.auto_send_timer->isActive());
    QVERIFY(tab.window.send_btn->isEnabled());
}

// A reply per chunk, but one at a time: the first waits behind the send, later ones fold into one.
// The device holds the tab's output with XOFF (the tab opened with XON/XOFF) and goes on sending.
void TestSerialSend::replies_wait_for_a_running_send()
{
    SerialTab tab;
    QVERIFY(tab.pair.started());
    slow_limit(tab);
    tab.window.flow_control_combo->setCurrentText(QStringLiteral("XON/XOFF"));
    QVERIFY(tab.open());
    QVERIFY(tab.peer->write_all("\x13")); // XOFF: consumed by the tab's line discipline
    QVERIFY(tab.feed("held"));            // once this is read, the XOFF before it is in force
    tab.window.auto_reply_check->setChecked(true);
    tab.window.custom_reply_edit->setText(QStringLiteral("OK"));
    const QString text = big_text(512 * 1024);
    tab.window.send_text->setPlainText(text);
    tab.window.append_chars_edit->clear();
    tab.window.send_btn->click();
    QVERIFY(tab.window.serial_send_running());
    for (const char *chunk : {"one", "two", "three"})
        QVERIFY(tab.feed(chunk));
    QTest::qWait(200);
    QVERIFY(tab.window.serial_send_running());
    QCOMPARE(tab.peer->read_until_quiet(200), QByteArray());

    QVERIFY(tab.peer->write_all("\x11")); // XON
    // The send, then the reply that waited behind it; the folded reply goes once the window has
    // seen that one finish, so the rest is read with the event loop running.
    const QByteArray expected = text.toUtf8() + "OK";
    const QByteArray got = tab.peer->read_exactly(expected.size(), 30000);
    QCOMPARE(got.size(), expected.size());
    QVERIFY(got == expected);
    QByteArray rest;
    QTRY_COMPARE_WITH_TIMEOUT((rest += tab.peer->read_until_quiet(10, 50), rest), QByteArray("OK"), 30000);
    QVERIFY(tab.wait_for_sends());
    QCOMPARE(tab.peer->read_until_quiet(300), QByteArray());
    QTRY_COMPARE_WITH_TIMEOUT(tab.window.send_count, qint64(text.size()), 30000);
    QVERIFY(tab.dialogs.boxes.isEmpty());
}

void TestSerialSend::closing_the_port_ends_a_send()
{
    SerialTab tab;
    QVERIFY(tab.pair.started());
    slow_limit(tab);
    QVERIFY(tab.open());
    tab.window.send_text->setPlainText(big_text(1 << 20));
    tab.window.send_btn->click();
    QVERIFY(event_loop_answers());
    QVERIFY(tab.window.serial_send_running());
    tab.window.open_serial_btn->click();
    QVERIFY(!tab.window.is_serial_open());
    QVERIFY(!tab.window.serial_send_running());
    QStringList lines = tab.lines();
    QCOMPARE(lines.takeLast(), QString());
    QCOMPARE(lines.takeLast(), QStringLiteral("Serial port closed successfully"));
    QVERIFY2(lines.takeLast().startsWith(QStringLiteral("Send stopped: ")), qPrintable(tab.shown()));
    QVERIFY(tab.window.send_btn->isEnabled());
    QTest::qWait(200);
    QVERIFY(tab.dialogs.boxes.isEmpty());
    QString error;
    QVERIFY2(SerialPortHandle::open(tab.pair.a(), SerialSettings {}, &error), qPrintable(error));
}

void TestSerialSend::closing_the_window_during_a_blocked_send()
{
    corvane_test::DialogRecorder dialogs;
    corvane_test::SocatPair pair;
    QVERIFY(pair.started());
    corvane_test::RawPty peer(pair.b()); // never reads
    {
        EnhancedVorizuZovivede window;
        window.port_combo->addItem(pair.a());
        window.port_combo->setCurrentText(pair.a());
        window.baud_combo->setEditText(QStringLiteral("50"));
        window.toggle_serial();
        QVERIFY(window.is_serial_open());
        window.send_text->setPlainText(big_text(1 << 20));
        window.send_btn->click();
        window.show();
        QVERIFY(event_loop_answers());
        QVERIFY(window.serial_send_running());
        QVERIFY(window.close());
        QVERIFY(!window.is_serial_open());
        QTest::qWait(100);
        QVERIFY(dialogs.boxes.isEmpty());
    }
    QString error;
    QVERIFY2(SerialPortHandle::open(pair.a(), SerialSettings {}, &error), qPrintable(error));
}

void TestSerialSend::closing_during_a_held_send_throws_away_its_queue_data()
{
    QTest::addColumn<bool>("window_close");
    QTest::newRow("the port's close") << false;
    QTest::newRow("the window's close") << true;
}

// A device that takes nothing holds a send; closing the port (or the window) ends the send, the
// window answers at once, and the bytes left queued in the driver are not sent afterwards (on a
// UART held by RTS/CTS the close would otherwise wait for them).
void TestSerialSend::closing_during_a_held_send_throws_away_its_queue()
{
    QFETCH(bool, window_close);
    corvane_test::DialogRecorder dialogs;
    corvane_test::PtyDevice device;
    QVERIFY(device.is_open());
    qint64 written = 0;
    {
        EnhancedVorizuZovivede window;
        window.port_combo->addItem(device.slave());
        window.port_combo->setCurrentText(device.slave());
        window.baud_combo->setEditText(QStringLiteral("50"));
        window.toggle_serial();
        QVERIFY(window.is_serial_open());
        window.show();
        window.send_text->setPlainText(big_text(1 << 20));
        window.send_btn->click();
        QVERIFY(window.serial_send_running());
        const quint64 id = window.serial_sends.first().id;
        // More than the device's own input buffer: the rest is queued on the port's side.
        QTRY_VERIFY_WITH_TIMEOUT(window.serial_worker->written(id) > 4096, 10000);
        written = window.serial_worker->written(id);
        if (window_close) {
            QVERIFY(window.close());
        } else {
            window.open_serial_btn->click();
            const QString shown = window.receive_text->toPlainText();
            QVERIFY2(shown.endsWith(QStringLiteral("\nSerial port closed successfully\n")), qPrintable(shown.right(200)));
            QVERIFY(shown.contains(QStringLiteral("\nSend stopped: ")));
        }
        QVERIFY(!window.is_serial_open());
        QVERIFY(event_loop_answers());
        QVERIFY(dialogs.boxes.isEmpty());
    }
    const QByteArray got = device.read_until_closed();
    QVERIFY2(got.size() < written, qPrintable(QStringLiteral("%1 of %2 written bytes arrived").arg(got.size()).arg(written)));
    QVERIFY(got == big_text(1 << 20).toUtf8().left(got.size()));
}

CORVANE_TEST_MAIN(TestSerialSend)
#include "test_serial_send.moc"
