// The message tab under churn: a thousand TCP clients that connect, send and vanish (some with a
// reset), the server stopped and started a hundred times with clients attached, and a UDP flood
// while the socket is closed and bound again. Every byte sent while a socket listens is logged
// exactly once, and threads and descriptors come back to where they were.

#include "window_fixture.h"
#include "test_main.h"

#include "app/main_window.h"
#include "loopback_peer.h"
#include "message/message_workers.h"
#include "soak_support.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>

#include <atomic>
#include <map>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

using corvane_test::TcpPeer;
using corvane_test::UdpPeer;

namespace {

// Reads the log's rows as they come, once each, by type.
class RowReader
{
public:
    explicit RowReader(QTableWidget *table) : table_(table) {}

    // Calls take(source, content) for every new row of the given type.
    template <typename Take>
    void read(const QString &type, Take take)
    {
        for (; next_ < table_->rowCount(); ++next_) {
            const QTableWidgetItem *kind = table_->item(next_, 1);
            if (!kind || kind->text() != type)
                continue;
            take(table_->item(next_, 2)->text(), table_->item(next_, 4)->text());
        }
    }

private:
    QTableWidget *table_;
    int next_ = 0;
};

} // namespace

class TestSoakMessage : public QObject, corvane_test::WindowFixture
{
    Q_OBJECT

public:
    // A thousand clients' threads take longer to wind down than one test's few.
    TestSoakMessage() : WindowFixture(Baselines::checked) {}

private:
    quint16 start_server(quint16 port = 0)
    {
        window->message_conn_type_combo->setCurrentIndex(0);
        window->message_local_ip_combo->setEditText(QStringLiteral("127.0.0.1"));
        window->message_local_port_edit->setText(QString::number(port));
        window->message_conn_btn->click();
        Ipv4Endpoint local;
        if (!window->message_tcp_server || !window->message_tcp_server->local_endpoint(local))
            return 0;
        return local.port;
    }

    bool bind_udp(quint16 port)
    {
        window->message_conn_type_combo->setCurrentIndex(2);
        window->message_local_ip_combo->setEditText(QStringLiteral("127.0.0.1"));
        window->message_local_port_edit->setText(QString::number(port));
        window->message_conn_btn->click();
        return window->message_udp_socket != nullptr;
    }

private slots:
    void initTestCase() { warm_up(); }
    void init() { open_window(); }

    void cleanup()
    {
        close_window();
        QCOMPARE(boxes_at_close, QStringList());
    }

    void thousand_clients_come_send_and_vanish()
    {
        const int clients = soak::scaled(1000);
        const quint16 port = start_server();
        QVERIFY(port != 0);
        const int server_threads = corvane_test::thread_count();
        const int server_fds = corvane_test::open_descriptor_count();
        RowReader reader(window->message_table);
        std::map<QString, qint64> logged; // by client "127.0.0.1:port"
        std::map<QString, qint64> sent;
        qint64 total_sent = 0;
        qint64 total_logged = 0;
        QElapsedTimer clock;
        clock.start();

        // In groups of five, the listen backlog: a bigger burst only costs the clients SYN retries.
        for (int first = 0; first < clients; first += 5) {
            std::vector<TcpPeer> group(size_t(std::min(5, clients - first)));
            for (size_t k = 0; k < group.size(); ++k) {
                const int n = first + int(k);
                TcpPeer &peer = group[k];
                QVERIFY(peer.connect_to(port));
                if (n % 10 == 9)
                    continue; // comes and goes without a word
                QByteArray payload = QByteArray::number(n) + ':';
                payload.append(QByteArray(1 + (n * 37) % 3000, char('a' + n % 26)));
                QVERIFY(peer.send_all(payload));
                sent[peer.local_text()] += payload.size();
                total_sent += payload.size();
            }
            // Everything sent is logged before the group vanishes, so a reset can lose nothing.
            qint64 group_sent = 0;
            for (const TcpPeer &peer : group)
                group_sent += sent.count(peer.local_text()) ? sent[peer.local_text()] : 0;
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    reader.read(QStringLiteral("TCP Receive"), [&](const QString &source, const QString &content) {
                        logged[source] += content.size();
                        total_logged += content.size();
                    });
                    return total_logged >= total_sent;
                }(),
                10000);
            for (size_t k = 0; k < group.size(); ++k) {
                if ((first + int(k)) % 3 == 0)
                    group[k].reset(); // SO_LINGER 0: the server sees a reset
                else
                    group[k].close();
            }
            (void)group_sent;
        }
        QCOMPARE(total_logged, total_sent);
        QCOMPARE(logged.size(), sent.size());
        for (const auto &entry : sent)
            QCOMPARE(logged[entry.first], entry.second);

        // Every client's thread and descriptor goes with it; the server keeps running.
        QTRY_VERIFY_WITH_TIMEOUT(window->message_client_list->count() == 0, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(corvane_test::thread_count(), server_threads, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(corvane_test::open_descriptor_count(), server_fds, 30000);
        QVERIFY(window->message_tcp_server);
        qInfo("%d clients, %lld bytes sent and logged, %lld ms", clients, total_sent, qint64(clock.elapsed()));

        // And it still serves.
        TcpPeer last;
        QVERIFY(last.connect_to(port));
        QVERIFY(last.send_all("still here"));
        QString got; // outside: QTRY_VERIFY evaluates once more after its loop
        QTRY_VERIFY([&] {
            reader.read(QStringLiteral("TCP Receive"), [&](const QString &, const QString &content) { got += content; });
            return got.size() >= 10;
        }());
        QCOMPARE(got, QStringLiteral("still here"));
    }

    void server_stopped_and_started_with_clients_attached()
    {
        const int rounds = soak::scaled(100);
        quint16 port = 0;
        RowReader reader(window->message_table);
        qint64 total_sent = 0, total_logged = 0;
        QElapsedTimer clock;
        clock.start();
        for (int round = 0; round < rounds; ++round) {
            const quint16 got = start_server(port);
            QVERIFY2(got != 0, qPrintable(QStringLiteral("round %1").arg(round)));
            if (port == 0)
                port = got;
            QCOMPARE(got, port);
            std::vector<TcpPeer> peers(3);
            for (TcpPeer &peer : peers) {
                QVERIFY(peer.connect_to(port));
                const QByteArray payload = QByteArray::number(round) + '/' + QByteArray::number(peer.local_port());
                QVERIFY(peer.send_all(payload));
                total_sent += payload.size();
            }
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    reader.read(QStringLiteral("TCP Receive"),
                                [&](const QString &, const QString &content) { total_logged += content.size(); });
                    return total_logged >= total_sent;
                }(),
                5000);
            QTRY_COMPARE(window->message_client_list->count(), 3);
            window->message_conn_btn->click(); // stop, clients still attached
            QVERIFY(!window->message_tcp_server);
            for (TcpPeer &peer : peers)
                QVERIFY(peer.wait_closed(2000));
        }
        QCOMPARE(total_logged, total_sent);
        QTRY_COMPARE_WITH_TIMEOUT(corvane_test::thread_count(), baseline_threads + 0, 30000);
        qInfo("%d stop/start rounds with 3 clients each, %lld ms", rounds, qint64(clock.elapsed()));
    }

    void udp_flood_while_closed_and_bound_again()
    {
        const int datagrams = soak::scaled(20000);
        const quint16 port = corvane_test::unused_udp_port();
        std::atomic<int> sent {0};
        std::atomic<bool> flooding {true};
        std::thread flood([&] {
            UdpPeer sender;
            for (int n = 0; n < datagrams && flooding; ++n) {
                sender.send_to(port, "u" + QByteArray::number(n));
                sent = n + 1;
                if (n % 8 == 7)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        RowReader reader(window->message_table);
        int last_seen = -1;
        int logged = 0;
        bool in_order = true;
        const auto take = [&](const QString &, const QString &content) {
            const int n = content.mid(1).toInt();
            in_order = in_order && content.startsWith(QLatin1Char('u')) && n > last_seen && n < datagrams;
            last_seen = n;
            ++logged;
        };
        int cycles = 0;
        while (sent < datagrams) {
            QVERIFY(bind_udp(port));
            QTest::qWait(20);
            window->message_conn_btn->click(); // close mid-flood
            QVERIFY(!window->message_udp_socket);
            QTest::qWait(5);
            reader.read(QStringLiteral("UDP Receive"), take);
            ++cycles;
            QVERIFY(cycles < 10000);
        }
        flooding = false;
        flood.join();
        QTest::qWait(50);
        reader.read(QStringLiteral("UDP Receive"), take);
        QVERIFY2(in_order, "a datagram was logged twice, out of order or not as sent");
        QVERIFY(logged > 0 && logged <= datagrams);

        // Bound once more with the flood over: every datagram sent now is logged, exactly.
        QVERIFY(bind_udp(port));
        UdpPeer sender;
        const int final_count = 500;
        QStringList finals;
        // In bursts of 50, well inside the socket's receive buffer, which a burst may overflow.
        for (int burst = 0; burst < final_count; burst += 50) {
            for (int n = burst; n < burst + 50; ++n)
                QVERIFY(sender.send_to(port, "f" + QByteArray::number(n)));
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    reader.read(QStringLiteral("UDP Receive"),
                                [&](const QString &, const QString &content) { finals << content; });
                    return finals.size() >= burst + 50;
                }(),
                10000);
        }
        QCOMPARE(finals.size(), final_count);
        for (int n = 0; n < final_count; ++n)
            QCOMPARE(finals.at(n), QStringLiteral("f%1").arg(n));
        qInfo("%d datagrams flooded over %d bind/close cycles, %d logged; %d of %d after the last bind", datagrams,
              cycles, logged, int(finals.size()), final_count);
    }
};

CORVANE_TEST_MAIN(TestSoakMessage)
#include "test_soak_message.moc"
