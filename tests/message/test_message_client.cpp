// The message tab's TCP client against real servers on 127.0.0.1: validation, failed and slow
// connects, received bytes, the server closing, disconnecting, and reconnecting at once.

#include "test_main.h"
#include "window_fixture.h"

#include "app/main_window.h"
#include "loopback_peer.h"
#include "message_rows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

using corvane_test::message_rows;
using corvane_test::message_rows_of;
using corvane_test::TcpListener;
using corvane_test::TcpPeer;

// Drives the message tab's TCP client through its own widgets and checks what the user would see:
// table rows, message boxes, the connect button and the status label. Tests start an attempt with
// press_connect, or use connect_to to get an established connection with the server's end in hand,
// and then act from either side. Connects and receives finish outside the click, so results are
// awaited with the event loop running, while fixed waits give unwanted extra rows or boxes time to
// appear. The window is opened and closed around each test.
class TestMessageClient : public QObject, corvane_test::WindowFixture
{
    Q_OBJECT

    void press_connect(const QString &ip, const QString &port)
    {
        // Mode 1 is the TCP client. It is chosen before the click because the same button also
        // starts the server and the UDP endpoint.
        window->message_conn_type_combo->setCurrentIndex(1);
        window->message_target_ip_edit->setText(ip);
        window->message_target_port_edit->setText(port);
        window->message_conn_btn->click();
    }

    // Connects to listener and returns the server's side of the connection.
    bool connect_to(TcpListener &listener, TcpPeer &server_side)
    {
        press_connect(QStringLiteral("127.0.0.1"), QString::number(listener.port()));
        if (!listener.accept(server_side))
            return false;
        // The accept above proves only that the handshake is done on the server's side. The window
        // takes up its socket later, so the event loop must run until it is set.
        return QTest::qWaitFor([&] { return bool(window->message_tcp_socket); }, 30000);
    }

    // The target as rows show it when the full address was typed. It does not fit a connection
    // made with the short form 127.1, as rows keep the typed text.
    QString target(const TcpListener &listener) const { return QStringLiteral("127.0.0.1:%1").arg(listener.port()); }

private slots:
    // Qt Test runs this once before all tests, and init and cleanup around each test function and
    // each data row, so no row sees the window of another.
    void initTestCase() { warm_up(); }
    void init() { open_window(); }
    void cleanup() { close_window(); }

    void refused_before_any_attempt_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("box");
        QTest::newRow("no address") << "" << "80" << "Warning|Please enter target IP and port";
        QTest::newRow("no port") << "127.0.0.1" << "" << "Warning|Please enter target IP and port";
        QTest::newRow("port 0") << "127.0.0.1" << "0" << "Warning|Invalid port";
        // One past the highest port, 65535, whose acceptance port_range_ends_are_accepted covers.
        QTest::newRow("port 65536") << "127.0.0.1" << "65536" << "Warning|Invalid port";
        QTest::newRow("host name") << "localhost" << "80" << "Warning|Invalid IP";
        QTest::newRow("bad address") << "127.0.0.256" << "80" << "Warning|Invalid IP";
        // Text that is no number gets an Error box quoting it, unlike a number out of range, which
        // gets the Warning "Invalid port".
        QTest::newRow("port not a number") << "127.0.0.1" << "80a"
                                           << "Error|Connection failed: invalid port number: '80a'";
    }

    void refused_before_any_attempt()
    {
        QFETCH(QString, ip);
        QFETCH(QString, port);
        QFETCH(QString, box);
        press_connect(ip, port);
        // Compared straight after the click without waiting: the refusal has to happen within the
        // click itself.
        QCOMPARE(recorder->box_summaries(), QStringList{box});
        QVERIFY(window->message_conn_btn->isEnabled());
        QCOMPARE(window->message_conn_btn->text(), QStringLiteral("Connect"));
        // Runs the event loop briefly, so that an attempt started in spite of the refusal could
        // still add its row or a second box.
        QTest::qWait(50);
        QCOMPARE(window->message_table->rowCount(), 0);
        QCOMPARE(recorder->boxes.size(), 1);
    }

    void port_range_ends_are_accepted_data()
    {
        QTest::addColumn<QString>("port");
        QTest::newRow("1") << "1";
        QTest::newRow("65535") << "65535";
        // The empty port is a marker: the test body then types 127.1 and picks an unused port at
        // run time.
        QTest::newRow("short address form") << "";
    }

    void port_range_ends_are_accepted()
    {
        QFETCH(QString, port);
        // Nothing listens on these loopback ports; what matters is that an attempt is made.
        const QString target_port = port.isEmpty() ? QString::number(corvane_test::unused_tcp_port()) : port;
        press_connect(port.isEmpty() ? QStringLiteral("127.1") : QStringLiteral("127.0.0.1"), target_port);
        // Read before the event loop runs again. Once the attempt has failed, the button goes back
        // to "Connect" and this would no longer hold.
        QCOMPARE(window->message_conn_btn->text(), QStringLiteral("Connecting..."));
        QVERIFY(!window->message_conn_btn->isEnabled());
        QTRY_COMPARE(window->message_table->rowCount(), 1);
        // Only the start of the row is compared, which leaves the reason for the failure open.
        QVERIFY(message_rows(*window).first().startsWith(QLatin1String("System|TCP Client|Error|")));
    }

    void nothing_listening()
    {
        const quint16 port = corvane_test::unused_tcp_port();
        press_connect(QStringLiteral("127.0.0.1"), QString::number(port));
        QTRY_COMPARE(recorder->boxes.size(), 1);
        QCOMPARE(recorder->box_summaries(), QStringList{QStringLiteral("Error|Connection refused")});
        QCOMPARE(recorder->boxes.first().kind, dialogs::BoxKind::Critical);
        QCOMPARE(message_rows(*window), QStringList{QStringLiteral("System|TCP Client|Error|Connection refused")});
        QCOMPARE(window->message_conn_btn->text(), QStringLiteral("Connect"));
        QVERIFY(window->message_conn_btn->isEnabled());
        QCOMPARE(window->message_conn_status_label->text(), QStringLiteral("Not Connected"));
        // Sending must stay off in all three modes, not just in the client's own.
        for (int mode = 0; mode < 3; ++mode) {
            window->message_conn_type_combo->setCurrentIndex(mode);
            QVERIFY(!window->message_send_btn->isEnabled());
        }
    }

    void words_after_the_target_address()
    {
        // The address check stops at the blank and lets the text through; the connect must then
        // fail rather than reach the listener at the address before the blank.
        TcpListener listener(0);
        QVERIFY(listener.is_open());
        press_connect(QStringLiteral("127.0.0.1 x"), QString::number(listener.port()));
        QTRY_COMPARE(recorder->boxes.size(), 1);
        QCOMPARE(recorder->box_summaries(), QStringList{QStringLiteral("Error|Name or service not known")});
        QCOMPARE(message_rows(*window),
                 QStringList{QStringLiteral("System|TCP Client|Error|Name or service not known")});
        // Together with the accept below, which must find nothing within 100 ms, this shows that
        // neither side got a connection.
        QVERIFY(!window->message_tcp_socket);
        TcpPeer server_side;
        QVERIFY(!listener.accept(server_side, 100));
    }

    void target_that_does_not_answer()
    {
        // A listener whose accept queue is full: the kernel drops further handshakes unanswered.
        TcpListener listener(0);
        QVERIFY(listener.is_open());
        // On Linux a backlog of 0 still admits one connection. The filler takes that place and
        // must stay open for the whole test.
        TcpPeer filler;
        QVERIFY(filler.connect_to(listener.port()));
        QElapsedTimer clock;
        clock.start();
        press_connect(QStringLiteral("127.0.0.1"), QString::number(listener.port()));
        QTest::qWait(1500);
        QCOMPARE(window->message_conn_btn->text(), QStringLiteral("Connecting..."));
        QVERIFY(!window->message_conn_btn->isEnabled());
        QCOMPARE(window->message_table->rowCount(), 0);
        // The attempt lasts about 5 s, which is also the default limit of QTRY_COMPARE, so a
        // longer one is given.
        QTRY_COMPARE_WITH_TIMEOUT(window->message_table->rowCount(), 1, 30000);
        // Shows that the failure came from the time-out and not from an early refusal. The 100 ms
        // below 5 s are slack for timer precision.
        QVERIFY(clock.elapsed() >= 4900);
        QCOMPARE(message_rows(*window), QStringList{QStringLiteral("System|TCP Client|Error|Connection timed out")});
        QCOMPARE(recorder->box_summaries(), QStringList{QStringLiteral("Error|Connection timed out")});
        QVERIFY(window->message_conn_btn->isEnabled());
        QVERIFY(!window->message_send_btn->isEnabled());
    }

    void server_sends_five_letters()
    {
        TcpListener listener;
        TcpPeer server_side;
        QVERIFY(connect_to(listener, server_side));
        QCOMPARE(message_rows(*window),
                 QStringList{QStringLiteral("System|TCP Client|Info|Connected to %1").arg(target(listener))});
        QCOMPARE(window->message_conn_btn->text(), QStringLiteral("Disconnect"));
        QCOMPARE(window->message_conn_status_label->text(), QStringLiteral("Connected"));
        QCOMPARE(window->message_conn_status_label->styleSheet(), QStringLiteral("color: green;"));
        QVERIFY(window->message_send_btn->isEnabled());
        // The local port kept by the window must be the one the server sees as its peer.
        QCOMPARE(window->_local_info.port, server_side.peer_port());

        QVERIFY(server_side.send_all("abcde"));
        QTRY_COMPARE(message_rows_of(*window, QStringLiteral("TCP Receive")),
                     QStringList{QStringLiteral("%1|127.0.0.1:%2|abcde").arg(target(listener)).arg(server_side.peer_port())});
    }

    void target_as_typed_in_rows()
    {
        TcpListener listener;
        TcpPeer server_side;
        press_connect(QStringLiteral("127.1"), QString::number(listener.port()));
        QVERIFY(listener.accept(server_side));
        QTRY_VERIFY(window->message_tcp_socket);
        QVERIFY(server_side.send_all("x"));
        QTRY_COMPARE(message_rows_of(*window, QStringLiteral("TCP Receive")).size(), 1);
        // The address stays as typed, both in the "Connected to" row and as the source of received
        // rows, and is not rewritten to 127.0.0.1.
        QVERIFY(message_rows(*window).first().endsWith(QStringLiteral("Connected to 127.1:%1").arg(listener.port())));
        QVERIFY(message_rows_of(*window, QStringLiteral("TCP Receive")).first().startsWith(
            QStringLiteral("127.1:%1|").arg(listener.port())));
    }

    void server_closes_the_connection()
    {
        TcpListener listener;
        TcpPeer server_side;
        QVERIFY(connect_to(listener, server_side));
        server_side.close();
        QTRY_VERIFY(!window->message_tcp_socket);
        // Leaves time for a second "Disconnected" row, which the count below would catch.
        QTest::qWait(700);
        QCOMPARE(message_rows(*window).count(QStringLiteral("System|TCP Client|Info|Disconnected")), 1);
        QCOMPARE(window->message_conn_btn->text(), QStringLiteral("Connect"));
        QCOMPARE(window->message_conn_status_label->text(), QStringLiteral("Not Connected"));
        QCOMPARE(window->message_conn_status_label->styleSheet(), QString());
        QVERIFY(!window->message_send_btn->isEnabled());
        // A close by the server is logged as information only; boxes are for failures and
        // refusals.
        QVERIFY(recorder->boxes.isEmpty());
    }

    void user_disconnects()
    {
        TcpListener listener;
        TcpPeer server_side;
        QVERIFY(connect_to(listener, server_side));
        QElapsedTimer clock;
        clock.start();
        window->message_conn_btn->click();
        QVERIFY(clock.elapsed() < 900); // not the 1 s receive time-out
        // The socket is given up within the click, with no event loop run in between.
        QVERIFY(!window->message_tcp_socket);
        QVERIFY(server_side.wait_closed(800));
        QTest::qWait(700);
        // The whole table is compared, so an error row or a second "Disconnected" from the ending
        // receive thread would fail the test.
        QCOMPARE(message_rows(*window), (QStringList{QStringLiteral("System|TCP Client|Info|Connected to %1").arg(target(listener)),
                                                     QStringLiteral("System|TCP Client|Info|Disconnected")}));
        QVERIFY(!window->message_send_btn->isEnabled());
    }

    void disconnect_refused_while_auto_send_is_checked()
    {
        TcpListener listener;
        TcpPeer server_side;
        QVERIFY(connect_to(listener, server_side));
        {
            // Checked without starting a run, as the refusal looks only at the box.
            const QSignalBlocker quiet(window->message_auto_send);
            window->message_auto_send->setChecked(true);
        }
        window->message_conn_btn->click();
        QCOMPARE(recorder->box_summaries(),
                 QStringList{QStringLiteral("Warning|Auto send is running, please stop it first")});
        QVERIFY(window->message_tcp_socket);
        QCOMPARE(window->message_conn_btn->text(), QStringLiteral("Disconnect"));

        // The server closes meanwhile: the automatic disconnect is refused the same way, and the
        // connection stays current without its receive thread.
        server_side.close();
        // The second box comes from the window's own reaction to the server's close, as nothing
        // was clicked since the first.
        QTRY_COMPARE(recorder->boxes.size(), 2);
        QVERIFY(window->message_tcp_socket);
        {
            const QSignalBlocker quiet(window->message_auto_send);
            window->message_auto_send->setChecked(false);
        }
        window->message_conn_btn->click();
        QVERIFY(!window->message_tcp_socket);
        // Exactly one row: neither of the two refused disconnects may have logged one.
        QCOMPARE(message_rows(*window).count(QStringLiteral("System|TCP Client|Info|Disconnected")), 1);
    }

    void new_connection_right_after_a_disconnect()
    {
        TcpListener first_listener, second_listener;
        TcpPeer first_side, second_side;
        QVERIFY(connect_to(first_listener, first_side));
        window->message_conn_btn->click(); // disconnect
        QVERIFY(connect_to(second_listener, second_side));
        // The old receive thread, still winding down, must neither log for nor end the new one.
        QVERIFY(second_side.send_all("fresh"));
        QTRY_COMPARE(message_rows_of(*window, QStringLiteral("TCP Receive")).size(), 1);
        // Long enough for the first connection's thread to finish, so that anything it did to the
        // new connection would show in the checks below.
        QTest::qWait(800);
        QVERIFY(window->message_tcp_socket);
        QCOMPARE(message_rows_of(*window, QStringLiteral("TCP Receive")),
                 QStringList{QStringLiteral("%1|127.0.0.1:%2|fresh").arg(target(second_listener)).arg(second_side.peer_port())});
        // This one row belongs to the first connection, ended by the click.
        QCOMPARE(message_rows(*window).count(QStringLiteral("System|TCP Client|Info|Disconnected")), 1);
        // A second message proves that the new connection's receive thread is still running, not
        // merely that its socket is set.
        QVERIFY(second_side.send_all("again"));
        QTRY_COMPARE(message_rows_of(*window, QStringLiteral("TCP Receive")).size(), 2);
    }

    void window_closes_during_an_attempt()
    {
        TcpListener listener(0);
        TcpPeer filler;
        QVERIFY(filler.connect_to(listener.port()));
        press_connect(QStringLiteral("127.0.0.1"), QString::number(listener.port()));
        // Gives the attempt time to get going, so that the close falls in the middle of it.
        QTest::qWait(100);
        // The attempt's thread is abandoned; its late result must not reach anything.
        window->close();
        window.reset();
        // Outlasts the attempt's 5 s limit, so its late result falls due while the test is still
        // watching, with the window already destroyed.
        QTest::qWait(5500);
        QVERIFY(recorder->boxes.isEmpty());
    }
};

// The class has Q_OBJECT inside a .cpp file, so moc's output must be included below, or its
// meta-object would be missing at link time.
CORVANE_TEST_MAIN(TestMessageClient)
#include "test_message_client.moc"
