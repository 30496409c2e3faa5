// Sending in the three modes against real peers on 127.0.0.1, auto-send runs, the HEX send toggle
// on the send box, and what auto-send ticks do while one of their boxes is open.

#include "test_main.h"
#include "window_fixture.h"

#include "app/main_window.h"
#include "loopback_peer.h"
#include "message/message_workers.h"
#include "message_rows.h"
#include "stdout_capture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>

#include <sys/socket.h>

using corvane_test::message_rows;
using corvane_test::message_rows_of;
using corvane_test::TcpListener;
using corvane_test::TcpPeer;
using corvane_test::UdpPeer;

// Drives the main window through its own widgets and compares three kinds of result: the bytes a
// loopback peer received, the rows in the message table and the boxes the recorder caught. Tests
// that need a connection make it first with start_server, connect_client or bind_udp, then fill
// the send box and press Send or tick auto-send. Work done on other threads reaches the widgets
// through the event loop, so late results are polled with the QTRY macros, while results checked
// directly after a click must be there when it returns. init opens the window before a test and
// cleanup closes it.
class TestMessageSend : public QObject, corvane_test::WindowFixture
{
    Q_OBJECT

    quint16 start_server()
    {
        // Index 0 of the combo is server mode. It has to be chosen before the click, because one
        // button serves the three modes.
        window->message_conn_type_combo->setCurrentIndex(0);
        window->message_local_ip_combo->setEditText(QStringLiteral("127.0.0.1"));
        // Port 0 lets the system pick a free port, so the number to connect to must be read back
        // from the listening socket.
        window->message_local_port_edit->setText(QStringLiteral("0"));
        window->message_conn_btn->click();
        Ipv4Endpoint local;
        // A result of 0 means that no server is listening or that its endpoint could not be read.
        return window->message_tcp_server && window->message_tcp_server->local_endpoint(local) ? local.port : 0;
    }

    bool connect_client(TcpListener &listener, TcpPeer &server_side)
    {
        // Index 1 is client mode, where the target fields say where to connect.
        window->message_conn_type_combo->setCurrentIndex(1);
        window->message_target_ip_edit->setText(QStringLiteral("127.0.0.1"));
        window->message_target_port_edit->setText(QString::number(listener.port()));
        window->message_conn_btn->click();
        // If the accept fails, the wait is skipped. Otherwise qWaitFor keeps the event loop
        // running, for at most 30 s, until the window holds its own end of the connection.
        return listener.accept(server_side) &&
               QTest::qWaitFor([&] { return bool(window->message_tcp_socket); }, 30000);
    }

    // Binds the UDP endpoint on a free loopback port aimed at target.
    quint16 bind_udp(const UdpPeer &target)
    {
        // A real port number is needed here instead of 0, since udp_mode_sends_one_datagram
        // compares the source column with it.
        const quint16 port = corvane_test::unused_udp_port();
        window->message_conn_type_combo->setCurrentIndex(2);
        window->message_local_ip_combo->setEditText(QStringLiteral("127.0.0.1"));
        window->message_local_port_edit->setText(QString::number(port));
        window->message_target_ip_edit->setText(QStringLiteral("127.0.0.1"));
        window->message_target_port_edit->setText(QString::number(target.port()));
        window->message_conn_btn->click();
        // The result is 0 when the click did not leave a bound socket.
        return window->message_udp_socket ? port : 0;
    }

    // A peer's connect can return before the window has listed the client, so tests poll this
    // count before they send.
    int client_items() const { return window->message_client_list->count(); }

private slots:
    void initTestCase() { warm_up(); }
    // Qt Test calls init and cleanup around each data row as well as around each plain test, which
    // lets the tests compare against complete lists of rows and boxes.
    void init() { open_window(); }
    void cleanup() { close_window(); }

    void server_mode_sends_to_every_client()
    {
        const quint16 port = start_server();
        TcpPeer first, second;
        QVERIFY(first.connect_to(port));
        QVERIFY(second.connect_to(port));
        // A send before both clients are listed could miss one of them.
        QTRY_COMPARE(client_items(), 2);
        window->message_send_text->setPlainText(QStringLiteral("hello"));
        window->message_send_btn->click();
        QCOMPARE(first.read_exactly(5), QByteArray("hello"));
        QCOMPARE(second.read_exactly(5), QByteArray("hello"));
        // One row stands for the whole broadcast. Its source shows port 0 because it repeats the
        // text of the port field, not the port the system gave.
        QCOMPARE(message_rows_of(*window, QStringLiteral("TCP Send")),
                 QStringList{QStringLiteral("127.0.0.1:0|All clients|hello")});
    }

    void server_mode_with_one_client_gone()
    {
        const quint16 port = start_server();
        TcpPeer staying, leaving;
        QVERIFY(staying.connect_to(port));
        QVERIFY(leaving.connect_to(port));
        QTRY_COMPARE(client_items(), 2);
        // No event loop runs between this and the click, so the window's list still shows two
        // clients when the send starts.
        leaving.reset();
        window->message_send_text->setPlainText(QStringLiteral("still here?"));
        window->message_send_btn->click();
        QCOMPARE(staying.read_exactly(11), QByteArray("still here?"));
        // The row is the same as for a broadcast that reached both clients.
        QCOMPARE(message_rows_of(*window, QStringLiteral("TCP Send")),
                 QStringList{QStringLiteral("127.0.0.1:0|All clients|still here?")});
        // The item goes only when the window handles the end of the connection, so the count is
        // polled. The text below then shows that the right client was kept.
        QTRY_COMPARE(client_items(), 1);
        QCOMPARE(window->message_client_list->item(0)->text(), staying.local_text());
    }

    void server_mode_drops_a_client_that_stalls()
    {
        const quint16 port = start_server();
        TcpPeer reader, stalled;
        QVERIFY(reader.connect_to(port));
        QVERIFY(stalled.connect_to(port, 4096));
        QTRY_COMPARE(client_items(), 2);
        // Small buffers on the stalled side, which never reads: a large message cannot go out to it
        // within the 1 s send time-out.
        const int small = 4096;
        for (const auto &socket : window->message_tcp_clients->snapshot()) {
            Ipv4Endpoint peer;
            // Clients are told apart by their port. Only the stalled one's server-side socket gets
            // the small send buffer; the reader's keeps its default.
            if (socket->peer_endpoint(peer) && peer.port == stalled.local_port())
                setsockopt(socket->fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        }
        const QString big(1024 * 1024, QLatin1Char('z'));
        window->message_send_text->setPlainText(big);
        QByteArray got;
        // The reader has to drain its socket while the click is sending, hence a second thread.
        // Nothing between here and the join may return early: destroying a thread that is still
        // joinable ends the program. The join also makes it certain that got is complete before it
        // is checked.
        std::thread drain([&] { got = reader.read_exactly(big.size(), 10000); });
        window->message_send_btn->click();
        drain.join();
        QCOMPARE(got.size(), big.size());
        // The message is logged once, although one of its two receivers did not take it whole.
        QCOMPARE(message_rows_of(*window, QStringLiteral("TCP Send")).size(), 1);
        // Unlisted by the sender thread once its time-out has passed; its receive thread then
        // closes it and takes it off the client list.
        QTRY_COMPARE_WITH_TIMEOUT(window->message_tcp_clients->snapshot().size(), size_t(1), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(client_items(), 1, 30000);
        QCOMPARE(window->message_client_list->item(0)->text(), reader.local_text());
        // Being unlisted is not enough: the stalled peer must also see its connection closed.
        QVERIFY(stalled.wait_closed(3000));
    }

    void server_send_to_clients_that_never_read_leaves_the_window_answering()
    {
        const quint16 port = start_server();
        TcpPeer reader;
        QVERIFY(reader.connect_to(port));
        // Twenty clients make the timing tell. Waiting 1 s for one after the other would take
        // about 20 s, twice the 10 s allowed further down for all of them to be dropped.
        std::vector<TcpPeer> stalled(20);
        for (TcpPeer &peer : stalled)
            QVERIFY(peer.connect_to(port, 4096));
        QTRY_COMPARE(client_items(), int(stalled.size()) + 1);
        const int small = 4096;
        for (const auto &socket : window->message_tcp_clients->snapshot()) {
            Ipv4Endpoint peer;
            // The condition is the reverse of the one in server_mode_drops_a_client_that_stalls:
            // every client but the reader gets the small send buffer.
            if (socket->peer_endpoint(peer) && peer.port != reader.local_port())
                setsockopt(socket->fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        }
        const QString big(1024 * 1024, QLatin1Char('s'));
        window->message_send_text->setPlainText(big);
        QByteArray got;
        std::thread drain([&] { got = reader.read_exactly(big.size(), 30000); });
        bool answered = false;
        // A zero timer fires as soon as the event loop gets its next turn, so the flag shows that
        // the window handles events again after the click.
        QTimer::singleShot(0, window.get(), [&] { answered = true; });
        window->message_send_btn->click();
        // The click came back before any stalled client's time-out: nothing waited for them.
        QCOMPARE(window->message_tcp_clients->size(), stalled.size() + 1);
        // The row is already there when the click returns, so it does not wait for the outcome of
        // the stalled sends.
        QCOMPARE(message_rows_of(*window, QStringLiteral("TCP Send")).size(), 1);
        QTRY_VERIFY(answered);
        // Every stalled client is dropped, all of them within the one time-out, and the reader
        // has the whole message.
        QTRY_COMPARE_WITH_TIMEOUT(window->message_tcp_clients->size(), size_t(1), 10000);
        // The peers were dropped while the loop above was waiting, so each of them should find its
        // connection closed without a further wait for a time-out.
        for (TcpPeer &peer : stalled)
            QVERIFY(peer.wait_closed(5000));
        drain.join();
        QCOMPARE(got.size(), big.size());
        QTRY_COMPARE(client_items(), 1);
        QCOMPARE(window->message_client_list->item(0)->text(), reader.local_text());
        // The list can be down to one client while sends are still being wound up, so
        // sending_count is polled on its own until it reaches 0.
        QTRY_COMPARE_WITH_TIMEOUT(window->message_tcp_clients->sending_count(), size_t(0), 30000);
    }

    void client_mode_sends_to_the_server()
    {
        TcpListener listener;
        TcpPeer server_side;
        QVERIFY(connect_client(listener, server_side));
        // The local fields are changed after the connection is made, so they do not affect it and
        // feed only the source column.
        window->message_local_ip_combo->setEditText(QStringLiteral("127.0.0.1"));
        window->message_local_port_edit->setText(QString());
        window->message_send_text->setPlainText(QString::fromUtf8("héllo"));
        window->message_send_btn->click();
        // The text has five characters but six bytes, because é takes two in UTF-8.
        QCOMPARE(server_side.read_exactly(6), QString::fromUtf8("héllo").toUtf8());
        // The source is made of the local texts, even with the port field empty.
        QCOMPARE(message_rows_of(*window, QStringLiteral("TCP Send")),
                 QStringList{QStringLiteral("127.0.0.1:|127.0.0.1:%1|%2").arg(listener.port()).arg(QString::fromUtf8("héllo"))});
    }

    void client_mode_sends_a_large_message_whole()
    {
        TcpListener listener;
        TcpPeer server_side;
        QVERIFY(connect_client(listener, server_side));
        const int small = 4096;
        // With a small send buffer one write cannot take the whole message, which forces the
        // sending code to continue after a partial write.
        setsockopt(window->message_tcp_socket->fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        // Far more than the socket takes at once: the rest must follow, not be cut off.
        QString big;
        // The repeating alphabet makes the position of a byte count: a chunk that is lost or
        // swapped changes the comparison, which a run of one letter could hide.
        for (int i = 0; i < 100000; ++i)
            big += QLatin1Char(char('a' + i % 26));
        window->message_send_text->setPlainText(big);
        QByteArray got;
        // The peer must read during the click. With nobody reading, the send would end in the
        // time-out that client_mode_reports_a_send_that_cannot_finish provokes.
        std::thread drain([&] { got = server_side.read_exactly(big.size(), 10000); });
        window->message_send_btn->click();
        drain.join();
        QCOMPARE(got, big.toLatin1());
        QCOMPARE(message_rows_of(*window, QStringLiteral("TCP Send")).size(), 1);
        QVERIFY(recorder->boxes.isEmpty());
    }

    void client_mode_reports_a_send_that_cannot_finish()
    {
        TcpListener listener;
        TcpPeer server_side;
        QVERIFY(connect_client(listener, server_side));
        const int small = 4096;
        setsockopt(window->message_tcp_socket->fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        // server_side does not read, so the 8 MiB back up through its receive buffer into the
        // small send buffer here, and the send stops making progress.
        window->message_send_text->setPlainText(QString(8 * 1024 * 1024, QLatin1Char('q')));
        window->message_send_btn->click();
        // The box is checked without polling: in client mode the click itself waits for the send
        // and reports its failure, unlike in server mode.
        QCOMPARE(recorder->box_summaries(), QStringList{QStringLiteral("Error|Send failed: timed out")});
        QVERIFY(message_rows_of(*window, QStringLiteral("TCP Send")).isEmpty());
        // A send that times out leaves the socket in place; it writes no row, but it does not
        // disconnect either.
        QVERIFY(window->message_tcp_socket);
    }

    void hex_send_is_logged_in_hex_form()
    {
        UdpPeer target;
        bind_udp(target);
        // Ticked before the text is set, because the toggle rewrites what the box holds and the
        // lower-case digit should reach the send as typed.
        window->message_hex_send->setChecked(true);
        window->message_send_text->setPlainText(QStringLiteral("41 4a"));
        window->message_send_btn->click();
        QByteArray got;
        QVERIFY(target.receive(got));
        // The two pairs become the two bytes 0x41 and 0x4A, not the five characters of the text.
        QCOMPARE(got, QByteArray("\x41\x4a", 2));
        // A row from message_rows_of reads source|destination|content, so section 2 is the
        // content. It is logged in upper case although "4a" was typed.
        QCOMPARE(message_rows_of(*window, QStringLiteral("UDP Send")).first().section(QLatin1Char('|'), 2),
                 QStringLiteral("41 4A"));
    }

    void udp_mode_sends_one_datagram()
    {
        UdpPeer target;
        const quint16 port = bind_udp(target);
        window->message_send_text->setPlainText(QStringLiteral("ping"));
        window->message_send_btn->click();
        QByteArray got;
        QVERIFY(target.receive(got));
        QCOMPARE(got, QByteArray("ping"));
        QCOMPARE(message_rows_of(*window, QStringLiteral("UDP Send")),
                 QStringList{QStringLiteral("127.0.0.1:%1|%2|ping").arg(port).arg(target.text())});
        // The destination shows the parsed port number.
        window->message_target_port_edit->setText(QStringLiteral(" %1 ").arg(target.port()));
        // The target is read from the fields at the time of the send: the new text takes effect
        // without binding again, and the blanks around the number are accepted.
        window->message_send_btn->click();
        QVERIFY(target.receive(got));
        QCOMPARE(message_rows_of(*window, QStringLiteral("UDP Send")).last(),
                 QStringLiteral("127.0.0.1:%1|%2|ping").arg(port).arg(target.text()));
    }

    void send_failures_data()
    {
        // Qt Test pairs this function with send_failures by its name and runs that test once for
        // each row.
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("box");
        // The three ports fail at different stages. The empty text does not parse, 70000 parses
        // but is out of range, and 0 passes both checks and is then refused by the system with its
        // own error text.
        QTest::newRow("empty target port") << "" << "Error|Send failed: invalid port number: ''";
        QTest::newRow("target port 0") << "0" << "Error|Send failed: Invalid argument";
        QTest::newRow("target port out of range") << "70000" << "Error|Send failed: port must be 0-65535";
    }

    void send_failures()
    {
        QFETCH(QString, port);
        QFETCH(QString, box);
        UdpPeer target;
        // The bind uses a good target port, which is replaced afterwards, so the failure comes
        // from the send and not from the bind.
        bind_udp(target);
        window->message_target_port_edit->setText(port);
        window->message_send_text->setPlainText(QStringLiteral("x"));
        window->message_send_btn->click();
        QCOMPARE(recorder->box_summaries(), QStringList{box});
        // A datagram that was not sent leaves no send row.
        QVERIFY(message_rows_of(*window, QStringLiteral("UDP Send")).isEmpty());
    }

    void preconditions_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("box");
        // The mode column is the combo index: 0 for server, 1 for client and 2 for UDP.
        QTest::newRow("client, no connection") << 1 << "x" << "Warning|Not connected to server";
        QTest::newRow("server, no client") << 0 << "x" << "Warning|No client connected";
        QTest::newRow("udp, not bound") << 2 << "x" << "Warning|UDP not bound";
    }

    void preconditions()
    {
        QFETCH(int, mode);
        QFETCH(QString, text);
        QFETCH(QString, box);
        // Only the mode is selected and the connection button is not pressed, so the send meets
        // the missing connection.
        window->message_conn_type_combo->setCurrentIndex(mode);
        window->message_send_text->setPlainText(text);
        window->message_send_btn->click();
        QCOMPARE(recorder->box_summaries(), QStringList{box});
        QCOMPARE(window->message_table->rowCount(), 0);
    }

    void empty_box_and_malformed_hex()
    {
        UdpPeer target;
        bind_udp(target);
        window->message_send_btn->click();
        QCOMPARE(recorder->box_summaries(), QStringList{QStringLiteral("Warning|No data to send")});
        // Without this the box about the empty text would be counted in the second half as well.
        recorder->clear();
        window->message_hex_send->setChecked(true);
        // One digit is only half a byte. Hex mode went on while the box was still empty, so the
        // toggle had nothing to convert.
        window->message_send_text->setPlainText(QStringLiteral("4"));
        window->message_send_btn->click();
        QCOMPARE(recorder->boxes.size(), 1);
        QVERIFY(recorder->box_summaries().first().startsWith(QLatin1String("Error|HEX data format error: ")));
        QCOMPARE(window->message_table->rowCount(), 1); // the bound row only
        QByteArray got;
        // A send that was refused must not put anything on the wire; 100 ms is ample on loopback.
        QVERIFY(!target.receive(got, 100));
    }

    void auto_send_with_a_loop_count()
    {
        UdpPeer target;
        bind_udp(target);
        window->message_send_text->setPlainText(QStringLiteral("tick"));
        window->message_send_interval->setValue(100);
        window->message_loop_count->setValue(3);
        window->message_auto_send->setChecked(true);
        QVERIFY(!window->message_send_btn->isEnabled());
        // The run unticks its own check box once the third send is done.
        QTRY_VERIFY(!window->message_auto_send->isChecked());
        QByteArray got;
        for (int i = 0; i < 3; ++i) {
            QVERIFY(target.receive(got, 1000));
            QCOMPARE(got, QByteArray("tick"));
        }
        // The wait covers three more intervals of 100 ms, in which a fourth datagram would show
        // up.
        QVERIFY(!target.receive(got, 300));
        QStringList kinds;
        // mid(1) skips the row written by the bind. For the others field 3 is the content, so
        // "System|Auto Send|Info|Auto send stopped" becomes "Auto send stopped".
        for (const QString &row : message_rows(*window).mid(1))
            kinds << (row.startsWith(QLatin1String("UDP Send|")) ? QStringLiteral("send") : row.section(QLatin1Char('|'), 3));
        // The order matters: a run that reaches its count writes the stopped row first and the
        // completed row after it.
        QCOMPARE(kinds, (QStringList{QStringLiteral("Auto send started (Interval: 100ms)"), QStringLiteral("send"),
                                     QStringLiteral("send"), QStringLiteral("send"), QStringLiteral("Auto send stopped"),
                                     QStringLiteral("Auto send completed")}));
        QVERIFY(window->message_send_btn->isEnabled());
        QVERIFY(recorder->boxes.isEmpty());
    }

    void auto_send_without_limit_until_unchecked()
    {
        TcpListener listener;
        TcpPeer server_side;
        QVERIFY(connect_client(listener, server_side));
        window->message_send_text->setPlainText(QStringLiteral("."));
        window->message_send_interval->setValue(100);
        // The loop count is left at its default, which the spin box shows as "Infinite", so only
        // unticking ends this run.
        QCOMPARE(window->message_loop_count->text(), QStringLiteral("Infinite"));
        window->message_auto_send->setChecked(true);
        QTRY_VERIFY_WITH_TIMEOUT(message_rows_of(*window, QStringLiteral("TCP Send")).size() >= 4, 30000);
        window->message_auto_send->setChecked(false);
        // Counted after the untick, so a row that appears later gives away a tick that came after
        // the stop.
        const int sent = message_rows_of(*window, QStringLiteral("TCP Send")).size();
        QCOMPARE(message_rows(*window).last(), QStringLiteral("System|Auto Send|Info|Auto send stopped"));
        // Three intervals pass with the event loop running; a timer left active would add rows in
        // that time.
        QTest::qWait(300);
        QCOMPARE(message_rows_of(*window, QStringLiteral("TCP Send")).size(), sent);
        QCOMPARE(message_rows(*window).count(QStringLiteral("System|Auto Send|Info|Auto send stopped")), 1);
        // One dot per logged row: the peer must have received as many bytes as the table shows
        // sends.
        QCOMPARE(server_side.read_exactly(sent, 1000), QByteArray(sent, '.'));
        QVERIFY(window->message_send_btn->isEnabled());
    }

    void refused_auto_send_starts_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("box");
        // UDP is not bound in this row either, yet the box is about the data, so the text is
        // checked before the connection.
        QTest::newRow("empty box") << 2 << "" << "Warning|No data to send";
        QTest::newRow("server, no client") << 0 << "x" << "Warning|No client connected";
        // The wording differs from the one for a single send in preconditions, which is "Not
        // connected to server".
        QTest::newRow("client, no connection") << 1 << "x" << "Warning|TCP client not connected";
        QTest::newRow("udp, not bound") << 2 << "x" << "Warning|UDP not bound";
    }

    void refused_auto_send_starts()
    {
        QFETCH(int, mode);
        QFETCH(QString, text);
        QFETCH(QString, box);
        window->message_conn_type_combo->setCurrentIndex(mode);
        window->message_send_text->setPlainText(text);
        window->message_auto_send->setChecked(true);
        // The refusal unticks the check box within setChecked itself, and the single box below
        // shows that this untick does not raise another.
        QVERIFY(!window->message_auto_send->isChecked());
        QCOMPARE(recorder->box_summaries(), QStringList{box});
        QVERIFY(window->message_send_btn->isEnabled());
        QTest::qWait(50);
        // A refused start writes neither a started nor a stopped row.
        QCOMPARE(window->message_table->rowCount(), 0);
    }

    void auto_send_survives_a_lost_connection()
    {
        TcpListener listener;
        TcpPeer server_side;
        QVERIFY(connect_client(listener, server_side));
        window->message_send_text->setPlainText(QStringLiteral("."));
        window->message_send_interval->setValue(100);
        // The limit of 3 lets the run end by itself, although its later ticks find no working
        // connection.
        window->message_loop_count->setValue(3);
        window->message_auto_send->setChecked(true);
        // At least one send must have worked before the peer goes, so that the loss falls into a
        // running series.
        QTRY_VERIFY(message_rows_of(*window, QStringLiteral("TCP Send")).size() >= 1);
        server_side.reset();
        QTRY_VERIFY(!window->message_auto_send->isChecked());
        // The end of the connection comes while the run is on: the disconnect is refused, and the
        // ticks left find the connection lost.
        const QStringList boxes = recorder->box_summaries();
        QVERIFY2(boxes.contains(QStringLiteral("Warning|Auto send is running, please stop it first")),
                 qPrintable(boxes.join(QLatin1Char('\n'))));
        QVERIFY2(boxes.contains(QStringLiteral("Warning|Connection lost, please reconnect")) ||
                     boxes.contains(QStringLiteral("Warning|Connection lost: Connection reset by peer")),
                 qPrintable(boxes.join(QLatin1Char('\n'))));
        // The lost socket is still held because the disconnect was refused during the run. Now
        // that the run is over, the button can release it.
        QVERIFY(window->message_tcp_socket);
        window->message_conn_btn->click();
        QVERIFY(!window->message_tcp_socket);
    }

    void ticks_wait_while_a_box_is_open()
    {
        UdpPeer target;
        bind_udp(target);
        window->message_target_port_edit->setText(QString()); // every send fails with a box
        window->message_send_text->setPlainText(QStringLiteral("x"));
        window->message_send_interval->setValue(100);
        window->message_loop_count->setValue(3);
        int open = 0;
        int most_open = 0;
        // The user leaves each box open for about four intervals; the timer keeps firing meanwhile.
        recorder->on_box = [&](const dialogs::BoxRequest &) {
            // This handler stands in for an open box, and its nested event loop lets timer ticks
            // through. If one of them opened another box, open would reach 2 and most_open would
            // keep that value.
            ++open;
            most_open = std::max(most_open, open);
            QEventLoop loop;
            QTimer::singleShot(420, &loop, &QEventLoop::quit);
            loop.exec();
            --open;
        };
        window->message_auto_send->setChecked(true);
        QTRY_VERIFY_WITH_TIMEOUT(!window->message_auto_send->isChecked(), 30000);
        QCOMPARE(most_open, 1);
        // Three boxes for a loop count of 3: a failed send uses up one loop, while a tick that
        // arrives during an open box does not. If such ticks counted, the first box alone would
        // exhaust the run.
        QCOMPARE(recorder->boxes.size(), 3);
        QCOMPARE(message_rows(*window).last(), QStringLiteral("System|Auto Send|Info|Auto send completed"));
    }

    void hex_send_toggle_rewrites_the_box_data()
    {
        // The columns hold the text at the start, after hex is switched on and after it is
        // switched off again.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("on");
        QTest::addColumn<QString>("off");
        QTest::newRow("text") << "Hello" << "48 65 6C 6C 6F" << "Hello";
        // Text that already reads as hex digits is only regrouped, not encoded again, so switching
        // off gives "Hello" and not the digits typed.
        QTest::newRow("digits") << "48656C6C6F" << "48 65 6C 6C 6F" << "Hello";
        QTest::newRow("spaced pairs") << "48 65" << "48 65" << "He";
        // The way back is not the same text: the character becomes four digits, which are then
        // read as the two bytes 4E and 2D, "N" and "-".
        QTest::newRow("wide character") << QString(QChar(0x4E2D)) << "4E2D" << "N-";
        // These bytes do not decode as UTF-8, so switching off leaves the hex form in the box.
        QTest::newRow("not utf-8") << "FF FE" << "FF FE" << "FF FE";
    }

    void hex_send_toggle_rewrites_the_box()
    {
        QFETCH(QString, text);
        QFETCH(QString, on);
        QFETCH(QString, off);
        window->message_send_text->setPlainText(text);
        window->message_hex_send->setChecked(true);
        QCOMPARE(window->message_send_text->toPlainText(), on);
        window->message_hex_send->setChecked(false);
        QCOMPARE(window->message_send_text->toPlainText(), off);
        QVERIFY(recorder->boxes.isEmpty());
    }

    void hex_send_off_with_non_hex_text_traces()
    {
        window->message_hex_send->setChecked(true);
        // The text is set after hex went on, so no conversion has touched it before the switch
        // back finds that it is not hex.
        window->message_send_text->setPlainText(QStringLiteral("zz yy"));
        corvane_test::StdoutCapture capture;
        window->message_hex_send->setChecked(false);
        QCOMPARE(window->message_send_text->toPlainText(), QStringLiteral("zz yy"));
        const QStringList lines = capture.lines();
        // The failure is reported by one line on standard output, and the text stays as it was.
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().startsWith(QLatin1String("Convert to text failed: ")));
    }

    void clear_buttons()
    {
        window->message_send_text->setPlainText(QStringLiteral("gone"));
        window->message_clear_send_btn->click();
        QVERIFY(window->message_send_text->toPlainText().isEmpty());
        // The row is put in directly, so that there is something to clear without a connection.
        window->add_message_to_table(QStringLiteral("00:00:00"), QStringLiteral("System"), QStringLiteral("UDP"),
                                     QStringLiteral("Info"), QStringLiteral("x"));
        window->message_manual_clear_btn->click();
        QCOMPARE(window->message_table->rowCount(), 0);
        // Clearing must empty the stored records too, not just the table that shows them.
        QVERIFY(window->message_received_data.isEmpty());
    }
};

// A class with Q_OBJECT in a .cpp file needs its moc output included in that same file, hence the
// include that follows.
CORVANE_TEST_MAIN(TestMessageSend)
#include "test_message_send.moc"
