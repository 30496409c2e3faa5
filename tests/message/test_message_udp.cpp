// The message tab's UDP endpoint against real senders on 127.0.0.1: validation, bind failures,
// long, empty and many-sender datagrams, and closing.

#include "test_main.h"
#include "window_fixture.h"

#include "app/main_window.h"
#include "loopback_peer.h"
#include "message/message_workers.h"
#include "message_rows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QFile>

#include <algorithm>
#include <QTableWidget>

#include <sys/socket.h>

#include <chrono>
#include <thread>

using corvane_test::message_rows;
using corvane_test::message_rows_of;
using corvane_test::UdpPeer;

class TestMessageUdp : public QObject, corvane_test::WindowFixture
{
    Q_OBJECT

    void press_bind(const QString &ip, const QString &port)
    {
        window->message_conn_type_combo->setCurrentIndex(2);
        window->message_local_ip_combo->setEditText(ip);
        window->message_local_port_edit->setText(port);
        window->message_conn_btn->click();
    }

    quint16 bind_loopback()
    {
        const quint16 port = corvane_test::unused_udp_port();
        press_bind(QStringLiteral("127.0.0.1"), QString::number(port));
        return window->message_udp_socket ? port : 0;
    }

    QString local_texts() const { return QStringLiteral("127.0.0.1:") + window->message_local_port_edit->text(); }

private slots:
    void initTestCase() { warm_up(); }
    void init() { open_window(); }
    void cleanup() { close_window(); }

    void bind_refused_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("box");
        QTest::newRow("empty port") << "127.0.0.1" << "" << "Warning|Please enter local port";
        QTest::newRow("port 0") << "127.0.0.1" << "0" << "Warning|Invalid port";
        QTest::newRow("port 65536") << "127.0.0.1" << "65536" << "Warning|Invalid port";
        QTest::newRow("not a number") << "127.0.0.1" << "5x" << "Error|Bind failed: invalid port number: '5x'";
        // Binding only; nothing is sent to this documentation address.
        QTest::newRow("address not on this host") << "192.0.2.1" << "40000"
                                                  << "Error|Bind failed: Cannot assign requested address";
        QTest::newRow("words after the address") << "127.0.0.1 x" << "40000"
                                                 << "Error|Bind failed: Name or service not known";
    }

    void bind_refused()
    {
        QFETCH(QString, ip);
        QFETCH(QString, port);
        QFETCH(QString, box);
        press_bind(ip, port);
        QCOMPARE(recorder->box_summaries(), QStringList{box});
        QVERIFY(!window->message_udp_socket);
        QCOMPARE(window->message_conn_btn->text(), QStringLiteral("Bind"));
        QCOMPARE(window->message_table->rowCount(), 0);
        // The next press binds.
        QVERIFY(bind_loopback() != 0);
        QCOMPARE(window->message_conn_btn->text(), QStringLiteral("Close"));
    }

    void bound_and_receiving()
    {
        const quint16 port = bind_loopback();
        QVERIFY(port != 0);
        QCOMPARE(message_rows(*window), QStringList{QStringLiteral("System|UDP|Info|UDP bound to 127.0.0.1:%1").arg(port)});
        QCOMPARE(window->message_conn_status_label->text(), QStringLiteral("UDP Ready"));

        UdpPeer first, second;
        QVERIFY(first.send_to(port, "one"));
        QTRY_COMPARE(message_rows_of(*window, QStringLiteral("UDP Receive")).size(), 1);
        QVERIFY(second.send_to(port, "two"));
        QTRY_COMPARE(message_rows_of(*window, QStringLiteral("UDP Receive")).size(), 2);
        QCOMPARE(message_rows_of(*window, QStringLiteral("UDP Receive")),
                 (QStringList{first.text() + QLatin1Char('|') + local_texts() + QStringLiteral("|one"),
                              second.text() + QLatin1Char('|') + local_texts() + QStringLiteral("|two")}));
    }

    // A datagram after a quiet spell is in the table as soon as the event loop passes once (no
    // frame timer in between); one that follows it within a frame waits for the frame, and comes.
    void lone_datagram_shows_at_once_a_stream_follows()
    {
        const quint16 port = bind_loopback();
        QVERIFY(port != 0);
        QTest::qWait(200);
        const auto queued = [this] {
            // The worker has received it and queued its event, which only the GUI thread runs.
            QElapsedTimer clock;
            clock.start();
            while (window->message_event_gate->waiting_weight() == 0 && clock.elapsed() < 10000)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return window->message_event_gate->waiting_weight() > 0;
        };
        UdpPeer sender;
        for (int round = 0; round < 3; ++round) {
            const int rows = window->message_table->rowCount();
            QVERIFY(sender.send_to(port, QByteArray("alone ") + QByteArray::number(round)));
            QVERIFY(queued());
            QCoreApplication::sendPostedEvents();
            QCOMPARE(window->message_table->rowCount(), rows + 1);
            QCOMPARE(window->message_table->item(rows, 4)->text(), QStringLiteral("alone %1").arg(round));
            QVERIFY(sender.send_to(port, "next"));
            QTRY_COMPARE(window->message_table->rowCount(), rows + 2);
            QCOMPARE(window->message_table->item(rows + 1, 4)->text(), QStringLiteral("next"));
            QTest::qWait(200);
        }
    }

    // Datagrams that wait in the socket together are taken in one go; each row still names its own
    // sender and holds its own bytes, in the order they came.
    void datagrams_taken_together_keep_their_senders_and_order()
    {
        const quint16 port = bind_loopback();
        QVERIFY(port != 0);
        MessageEventGate &gate = *window->message_event_gate;
        // While more than the gate's limit waits for the GUI thread (which runs nothing until the
        // test spins the event loop), the receive thread reads at most one batch more; the rest
        // waits in the socket and is taken in one go.
        gate.post(nullptr, [](EnhancedVorizuZovivede &) {}, MessageEventGate::kBacklogLimit + 1);
        UdpPeer a, b, c;
        QVERIFY(a.send_to(port, "a1"));
        QByteArray big;
        for (int i = 0; i < 5000; ++i)
            big.append(char('a' + i % 26));
        const QList<std::pair<UdpPeer *, QByteArray>> sent = {
            {&b, QByteArray()}, {&a, "a2"}, {&a, "a3"}, {&c, big}, {&b, "b2"}, {&c, "c2"}, {&a, "a4"}};
        for (const auto &datagram : sent)
            QVERIFY(datagram.first->send_to(port, datagram.second));
        QStringList expected{a.text() + QLatin1Char('|') + local_texts() + QStringLiteral("|a1")};
        for (const auto &datagram : sent)
            expected << datagram.first->text() + QLatin1Char('|') + local_texts() + QLatin1Char('|') +
                            QString::fromLatin1(datagram.second.left(kMessageReceiveSize));
        QTRY_COMPARE(message_rows_of(*window, QStringLiteral("UDP Receive")), expected);
    }

    void long_and_empty_datagrams()
    {
        const quint16 port = bind_loopback();
        UdpPeer sender;
        QByteArray big;
        for (int i = 0; i < 5000; ++i)
            big.append(char('A' + i % 26));
        QVERIFY(sender.send_to(port, big));
        QVERIFY(sender.send_to(port, QByteArray()));
        QTRY_COMPARE(message_rows_of(*window, QStringLiteral("UDP Receive")).size(), 2);
        const QStringList rows = message_rows_of(*window, QStringLiteral("UDP Receive"));
        QCOMPARE(rows[0].section(QLatin1Char('|'), 2), QString::fromLatin1(big.left(4096)));
        QCOMPARE(rows[1], sender.text() + QLatin1Char('|') + local_texts() + QLatin1Char('|'));
    }

    void receive_buffer_raised_to_the_system_limit()
    {
        QVERIFY(bind_loopback() != 0);
        int granted = 0;
        socklen_t length = sizeof granted;
        QVERIFY(::getsockopt(window->message_udp_socket->fd(), SOL_SOCKET, SO_RCVBUF, &granted, &length) == 0);
        QFile limit(QStringLiteral("/proc/sys/net/core/rmem_max"));
        QVERIFY(limit.open(QIODevice::ReadOnly));
        // The system doubles what it is asked for, for its own bookkeeping.
        QCOMPARE(granted, 2 * limit.readAll().trimmed().toInt());
    }

    void datagrams_dropped_by_the_system_are_counted_and_shown()
    {
        const quint16 port = bind_loopback();
        QVERIFY(!window->message_udp_drop_label->isVisibleTo(window->message_tab));
        // The GUI thread takes no events while the flood comes: the receive thread stops at the
        // gate's limit, the socket's buffer fills, and the system drops the rest.
        UdpPeer sender;
        const QByteArray datagram(1000, 'd');
        int buffer = 0;
        socklen_t length = sizeof buffer;
        QVERIFY(::getsockopt(window->message_udp_socket->fd(), SOL_SOCKET, SO_RCVBUF, &buffer, &length) == 0);
        const qint64 wanted_bytes = 2 * MessageEventGate::kBacklogLimit + 2 * qint64(buffer);
        const int sent = int(wanted_bytes / datagram.size());
        for (int i = 0; i < sent; ++i)
            QVERIFY(sender.send_to(port, datagram));
        QTRY_VERIFY_WITH_TIMEOUT(window->message_udp_drop_label->isVisibleTo(window->message_tab), 30000);
        // Every datagram is either logged or counted as dropped.
        const auto logged = [&] {
            return int(std::count_if(window->message_received_data.begin(), window->message_received_data.end(),
                                     [](const MessageRecord &record) { return record.type == QLatin1String("UDP Receive"); }));
        };
        QTRY_COMPARE_WITH_TIMEOUT(int(window->message_udp_dropped) + logged(), sent, 30000);
        const QString count = QString::number(window->message_udp_dropped);
        QVERIFY(window->message_udp_dropped > 0);
        QCOMPARE(window->message_udp_drop_label->text(), QStringLiteral("Dropped by the system: %1").arg(count));
        window->switch_language(QStringLiteral("zh"));
        QCOMPARE(window->message_udp_drop_label->text(), QStringLiteral("被系统丢弃：%1").arg(count));
        window->switch_language(QStringLiteral("en"));
        QCOMPARE(window->message_udp_drop_label->text(), QStringLiteral("Dropped by the system: %1").arg(count));
        // Closing keeps the last count in view; the next bind starts from none.
        window->message_conn_btn->click();
        QVERIFY(window->message_udp_drop_label->isVisibleTo(window->message_tab));
        QVERIFY(bind_loopback() != 0);
        QVERIFY(!window->message_udp_drop_label->isVisibleTo(window->message_tab));
    }

    void hex_display_of_a_datagram()
    {
        window->message_hex_display->setChecked(true);
        const quint16 port = bind_loopback();
        UdpPeer sender;
        QVERIFY(sender.send_to(port, QByteArray("\x01\xfe", 2)));
        QTRY_COMPARE(message_rows_of(*window, QStringLiteral("UDP Receive")).size(), 1);
        QVERIFY(message_rows_of(*window, QStringLiteral("UDP Receive")).first().endsWith(QLatin1String("|01 FE")));
    }

    // A row keeps the bytes that arrived: under HEX display, bytes that are no valid UTF-8 show as
    // they came, not as the UTF-8 of their replacement characters; valid text follows the display
    // rule as before (hexadecimal-looking text stays as it is).
    void hex_display_shows_the_bytes_that_arrived()
    {
        const quint16 port = bind_loopback();
        UdpPeer sender;
        QVERIFY(sender.send_to(port, QByteArray("\xff\x00\x80\x41\xc3", 5)));
        QVERIFY(sender.send_to(port, "cafe"));
        QVERIFY(sender.send_to(port, QByteArray("\xc3\xa9t\xc3\xa9")));
        QTRY_COMPARE(message_rows_of(*window, QStringLiteral("UDP Receive")).size(), 3);
        const auto contents = [&] {
            QStringList out;
            for (const QString &row : message_rows_of(*window, QStringLiteral("UDP Receive")))
                out << row.section(QLatin1Char('|'), 2);
            return out;
        };
        const QString replaced = QString(QChar(0xFFFD)) + QChar(0) + QChar(0xFFFD) + QStringLiteral("A") + QChar(0xFFFD);
        QCOMPARE(contents(), (QStringList{replaced, QStringLiteral("cafe"), QString::fromUtf8("\xc3\xa9t\xc3\xa9")}));
        window->message_hex_display->setChecked(true);
        QCOMPARE(contents(), (QStringList{QStringLiteral("FF 00 80 41 C3"), QStringLiteral("cafe"), QStringLiteral("C3 A9 74 C3 A9")}));
        // The search still looks at the kept text.
        window->search_edit->setText(QString(QChar(0xFFFD)));
        QCOMPARE(contents(), QStringList{QStringLiteral("FF 00 80 41 C3")});
        window->search_edit->clear();
        window->message_hex_display->setChecked(false);
        QCOMPARE(contents().first(), replaced);
        QCOMPARE(window->message_received_data.last().content, QString::fromUtf8("\xc3\xa9t\xc3\xa9"));
    }

    void close_writes_no_row_and_frees_the_port()
    {
        const quint16 port = bind_loopback();
        QElapsedTimer clock;
        clock.start();
        window->message_conn_btn->click();
        QVERIFY(clock.elapsed() < 900); // not the 1 s receive time-out
        QVERIFY(!window->message_udp_socket);
        QCOMPARE(window->message_conn_btn->text(), QStringLiteral("Bind"));
        QCOMPARE(window->message_conn_status_label->text(), QStringLiteral("Not Connected"));
        QCOMPARE(window->message_table->rowCount(), 1);
        UdpPeer sender;
        QVERIFY(sender.send_to(port, "after close"));
        QTest::qWait(300);
        QCOMPARE(window->message_table->rowCount(), 1);

        // A bind right after gets every datagram; the old thread takes none of them.
        press_bind(QStringLiteral("127.0.0.1"), QString::number(port));
        QVERIFY(window->message_udp_socket);
        for (int i = 0; i < 20; ++i)
            QVERIFY(sender.send_to(port, QByteArray::number(i)));
        QTRY_COMPARE(message_rows_of(*window, QStringLiteral("UDP Receive")).size(), 20);
    }

    void close_refused_while_auto_send_is_checked()
    {
        bind_loopback();
        {
            const QSignalBlocker quiet(window->message_auto_send);
            window->message_auto_send->setChecked(true);
        }
        window->message_conn_btn->click();
        QCOMPARE(recorder->box_summaries(),
                 QStringList{QStringLiteral("Warning|Auto send is running, please stop it first")});
        QVERIFY(window->message_udp_socket);
        QCOMPARE(window->message_conn_btn->text(), QStringLiteral("Close"));
    }
};

CORVANE_TEST_MAIN(TestMessageUdp)
#include "test_message_udp.moc"
