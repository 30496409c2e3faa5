// Blocks every kind of worker the window has, then closes the window and returns from main at
// once, as the real program does when its last window closes. The workers: a TCP server with
// clients waiting to receive, a UDP endpoint waiting, a TCP connect attempt to a target that never
// answers, a monitored virtual port with its socat child, the serial tab polling the pair's other
// end, and an interface discovery under way. Prints what is left after the window has gone.
//
//   soak_exit_helper DEVICE_FOLDER

#include "window_fixture.h"
#include "test_main.h"

#include "app/main_window.h"
#include "dialog_recorder.h"
#include "discovery/network_interface_discovery_thread.h"
#include "loopback_peer.h"
#include "soak_support.h"
#include "virtualport/create_virtual_port_dialog.h"
#include "virtualport/port_control_panel.h"
#include "virtualport/tool_detection.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

int main(int argc, char *argv[])
{
    corvane_test::prepare_environment();
    CorvaneApplication app(argc, argv);
    if (argc < 2) {
        std::puts("usage: soak_exit_helper DEVICE_FOLDER");
        return 2;
    }
    set_virtual_device_folder(QString::fromLocal8Bit(argv[1]));
    corvane_test::DialogRecorder dialogs;
    auto window = std::make_unique<EnhancedVorizuZovivede>();
    if (!corvane_test::wait_for_startup_refresh(*window)) {
        std::puts("start-up refresh did not come");
        return 2;
    }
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
    // TCP client stuck connecting: the listener's accept queue is full.
    corvane_test::TcpListener listener(0);
    corvane_test::TcpPeer filler;
    if (!filler.connect_to(listener.port())) {
        std::puts("filler could not connect");
        return 2;
    }
    window->message_conn_type_combo->setCurrentIndex(1);
    window->message_target_ip_edit->setText(QStringLiteral("127.0.0.1"));
    window->message_target_port_edit->setText(QString::number(listener.port()));
    window->message_conn_btn->click();

    // A socat pair: one end open in its panel (monitor waiting), the other in the serial tab.
    dialogs.dialog_answers << [](QDialog &dialog) {
        auto &form = dynamic_cast<CreateVirtualPortDialog &>(dialog);
        form.name_edit->setText(QStringLiteral("Exit"));
        form.param_edit->setText(QStringLiteral("9600,N,8,1"));
        return int(QDialog::Accepted);
    };
    window->create_virtual_btn->click();
    const QString a = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/ttyV0");
    const QString b = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/ttyV1");
    PortControlPanel *panel = window->virtual_port_panels.value(a);
    if (!panel) {
        std::puts("pair not created");
        return 2;
    }
    panel->open_btn->click();
    window->port_combo->addItem(b);
    window->port_combo->setCurrentText(b);
    window->toggle_serial();
    if (!window->is_serial_open() || panel->status_label->text() != QLatin1String("Monitoring")) {
        std::puts("pair not opened");
        return 2;
    }

    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, window.get(), [&] {
        if (window->message_client_list->count() < int(peers.size()) || window->message_conn_btn->isEnabled())
            return;
        poll.stop();
        // Started last, so that it is still looking when the window closes.
        window->start_interface_discovery();
        const bool discovering = window->discovery_thread && window->discovery_thread->isRunning();
        std::printf("discovery running at close: %s\n", discovering ? "yes" : "no");
        std::fflush(stdout);
        window->close();
    });
    poll.start(10);
    QTimer::singleShot(10000, &app, [] {
        std::puts("timed out");
        QCoreApplication::exit(3);
    });
    const int result = app.exec();
    window.reset();
    // Children are reaped by their watcher threads a moment after they end.
    soak::Children left = soak::children();
    for (int i = 0; i < 200 && left.total > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        left = soak::children();
    }
    std::printf("children left: %d, zombies: %d\n", left.total, left.zombies);
    std::puts("main returns");
    return result;
}
