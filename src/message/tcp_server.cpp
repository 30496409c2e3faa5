// TCP server mode: start and stop, the accept thread, the client receive threads, the client list.
#include "app/main_window.h"

#include "common/dialogs.h"
#include "message/message_workers.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace {

constexpr int kAcceptTimeoutMs = 1000;
constexpr int kClientReceiveTimeoutMs = 1000;
constexpr int kListenBacklog = 5;

} // namespace

void EnhancedVorizuZovivede::start_tcp_server_message()
{
    const QString ip = message_local_ip_combo->currentText();
    const QString port_text = message_local_port_edit->text();
    if (port_text.isEmpty()) {
        dialogs::warning(this, tr("warning"), QStringLiteral("Please enter local port"));
        return;
    }
    QString reason;
    qint64 port = 0;
    std::shared_ptr<TcpSocket> server;
    bool ok = message::parse_port_text(port_text, port, &reason);
    if (ok) {
        server = TcpSocket::create(&reason);
        ok = server && server->set_reuse_address(&reason) && server->bind(ip, port, &reason) &&
             server->listen(kListenBacklog, &reason) && server->set_receive_timeout(kAcceptTimeoutMs, &reason);
    }
    std::shared_ptr<TcpServerSession> session;
    if (ok) {
        session = std::make_shared<TcpServerSession>();
        session->gate = message_event_gate;
        session->server = server;
        session->control = std::make_shared<MessageWorkerControl>();
        session->clients = std::make_shared<TcpClientList>();
        ok = start_detached([session] { tcp_server_message_worker(session); }, &reason);
    }
    if (!ok) {
        // The socket, if any, closes with its last holder here.
        dialogs::critical(this, tr("error"), QStringLiteral("Start server failed: %1").arg(reason));
        return;
    }
    message_tcp_server = server;
    message_tcp_clients = session->clients;
    message_tcp_server_thread = session->control;
    message_conn_btn->setText(tr("stop_server"));
    message_conn_status_label->setText(tr("server_running"));
    add_message_to_table(message::clock_text(), QStringLiteral("System"), QStringLiteral("TCP Server"),
                         QStringLiteral("Info"), QStringLiteral("Server started on %1:%2").arg(ip).arg(port));
}

void EnhancedVorizuZovivede::stop_tcp_server_message()
{
    if (message_tcp_server) {
        // Retired first, so the accept thread adds and reports nothing more; the shutdown wakes it
        // at once and stops the listening, which frees the port for a new start straight away.
        message_event_gate->retire(*message_tcp_server_thread);
        message_tcp_server->shutdown_both();
        message_tcp_server.reset();
    }
    for (const auto &client : message_tcp_clients->close_and_take())
        client->shutdown_both();
    // Whatever the workers had reported before the stop is shown before the stop's own row.
    flush_message_events();
    message_client_list->clear();
    message_conn_btn->setText(tr("start_server"));
    message_conn_status_label->setText(tr("not_connected"));
    add_message_to_table(message::clock_text(), QStringLiteral("System"), QStringLiteral("TCP Server"),
                         QStringLiteral("Info"), QStringLiteral("Server stopped"));
}

void EnhancedVorizuZovivede::tcp_server_message_worker(const std::shared_ptr<TcpServerSession> &session)
{
    const MessageWorkerControl *control = session->control.get();
    while (!control->retired.load()) {
        std::unique_ptr<TcpSocket> accepted;
        Ipv4Endpoint address;
        const IoStatus status = session->server->accept(accepted, address);
        if (status.kind == IoStatus::Timeout)
            continue;
        if (!status.ok()) {
            if (!control->retired.load())
                message_trace(QStringLiteral("Accept client error: %1").arg(status.reason()));
            break;
        }
        std::shared_ptr<TcpSocket> client = std::move(accepted);
        {
            // Listing and reporting under the list's lock: a stop either comes before (and this
            // client is dropped) or after (and it finds the client listed and shuts it down).
            std::lock_guard<std::mutex> lock(session->clients->mutex);
            if (control->retired.load() || session->clients->closed)
                break;
            session->clients->sockets.push_back(client);
            session->gate->post(control, [address](EnhancedVorizuZovivede &window) {
                window.on_tcp_server_client_accepted(address);
            });
        }
        QString reason;
        if (!start_detached([session, client, address] { tcp_server_client_handler(session, client, address); },
                            &reason)) {
            session->clients->remove(client);
            client->shutdown_both();
            message_trace(QStringLiteral("Receive client data error: %1").arg(reason));
            session->gate->post(nullptr, [](EnhancedVorizuZovivede &window) { window.update_tcp_client_list(); });
        }
    }
}

void EnhancedVorizuZovivede::tcp_server_client_handler(const std::shared_ptr<TcpServerSession> &session,
                                                       const std::shared_ptr<TcpSocket> &client,
                                                       const Ipv4Endpoint &address)
{
    TcpClientList &clients = *session->clients;
    const auto listed = [&] {
        std::lock_guard<std::mutex> lock(clients.mutex);
        return clients.contains_locked(client);
    };
    QString reason;
    if (!client->set_receive_timeout(kClientReceiveTimeoutMs, &reason) && listed())
        message_trace(QStringLiteral("Receive client data error: %1").arg(reason));
    else {
        QByteArray data;
        while (listed()) {
            const IoStatus status = client->receive(data, kMessageReceiveSize);
            if (status.kind == IoStatus::Timeout)
                continue;
            if (status.kind == IoStatus::Closed)
                break;
            if (!status.ok()) {
                if (listed())
                    message_trace(QStringLiteral("Receive client data error: %1").arg(status.reason()));
                break;
            }
            const QString time = message::clock_text();
            std::lock_guard<std::mutex> lock(clients.mutex);
            // A client unlisted by a stop reports nothing more, so no row follows "Server stopped".
            if (!clients.contains_locked(client))
                break;
            session->gate->post(nullptr, [address, time, data](EnhancedVorizuZovivede &window) {
                window.on_tcp_server_received(address, time, data);
            });
        }
    }
    clients.remove(client);
    // The send path may still hold the socket for a moment; the peer sees the close now anyway,
    // and the descriptor goes with the last holder.
    client->shutdown_both();
    session->gate->post(nullptr, [](EnhancedVorizuZovivede &window) { window.update_tcp_client_list(); });
}

void EnhancedVorizuZovivede::update_tcp_client_list()
{
    message_client_list->clear();
    for (const auto &client : message_tcp_clients->snapshot()) {
        Ipv4Endpoint peer;
        if (client->peer_endpoint(peer))
            message_client_list->addItem(peer.text());
    }
}
