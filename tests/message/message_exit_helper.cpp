// Opens every kind of message-tab socket with its worker blocked, then closes the window and
// returns from main at once, as the real program does when its last window closes.
//
//   message_exit_helper connected     the TCP client connected, its receive thread waiting
//   message_exit_helper connecting    a connect attempt under way to a target that never answers
//                                     (prints whether it was still under way when main returned)
//   message_exit_helper flooded       connected, and every socket flooded by its peer when the
//                                     window closes (prints how long the close took to run)

#include "test_main.h"

#include "app/main_window.h"
#include "loopback_peer.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <QElapsedTimer>
#include <QFile>

#include <atomic>
#include <cstdio>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace {

// True while a TCP handshake towards this loopback port waits for its answer (the kernel's socket
// table lists it as SYN_SENT). The port is the listener's own, so the attempt is the window's.
bool handshake_pending_to(quint16 port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QByteArray remote_port = QByteArray::number(port, 16).rightJustified(4, '0').toUpper();
    table.readLine(); // the heading
    while (!table.atEnd()) {
        const QList<QByteArray> fields = table.readLine().simplified().split(' ');
        // sl local_address rem_address st ...; addresses are hex "ADDR:PORT", state 02 is SYN_SENT
        if (fields.size() > 3 && fields.at(2).endsWith(':' + remote_port) && fields.at(3) == "02")
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    corvane_test::prepare_environment();
    CorvaneApplication app(argc, argv);
    auto window = std::make_unique<EnhancedVorizuZovivede>();
    window->show();

    // TCP server with three clients whose receive threads wait for data.
    window->message_local_ip_combo->setEditText(QStringLiteral("127.0.0.1"));
    window->message_local_port_edit->setText(QStringLiteral("0"));
    window->message_conn_btn->click();
    Ipv4Endpoint server;
    if (!window->message_tcp_server || !window->message_tcp_server->local_endpoint(server)) {
        std::puts("server did not start");
        return 2;
    }
    std::vector<corvane_test::TcpPeer> peers(3);
    for (auto &peer : peers) {
        if (!peer.connect_to(server.port)) {
            std::puts("client could not connect");
            return 2;
        }
    }

    // UDP endpoint, its receive thread waiting.
    window->message_conn_type_combo->setCurrentIndex(2);
    window->message_local_port_edit->setText(QString::number(corvane_test::unused_udp_port()));
    window->message_conn_btn->click();
    if (!window->message_udp_socket) {
        std::puts("udp did not bind");
        return 2;
    }

    // TCP client: connected to a listener of ours, or stuck connecting to one whose accept queue
    // is full (the kernel then leaves the handshake unanswered).
    const bool connecting = argc > 1 && QByteArray(argv[1]) == "connecting";
    corvane_test::TcpListener listener(connecting ? 0 : 5);
    corvane_test::TcpPeer filler;
    if (connecting && !filler.connect_to(listener.port())) {
        std::puts("filler could not connect");
        return 2;
    }
    window->message_conn_type_combo->setCurrentIndex(1);
    window->message_target_ip_edit->setText(QStringLiteral("127.0.0.1"));
    window->message_target_port_edit->setText(QString::number(listener.port()));
    window->message_conn_btn->click();
    corvane_test::TcpPeer server_side;
    if (!connecting && !listener.accept(server_side)) {
        std::puts("client did not connect");
        return 2;
    }

    // Flooded: every peer sends as fast as it can until its connection is gone (the UDP sender
    // until told to stop).
    const bool flooded = argc > 1 && QByteArray(argv[1]) == "flooded";
    std::atomic<bool> stop_udp{false};
    std::vector<std::thread> floods;
    const auto flood_tcp = [](corvane_test::TcpPeer &peer) {
        const QByteArray chunk(65536, 'f');
        while (peer.send_all(chunk)) {
        }
    };
    bool flooding = false;
    const auto start_floods = [&] {
        flooding = true;
        for (auto &peer : peers)
            floods.emplace_back(flood_tcp, std::ref(peer));
        floods.emplace_back(flood_tcp, std::ref(server_side));
        const quint16 udp_port = quint16(window->message_local_port_edit->text().toUInt());
        floods.emplace_back([&stop_udp, udp_port] {
            corvane_test::UdpPeer sender;
            const QByteArray datagram(1000, 'u');
            while (!stop_udp)
                sender.send_to(udp_port, datagram);
        });
    };

    QTimer poll;
    QElapsedTimer close_clock;
    QObject::connect(&poll, &QTimer::timeout, window.get(), [&] {
        if (window->message_client_list->count() < int(peers.size()))
            return;
        if (connecting ? window->message_conn_btn->isEnabled() : !window->message_tcp_socket)
            return;
        // The attempt's thread has sent its handshake: the close comes while it waits for the answer.
        if (connecting && !handshake_pending_to(listener.port()))
            return;
        if (flooded && !flooding)
            start_floods();
        // Under the flood, the close comes once rows of every kind have been arriving.
        if (flooded) {
            bool tcp = false, udp = false;
            for (const MessageRecord &record : window->message_received_data) {
                tcp = tcp || record.type == QLatin1String("TCP Receive");
                udp = udp || record.type == QLatin1String("UDP Receive");
            }
            if (!tcp || !udp || window->message_received_data.size() < 200)
                return;
            std::printf("rows before close: %d\n", int(window->message_received_data.size()));
        }
        poll.stop();
        // Posted like a user's close: how long it waits behind the flood is what counts.
        close_clock.start();
        QTimer::singleShot(0, window.get(), [&] {
            if (flooded)
                std::printf("close ran after %lld ms\n", static_cast<long long>(close_clock.elapsed()));
            window->close();
        });
    });
    poll.start(10);
    // Only a hang takes this long; a loaded machine running a sanitizer build needs seconds.
    QTimer::singleShot(60000, &app, [] {
        std::puts("timed out");
        QCoreApplication::exit(3);
    });
    const int result = app.exec();
    window.reset();
    // The connect attempt gives up after 5 s; had the close or the window's end waited for its
    // thread, the handshake would be over by now.
    if (connecting)
        std::printf("attempt under way when main returns: %s\n", handshake_pending_to(listener.port()) ? "yes" : "no");
    // A peer that only writes learns of the tool's close only when it reads, or from a reset once
    // the system gives up on the connection: the flooding peers are stopped here instead.
    stop_udp = true;
    if (flooding) {
        for (auto &peer : peers)
            ::shutdown(peer.fd(), SHUT_RDWR);
        ::shutdown(server_side.fd(), SHUT_RDWR);
    }
    for (auto &flood : floods)
        flood.join();
    std::puts("main returns");
    return result;
}
