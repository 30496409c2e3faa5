// The message tab's TCP server against real clients on 127.0.0.1: start failures, rows and their
// order, the client list, chunked receives, stop and restart, and the release of every thread and
// descriptor.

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
#include <QListWidget>
#include <QPushButton>
#include <QMap>
#include <QTableWidget>

#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using corvane_test::message_rows;
using corvane_test::message_rows_of;
using corvane_test::TcpPeer;

// Runs the message tab's TCP server in the real window and connects plain socket clients to it.
// start presses the button and returns the port, peers then connect, send, stall or leave, and the
// tests compare the client list, the table rows and the stored records with what the peers did.
// Accepting and receiving happen on worker threads whose events show in the widgets only when the
// GUI thread's event loop runs; several tests depend on when it does and when it does not. init
// opens a window before a test and cleanup closes it.
class TestMessageServer : public QObject, corvane_test::WindowFixture
{
    Q_OBJECT

    // Starts the server on 127.0.0.1 with the given port text; returns the port it listens on.
    quint16 start(const QString &port_text = QStringLiteral("0"))
    {
        // The mode combo is not touched, so start relies on the window being in server mode, as it
        // is when it opens.
        window->message_local_ip_combo->setEditText(QStringLiteral("127.0.0.1"));
        window->message_local_port_edit->setText(port_text);
        window->message_conn_btn->click();
        Ipv4Endpoint local;
        // A result of 0 means that the server did not start or that its endpoint could not be
        // read.
        if (!window->message_tcp_server || !window->message_tcp_server->local_endpoint(local))
            return 0;
        return local.port;
    }

    QStringList client_items() const
    {
        // The texts keep the order of the list, so a comparison also checks the order in which
        // clients were added.
        QStringList out;
        for (int i = 0; i < window->message_client_list->count(); ++i)
            out << window->message_client_list->item(i)->text();
        return out;
    }

    QString local_texts() const { return QStringLiteral("127.0.0.1:") + window->message_local_port_edit->text(); }

private slots:
    void initTestCase() { warm_up(); }
    // These run around every data row too, so each case of start_failures begins with a newly
    // opened window.
    void init() { open_window(); }
    void cleanup() { close_window(); }

    void start_failures_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("box");
        // A missing port gets a warning of its own; the other bad inputs are errors of the start
        // itself.
        QTest::newRow("empty port") << "127.0.0.1" << "" << "Warning|Please enter local port";
        // The text must be a number as a whole: "80a" is refused, not read as 80.
        QTest::newRow("not a number") << "127.0.0.1" << "80a" << "Error|Start server failed: invalid port number: '80a'";
        // This is one more than the largest port, 65535.
        QTest::newRow("out of range") << "127.0.0.1" << "65536" << "Error|Start server failed: port must be 0-65535";
        // A negative number parses, so it is the range check that refuses it.
        QTest::newRow("negative") << "127.0.0.1" << "-1" << "Error|Start server failed: port must be 0-65535";
        // Binding only: nothing is sent to this documentation address.
        QTest::newRow("address not on this host")
            << "192.0.2.1" << "0" << "Error|Start server failed: Cannot assign requested address";
        // An empty box column asks only for the error prefix; the wording after it is left open.
        QTest::newRow("not an address") << "300.1.2.3" << "0" << "";
        // The address conversion alone would stop at the blank and bind 127.0.0.1.
        QTest::newRow("words after the address")
            << "127.0.0.1 x" << "0" << "Error|Start server failed: Name or service not known";
    }

    void start_failures()
    {
        QFETCH(QString, ip);
        QFETCH(QString, port);
        QFETCH(QString, box);
        window->message_local_ip_combo->setEditText(ip);
        window->message_local_port_edit->setText(port);
        window->message_conn_btn->click();
        // One press gives exactly one box, whichever stage refuses the start.
        QCOMPARE(recorder->boxes.size(), 1);
        if (box.isEmpty())
            QVERIFY(recorder->box_summaries().first().startsWith(QLatin1String("Error|Start server failed: ")));
        else
            QCOMPARE(recorder->box_summaries().first(), box);
        // A failed start must leave the tab as it was before the press: no server, the old button
        // and status texts, and no row.
        QVERIFY(!window->message_tcp_server);
        QCOMPARE(window->message_conn_btn->text(), QStringLiteral("Start Server"));
        QCOMPARE(window->message_conn_status_label->text(), QStringLiteral("Not Connected"));
        QCOMPARE(window->message_table->rowCount(), 0);
        // The next press tries again.
        QVERIFY(start() != 0);
        QCOMPARE(window->message_conn_btn->text(), QStringLiteral("Stop Server"));
    }

    void port_in_use()
    {
        const quint16 port = start();
        QVERIFY(port != 0);
        // A second window in the same process has its own widgets and its own server, so both
        // compete for the port.
        auto other = std::make_unique<EnhancedVorizuZovivede>();
        other->message_local_ip_combo->setEditText(QStringLiteral("127.0.0.1"));
        other->message_local_port_edit->setText(QString::number(port));
        other->message_conn_btn->click();
        // The recorder also catches the boxes of the second window, although the fixture did not
        // open that one.
        QCOMPARE(recorder->box_summaries(), QStringList{QStringLiteral("Error|Start server failed: Address already in use")});
        QVERIFY(!other->message_tcp_server);
    }

    void port_zero_and_clients_coming_and_going()
    {
        const quint16 port = start();
        QVERIFY(port != 0);
        // The row shows port 0 as typed, while the port returned by start is the one the system
        // chose.
        QCOMPARE(message_rows(*window), QStringList{QStringLiteral("System|TCP Server|Info|Server started on 127.0.0.1:0")});
        QCOMPARE(window->message_conn_status_label->text(), QStringLiteral("Server Running"));
        QVERIFY(window->message_client_list->isVisibleTo(window->message_tab));

        TcpPeer first, second;
        QVERIFY(first.connect_to(port));
        // The first client must be listed before the second connects; otherwise the order expected
        // below would be open.
        QTRY_COMPARE(client_items(), QStringList{first.local_text()});
        QVERIFY(second.connect_to(port));
        QTRY_COMPARE(client_items(), (QStringList{first.local_text(), second.local_text()}));
        // message_rows_of drops the type and its separator, so these rows begin with the second
        // field.
        QCOMPARE(message_rows_of(*window, QStringLiteral("System")),
                 (QStringList{QStringLiteral("TCP Server|Info|Server started on 127.0.0.1:0"),
                              QStringLiteral("TCP Server|Info|Client %1 connected").arg(first.local_text()),
                              QStringLiteral("TCP Server|Info|Client %1 connected").arg(second.local_text())}));

        QVERIFY(second.send_all("hello"));
        // In a received row the client's address is the source and the server's local text is the
        // destination.
        QTRY_COMPARE(message_rows_of(*window, QStringLiteral("TCP Receive")),
                     QStringList{second.local_text() + QLatin1Char('|') + local_texts() + QStringLiteral("|hello")});

        // One client leaves: its item goes, no row is written.
        const int rows_before = window->message_table->rowCount();
        first.close();
        QTRY_COMPARE(client_items(), QStringList{second.local_text()});
        QCOMPARE(window->message_table->rowCount(), rows_before);
        // The set of client sockets must shrink as well as the visible list; a socket left behind
        // would still be sent to.
        QCOMPARE(window->message_tcp_clients->snapshot().size(), size_t(1));

        // One that resets its connection goes the same way.
        second.reset();
        QTRY_VERIFY(client_items().isEmpty());
        QCOMPARE(window->message_table->rowCount(), rows_before);
    }

    void silent_client_stays_listed()
    {
        const quint16 port = start();
        TcpPeer quiet;
        QVERIFY(quiet.connect_to(port));
        // The connection must be listed before the quiet period starts, or the wait would prove
        // nothing about it.
        QTRY_COMPARE(client_items().size(), 1);
        // Past the receive time-out, it is still there.
        QTest::qWait(1300);
        QCOMPARE(client_items(), QStringList{quiet.local_text()});
        // The two rows are the server start and the connect. A receive that times out adds none.
        QCOMPARE(window->message_table->rowCount(), 2);
    }

    void accepted_row_comes_before_first_bytes()
    {
        const quint16 port = start();
        std::vector<TcpPeer> peers(8);
        for (TcpPeer &peer : peers) {
            QVERIFY(peer.connect_to(port));
            // Each peer sends at once, perhaps before the window has shown it as connected. The
            // message is the peer's own address, so its row can be found afterwards.
            QVERIFY(peer.send_all(peer.local_text().toUtf8()));
        }
        QTRY_COMPARE(message_rows_of(*window, QStringLiteral("TCP Receive")).size(), int(peers.size()));
        const QStringList rows = message_rows(*window);
        for (TcpPeer &peer : peers) {
            const int accepted = rows.indexOf(QStringLiteral("System|TCP Server|Info|Client %1 connected").arg(peer.local_text()));
            // "%1" stands twice in the pattern, since the peer's address is both the source and
            // the content.
            const int received = rows.indexOf(QStringLiteral("TCP Receive|%1|%2|%1").arg(peer.local_text(), local_texts()));
            // indexOf gives -1 for a missing row. Asking for accepted >= 0 and received > accepted
            // therefore covers both missing rows and a wrong order.
            QVERIFY2(accepted >= 0 && received > accepted, qPrintable(rows.join(QLatin1Char('\n'))));
        }
    }

    void large_burst_is_cut_into_receives()
    {
        const quint16 port = start();
        TcpPeer peer;
        QVERIFY(peer.connect_to(port));
        QByteArray payload;
        // The repeating alphabet shows up pieces that are joined in the wrong order.
        for (int i = 0; i < 10000; ++i)
            payload.append(char('a' + i % 26));
        QVERIFY(peer.send_all(payload));
        QString joined;
        // How many receives the burst takes is not fixed, so the wait is for the number of
        // characters. The text is put together afresh at every poll, because more rows may have
        // come.
        QTRY_VERIFY([&] {
            joined.clear();
            for (const QString &row : message_rows_of(*window, QStringLiteral("TCP Receive")))
                joined += row.section(QLatin1Char('|'), 2);
            return joined.size() >= payload.size();
        }());
        const QStringList rows = message_rows_of(*window, QStringLiteral("TCP Receive"));
        // With at most 4096 bytes to a receive, 10000 bytes need at least three: 4096 + 4096 +
        // 1808.
        QVERIFY(rows.size() >= 3);
        for (const QString &row : rows)
            QVERIFY(row.section(QLatin1Char('|'), 2).size() <= 4096);
        QCOMPARE(joined, QString::fromLatin1(payload));
    }

    void character_cut_between_receives()
    {
        const quint16 port = start();
        TcpPeer peer;
        QVERIFY(peer.connect_to(port));
        // Waiting for the client first lets the whole payload arrive on a connection that is
        // already being served.
        QTRY_COMPARE(client_items().size(), 1);
        // 4095 letters and one three-byte character: the first receive ends inside the character.
        const QByteArray payload = QByteArray(4095, 'x') + QString(QChar(0x4E2D)).toUtf8();
        QVERIFY(peer.send_all(payload));
        // The payload has 4095 + 3 = 4098 bytes, so the receives hold 4096 and 2. The first takes
        // one byte of the character and the second the other two.
        QTRY_COMPARE(message_rows_of(*window, QStringLiteral("TCP Receive")).size(), 2);
        const QStringList rows = message_rows_of(*window, QStringLiteral("TCP Receive"));
        const QString head = rows[0].section(QLatin1Char('|'), 2);
        const QString tail = rows[1].section(QLatin1Char('|'), 2);
        QVERIFY(head.startsWith(QString(4095, QLatin1Char('x'))));
        // Each receive is decoded by itself, so the cut character is not put together again and
        // its first byte turns into the replacement character U+FFFD.
        QVERIFY(head.endsWith(QChar(0xFFFD)));
        // How many replacement characters the two leftover bytes give is left open; there must be
        // at least one and nothing else.
        QVERIFY(!tail.isEmpty() && tail.count(QChar(0xFFFD)) == tail.size());
    }

    void hex_display_of_received_bytes_data()
    {
        QTest::addColumn<bool>("hex");
        QTest::addColumn<QString>("content");
        QTest::newRow("hex") << true << "48 69";
        QTest::newRow("text") << false << "Hi";
    }

    void hex_display_of_received_bytes()
    {
        QFETCH(bool, hex);
        QFETCH(QString, content);
        // The display form is chosen before any bytes arrive, so it applies to the row from the
        // start.
        window->message_hex_display->setChecked(hex);
        const quint16 port = start();
        TcpPeer peer;
        QVERIFY(peer.connect_to(port));
        QVERIFY(peer.send_all(QByteArray("\x48\x69", 2)));
        QTRY_COMPARE(message_rows_of(*window, QStringLiteral("TCP Receive")).size(), 1);
        QCOMPARE(message_rows_of(*window, QStringLiteral("TCP Receive")).first().section(QLatin1Char('|'), 2), content);
        // The stored record holds the formatted text, "48 69" or "Hi", and not the raw bytes.
        QCOMPARE(window->message_received_data.last().content, content);
    }

    void stop_with_two_clients()
    {
        const quint16 port = start();
        TcpPeer first, second;
        QVERIFY(first.connect_to(port));
        QVERIFY(second.connect_to(port));
        QTRY_COMPARE(client_items().size(), 2);
        // Bytes already on their way when the stop comes still get their rows before it.
        QVERIFY(first.send_all("last words"));

        QElapsedTimer clock;
        clock.start();
        // The clock covers the click alone, so the stop has to end its threads without waiting for
        // a blocked receive to time out.
        window->message_conn_btn->click();
        QVERIFY2(clock.elapsed() < 900, "stop must not wait out the 1 s time-out");
        QVERIFY(!window->message_tcp_server);
        // Checked without polling: the list is already empty when the click returns.
        QVERIFY(client_items().isEmpty());
        QCOMPARE(window->message_conn_btn->text(), QStringLiteral("Start Server"));
        QCOMPARE(window->message_conn_status_label->text(), QStringLiteral("Not Connected"));

        // Both clients see the close at once, inside the 1 s receive time-out.
        clock.restart();
        QVERIFY(first.wait_closed(800));
        QVERIFY(second.wait_closed(800));
        QVERIFY(clock.elapsed() < 900);

        // This is longer than the 1 s time-out, so a thread that had outlived the stop would have
        // reported by now, and its row would follow "Server stopped".
        QTest::qWait(1200);
        const QStringList rows = message_rows(*window);
        QCOMPARE(rows.count(QStringLiteral("System|TCP Server|Info|Server stopped")), 1);
        QCOMPARE(rows.last(), QStringLiteral("System|TCP Server|Info|Server stopped"));
        QVERIFY(client_items().isEmpty());
    }

    void stop_then_start_on_the_same_port()
    {
        const quint16 port = start();
        QVERIFY(port != 0);
        // Each round stops and starts twice, which makes ten restarts on one port.
        for (int round = 0; round < 5; ++round) {
            TcpPeer peer;
            QVERIFY(peer.connect_to(port));
            // A live connection at the time of the stop is the hard case: the side that closes
            // first keeps the port pair in TIME_WAIT, and the next bind must work in spite of it.
            QTRY_COMPARE(client_items(), QStringList{peer.local_text()});
            window->message_conn_btn->click(); // stop
            QVERIFY(!window->message_tcp_server);
            // The port is given as a number this time, so the server must get that very one back.
            QCOMPARE(start(QString::number(port)), port);
            QVERIFY2(recorder->boxes.isEmpty(), qPrintable(recorder->box_summaries().join(QLatin1Char('\n'))));
            // The old client must be closed even though a new server is already listening on its
            // port.
            QVERIFY(peer.wait_closed(1000));
            TcpPeer next;
            QVERIFY(next.connect_to(port));
            QTRY_COMPARE(client_items(), QStringList{next.local_text()});
            window->message_conn_btn->click(); // stop again, the next round starts anew
            QVERIFY(start(QString::number(port)) == port);
        }
        // Since the port was typed, the row now shows it instead of 0.
        QCOMPARE(message_rows(*window).last(),
                 QStringLiteral("System|TCP Server|Info|Server started on 127.0.0.1:%1").arg(port));
    }

    void mode_switch_keeps_the_server()
    {
        const quint16 port = start();
        // Changing the mode changes what the button and the list show, not the server behind them.
        window->message_conn_type_combo->setCurrentIndex(1);
        QCOMPARE(window->message_conn_btn->text(), QStringLiteral("Connect"));
        QVERIFY(!window->message_client_list->isVisibleTo(window->message_tab));
        TcpPeer peer;
        QVERIFY(peer.connect_to(port));
        // The list goes on being filled while it is hidden, so the client is there when server
        // mode comes back.
        QTRY_COMPARE(client_items().size(), 1);
        window->message_conn_type_combo->setCurrentIndex(2);
        // The status label still speaks of the running server, whereas the button already offers
        // the action of the UDP mode.
        QCOMPARE(window->message_conn_status_label->text(), QStringLiteral("Server Running"));
        QCOMPARE(window->message_conn_btn->text(), QStringLiteral("Bind"));
        window->message_conn_type_combo->setCurrentIndex(0);
        QCOMPARE(window->message_conn_btn->text(), QStringLiteral("Stop Server"));
        QVERIFY(window->message_client_list->isVisibleTo(window->message_tab));
        QCOMPARE(client_items(), QStringList{peer.local_text()});
    }

    void burst_of_clients_all_logged()
    {
        // Far more clients than the specified backlog of 5, all connecting at once: each one's bytes
        // must reach the log (a queue that overflows loses connections, and their data with them).
        const quint16 port = start();
        constexpr int count = 500;
        // A failing QVERIFY returns from the test in the middle, and this destructor then closes
        // the sockets opened so far.
        struct Descriptors {
            std::vector<int> fds;
            ~Descriptors()
            {
                for (const int fd : fds)
                    ::close(fd);
            }
        } owned;
        std::vector<int> &fds = owned.fds;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // Port and address go into the structure in network byte order.
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < count; ++i) {
            // Non-blocking sockets let the loop start the next connect without waiting for the
            // last one, so the connects really are under way together.
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            QVERIFY(fd >= 0);
            fds.push_back(fd);
            const int rc = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
            // EINPROGRESS is the normal answer of a non-blocking connect and not an error.
            QVERIFY2(rc == 0 || errno == EINPROGRESS, strerror(errno));
        }
        QStringList expected;
        for (int i = 0; i < count; ++i) {
            // A socket becomes writable when its connect has finished, so the poll waits for that
            // before the send. No event loop runs in this loop, which leaves accepting to the
            // worker threads.
            pollfd waiter{fds[size_t(i)], POLLOUT, 0};
            QVERIFY(::poll(&waiter, 1, 30000) == 1);
            // The zeros make text order equal number order: client 7 sends "client-000007". So
            // expected, built by counting up, is already sorted.
            const QByteArray message = QByteArray("client-") + QByteArray::number(i).rightJustified(6, '0');
            // MSG_NOSIGNAL turns a write to a closed connection into an error that the comparison
            // reports, instead of a SIGPIPE that ends the test program.
            QCOMPARE(::send(fds[size_t(i)], message.constData(), size_t(message.size()), MSG_NOSIGNAL),
                     ssize_t(message.size()));
            expected << QString::fromLatin1(message);
        }
        // Each client's bytes, whatever chunks they came in (on loopback one).
        const auto received = [&] {
            // Pieces are collected under the client's address, so a message that came in two
            // receives still counts as one.
            QMap<QString, QString> by_source;
            for (const MessageRecord &record : window->message_received_data) {
                if (record.type == QLatin1String("TCP Receive"))
                    by_source[record.source] += record.content;
            }
            QStringList out = by_source.values();
            // The map is ordered by address, which has nothing to do with the client numbers, so
            // the contents are sorted before they are compared.
            out.sort();
            return out;
        };
        // First some bytes from every client must be there, then the complete messages; the second
        // wait can therefore be shorter.
        QTRY_COMPARE_WITH_TIMEOUT(received().size(), count, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(received(), expected, 10000);
        // The filter leaves out the row for the server start, which has no " connected" in it.
        QCOMPARE(message_rows_of(*window, QStringLiteral("System")).filter(QStringLiteral(" connected")).size(), count);
        QCOMPARE(window->message_client_list->count(), count);
        for (const int fd : fds)
            ::close(fd);
        // Emptied so that the destructor does not close the same numbers again, since they may
        // belong to other descriptors by then.
        fds.clear();
        QTRY_COMPARE_WITH_TIMEOUT(window->message_client_list->count(), 0, 30000);
        QCOMPARE(window->message_tcp_clients->size(), size_t(0));
    }

    void listener_failure_stops_the_server()
    {
        const quint16 port = start();
        TcpPeer peer;
        QVERIFY(peer.connect_to(port));
        QTRY_COMPARE(client_items().size(), 1);
        // The listening socket stops working under the accept thread, which was not told to stop.
        ::shutdown(window->message_tcp_server->fd(), SHUT_RDWR);
        // The server is not left shown as running with nobody accepting: it is stopped, and says why.
        QTRY_COMPARE_WITH_TIMEOUT(window->message_conn_btn->text(), QStringLiteral("Start Server"), 10000);
        QVERIFY(!window->message_tcp_server);
        QCOMPARE(window->message_conn_status_label->text(), QStringLiteral("Not Connected"));
        // mid(2) skips the rows for the start and the connect. "Invalid argument" is what accept
        // reports on Linux for a listening socket that has been shut down.
        QCOMPARE(message_rows_of(*window, QStringLiteral("System")).mid(2),
                 (QStringList{QStringLiteral("TCP Server|Error|Accept client error: Invalid argument"),
                              QStringLiteral("TCP Server|Info|Server stopped")}));
        QCOMPARE(client_items(), QStringList());
        // The clients must be closed along with the server, not left open with nobody reading from
        // them.
        QVERIFY(peer.wait_closed(3000));
        // And it starts again.
        window->message_conn_btn->click();
        // The local port field still holds "0", so this start may get a different port.
        QVERIFY(window->message_tcp_server);
        QCOMPARE(window->message_conn_btn->text(), QStringLiteral("Stop Server"));
    }

    void back_pressure_holds_a_fast_sender_and_loses_nothing()
    {
        const quint16 port = start();
        TcpPeer sender;
        QVERIFY(sender.connect_to(port));
        QTRY_COMPARE(client_items().size(), 1);
        // Small socket buffers on both ends, so that what the system itself holds is small next to
        // what the gate may hold.
        const int small = 16384;
        QVERIFY(::setsockopt(sender.fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small) == 0);
        for (const auto &socket : window->message_tcp_clients->snapshot())
            QVERIFY(::setsockopt(socket->fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small) == 0);

        QByteArray payload;
        // The payload is a run of ten-byte records such as "000000042;", so a lost or swapped
        // piece shows. It is twice what the gate may hold, so it cannot all be taken in while the
        // window handles no events.
        for (int i = 0; payload.size() < 2 * MessageEventGate::kBacklogLimit; ++i)
            payload += QByteArray::number(i).rightJustified(9, '0') + ';';
        // Both values are written by the writer thread and read here at the same time, so they are
        // atomic.
        std::atomic<qint64> sent{0};
        std::atomic<bool> done{false};
        std::thread writer([&] {
            for (int offset = 0; offset < payload.size(); offset += 65536) {
                if (!sender.send_all(payload.mid(offset, 65536)))
                    break;
                // Only pieces handed over whole are counted, and the last one may be shorter than
                // 65536 bytes.
                sent += std::min(65536, int(payload.size()) - offset);
            }
            done = true;
        });
        // The GUI thread takes no events meanwhile (no event loop runs here): the writer must come
        // to a halt with the rest of the payload still unsent.
        qint64 last = -1;
        // Ten samples without change, 100 ms apart, count as a halt, which is 1 s of no progress.
        // After 600 samples, about 60 s, the loop gives up. Starting last at -1 makes the first
        // sample count as a change.
        for (int quiet = 0, waited = 0; quiet < 10 && waited < 600 && !done; ++waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const qint64 now = sent;
            quiet = now == last ? quiet + 1 : 0;
            last = now;
        }
        // All three values are taken before the event loop runs again, because from then on the
        // gate drains and the writer moves.
        const bool held = !done;
        const qint64 waiting = window->message_event_gate->waiting_weight();
        const qint64 sent_while_held = sent;
        // The weight may pass the limit by one full receive of 4096 bytes. If a check is about to
        // fail, the writer is released and joined first, since returning with a joinable thread
        // would end the program.
        if (!held || waiting > MessageEventGate::kBacklogLimit + message_event_weight(QByteArray(4096, 'x'))) {
            sender.reset();
            writer.join();
        }
        QVERIFY2(held, "the whole payload went out while the GUI thread was taking no events");
        QVERIFY2(waiting <= MessageEventGate::kBacklogLimit + message_event_weight(QByteArray(4096, 'x')),
                 qPrintable(QString::number(waiting)));
        QVERIFY(sent_while_held < payload.size());

        // Once the GUI thread takes events again, the writer goes on, and every byte arrives, in order.
        const auto logged = [&] {
            QByteArray out;
            for (const MessageRecord &record : window->message_received_data) {
                if (record.type == QLatin1String("TCP Receive"))
                    out += record.content.toLatin1();
            }
            return out;
        };
        // Polling runs the event loop, which takes the waiting events and so lets the writer
        // finish. It can be joined only after that.
        QTRY_VERIFY_WITH_TIMEOUT(done, 120000);
        writer.join();
        QTRY_COMPARE_WITH_TIMEOUT(logged().size(), payload.size(), 60000);
        QVERIFY(logged() == payload);
    }

    void many_clients_cost_no_thread_each()
    {
        const quint16 port = start();
        TcpPeer first;
        QVERIFY(first.connect_to(port));
        QVERIFY(first.send_all("first"));
        // The first client must have been served before the threads are counted, so that threads
        // started for the first connection are already in the number.
        QTRY_COMPARE(message_rows_of(*window, QStringLiteral("TCP Receive")).size(), 1);
        const int threads_with_one = corvane_test::thread_count();
        std::vector<TcpPeer> more(60);
        for (size_t i = 0; i < more.size(); ++i) {
            QVERIFY(more[i].connect_to(port));
            QVERIFY(more[i].send_all("m" + QByteArray::number(int(i))));
        }
        // Sixty more clients and the first one make 61 rows.
        QTRY_COMPARE_WITH_TIMEOUT(message_rows_of(*window, QStringLiteral("TCP Receive")).size(), 61, 30000);
        QCOMPARE(client_items().size(), 61);
        // The count must be equal, not just similar: sixty further connections may not add a
        // single thread.
        QCOMPARE(corvane_test::thread_count(), threads_with_one);
        // Each one's row names it, whichever order the receives came in.
        QStringList sources;
        for (const MessageRecord &record : window->message_received_data) {
            if (record.type == QLatin1String("TCP Receive"))
                sources << record.source + QLatin1Char('=') + record.content;
        }
        // Contents run from "m0" to "m59", and a match needs both the right address and the right
        // number.
        for (size_t i = 0; i < more.size(); ++i)
            QVERIFY(sources.contains(more[i].local_text() + QStringLiteral("=m") + QString::number(int(i))));
    }

    void a_flooding_client_does_not_hold_up_the_others()
    {
        const quint16 port = start();
        TcpPeer flooder, quiet;
        QVERIFY(flooder.connect_to(port));
        QVERIFY(quiet.connect_to(port));
        QTRY_COMPARE(client_items().size(), 2);
        std::atomic<bool> flooding{true};
        std::atomic<qint64> flooded{0};
        std::thread writer([&] {
            const QByteArray chunk(65536, 'f');
            // The loop ends only when a send fails. If flooding turns false before stop_flood is
            // called, the flooder has lost its connection.
            while (flooder.send_all(chunk))
                flooded += chunk.size();
            flooding = false;
        });
        const auto stop_flood = [&] {
            // Wakes the writer out of a send that the server's back-pressure holds.
            ::shutdown(flooder.fd(), SHUT_RDWR);
            // After this join the test may return early again, which is why the checks that can
            // fail without a wait come after stop_flood.
            writer.join();
        };
        // The flood is under way (past what the gate holds) before the quiet client speaks.
        QTRY_VERIFY_WITH_TIMEOUT(flooded > 2 * MessageEventGate::kBacklogLimit || !flooding, 30000);
        QVERIFY(quiet.send_all("still heard"));
        const QString source = quiet.local_text();
        // looked remembers how far the records have been searched, so a new poll reads only those
        // added since. Starting from 0 each time would cost more and more while the flood goes on.
        int looked = 0;
        bool heard = false;
        const auto quiet_row = [&] {
            const MessageRecordList &records = window->message_received_data;
            for (; looked < records.size() && !heard; ++looked)
                heard = records.source(looked) == source && records.content(looked) == QLatin1String("still heard");
            return heard;
        };
        // The wait also ends if the flood breaks off, so that case fails at once instead of after
        // 30 s.
        QTRY_VERIFY_WITH_TIMEOUT(quiet_row() || !flooding, 30000);
        // Read before stop_flood, because stopping the flood sets flooding to false as well.
        const bool flood_went_on = flooding;
        stop_flood();
        QVERIFY(flood_went_on);
        QVERIFY(quiet_row());
    }

    void window_close_ends_every_connection()
    {
        const quint16 port = start();
        std::vector<TcpPeer> peers(3);
        for (TcpPeer &peer : peers)
            QVERIFY(peer.connect_to(port));
        // All three must be listed before the close, so that it meets connections that are fully
        // set up.
        QTRY_COMPARE(client_items().size(), 3);
        // This closes the window but does not delete it, so the connections must end by the close
        // itself.
        window->close();
        for (TcpPeer &peer : peers)
            QVERIFY(peer.wait_closed(800));
        // The port is free again at once.
        TcpPeer late;
        // A refused connect shows that the listening socket is gone too, and not just the client
        // connections.
        QVERIFY(!late.connect_to(port));
    }

    void deleting_the_window_while_workers_block()
    {
        const quint16 port = start();
        TcpPeer peer;
        QVERIFY(peer.connect_to(port));
        // Once the client is listed its receiving side is in place, so the deletion meets workers
        // that are already running.
        QTRY_COMPARE(client_items().size(), 1);
        // No close sequence: the window just goes, with the accept and receive threads blocked.
        window.reset();
        // The peer must see the close in less than the 1 s receive time-out, so destroying the
        // window has to wake the blocked workers.
        QVERIFY(peer.wait_closed(800));
    }
};

// The moc output is included after this because the Q_OBJECT class is declared in the .cpp file
// itself.
CORVANE_TEST_MAIN(TestMessageServer)
#include "test_message_server.moc"
