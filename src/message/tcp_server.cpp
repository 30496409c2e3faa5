// TCP server mode: start and stop, the accept thread, receiving from the clients, the client list.
#include "app/main_window.h"

#include "common/dialogs.h"
#include "message/message_workers.h"
#include "message/tcp_server_receiver.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <chrono>
#include <thread>

namespace {

constexpr int kAcceptTimeoutMs = 1000;
// Out of descriptors, the accept thread waits this long before it tries again, doubling up to the
// longest wait; the waiting connections stay queued meanwhile.
constexpr int kAcceptRetryFirstMs = 10;
constexpr int kAcceptRetryLongestMs = 500;
constexpr int kShortageEpisodeMs = 2000;

// Sleeps for milliseconds, or less when the worker is retired meanwhile.
void sleep_unless_retired(const MessageWorkerControl &control, int milliseconds)
{
    for (int slept = 0; slept < milliseconds && !control.retired.load(); slept += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Starts the thread that receives for every client the accept thread hands over. Before each
// wait it holds back while the GUI thread is behind, so that the clients' bytes wait in their
// sockets; a stopped server's clients are ended without waiting for room.
bool start_server_receiver(const std::shared_ptr<TcpServerSession> &session, QString *reason)
{
    const TcpServerSession *run = session.get();
    return session->receiver->start(
        session->receiver,
        [session](TcpServerClient &client, char *buffer) {
            return EnhancedVorizuZovivede::tcp_server_client_handler(*session, client, buffer);
        },
        [run](const std::shared_ptr<TcpServerClient> &client) {
            EnhancedVorizuZovivede::tcp_server_client_ended(*run, client);
        },
        [run] {
            const auto retired = [run] { return run->control->retired.load(); };
            return run->gate->wait_for_room(retired) || run->gate->with_window([](EnhancedVorizuZovivede &) {});
        },
        reason);
}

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
             server->listen(system_listen_backlog(), &reason) &&
             server->set_receive_timeout(kAcceptTimeoutMs, &reason);
    }
    std::shared_ptr<TcpServerSession> session;
    if (ok) {
        session = std::make_shared<TcpServerSession>();
        session->gate = message_event_gate;
        session->server = server;
        session->control = std::make_shared<MessageWorkerControl>();
        session->clients = std::make_shared<TcpClientList>();
        session->receiver = TcpServerReceiver::create(&reason);
        ok = session->receiver && start_server_receiver(session, &reason);
        if (ok && !start_detached([session] { tcp_server_message_worker(session); }, &reason)) {
            session->receiver->finish();
            ok = false;
        }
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
    message_client_items.clear();
    message_conn_btn->setText(tr("start_server"));
    message_conn_status_label->setText(tr("not_connected"));
    add_message_to_table(message::clock_text(), QStringLiteral("System"), QStringLiteral("TCP Server"),
                         QStringLiteral("Info"), QStringLiteral("Server stopped"));
}

void EnhancedVorizuZovivede::tcp_server_message_worker(const std::shared_ptr<TcpServerSession> &session)
{
    const MessageWorkerControl *control = session->control.get();
    // While descriptors (or memory) run short, accepting is retried with growing pauses. Failures
    // less than kShortageEpisodeMs apart are one episode, reported once.
    using clock = std::chrono::steady_clock;
    clock::time_point last_shortage;
    bool short_before = false;
    int retry_ms = 0;
    while (!control->retired.load()) {
        std::unique_ptr<TcpSocket> accepted;
        Ipv4Endpoint address;
        const IoStatus status = session->server->accept(accepted, address);
        if (status.kind == IoStatus::Timeout)
            continue;
        if (!status.ok()) {
            if (control->retired.load())
                break;
            const QString reason = status.reason();
            const AcceptFailure failure = classify_accept_failure(status.error);
            if (failure == AcceptFailure::Transient)
                continue;
            if (failure == AcceptFailure::Shortage) {
                const clock::time_point now = clock::now();
                const bool new_episode =
                    !short_before || now - last_shortage > std::chrono::milliseconds(kShortageEpisodeMs);
                short_before = true;
                last_shortage = now;
                if (new_episode) {
                    message_trace(QStringLiteral("Accept client error: %1").arg(reason));
                    session->gate->post(control, [reason](EnhancedVorizuZovivede &window) {
                        window.on_tcp_server_accept_error(reason);
                    });
                }
                retry_ms = retry_ms == 0 ? kAcceptRetryFirstMs : std::min(retry_ms * 2, kAcceptRetryLongestMs);
                sleep_unless_retired(*control, retry_ms);
                continue;
            }
            // The listener itself failed: the server is stopped rather than left shown as running
            // with nobody accepting.
            message_trace(QStringLiteral("Accept client error: %1").arg(reason));
            const std::shared_ptr<MessageWorkerControl> current = session->control;
            session->gate->post(control, [current, reason](EnhancedVorizuZovivede &window) {
                window.on_tcp_server_listener_failed(current, reason);
            });
            break;
        }
        retry_ms = 0;
        std::shared_ptr<TcpServerClient> client;
        {
            // Listing and reporting under the list's lock: a stop either comes before (and this
            // client is dropped) or after (and it finds the client listed and shuts it down).
            std::lock_guard<std::mutex> lock(session->clients->mutex);
            if (control->retired.load())
                break;
            client = session->clients->add_locked(std::move(accepted), address);
            if (!client)
                break;
            const quint64 id = client->id;
            session->gate->post(control, [id, address](EnhancedVorizuZovivede &window) {
                window.on_tcp_server_client_listed(id, address);
                window.on_tcp_server_client_accepted(address);
            });
        }
        QString reason;
        if (!session->receiver->watch(client, &reason)) {
            message_trace(QStringLiteral("Receive client data error: %1").arg(reason));
            tcp_server_client_ended(*session, client);
        }
    }
    // No client is handed over any more: the receiver ends once the last one has.
    session->receiver->finish();
}

bool EnhancedVorizuZovivede::tcp_server_client_handler(const TcpServerSession &session, TcpServerClient &client,
                                                       char *buffer)
{
    // Every unlisting (stop, a failed send, the window closing) also shuts the connection down,
    // which makes the socket readable, so an unlisted client is seen at once.
    if (!client.listed.load())
        return false;
    int got = 0;
    const IoStatus status = client.socket->receive_ready(buffer, kMessageReceiveSize, got);
    if (status.kind == IoStatus::Timeout)
        return true;
    if (status.kind == IoStatus::Closed)
        return false;
    if (!status.ok()) {
        if (client.listed.load())
            message_trace(QStringLiteral("Receive client data error: %1").arg(status.reason()));
        return false;
    }
    const QString time = message::clock_text();
    // A copy of its own size: the event may wait, and the buffer is read into again.
    const QByteArray data(buffer, got);
    std::lock_guard<std::mutex> lock(session.clients->mutex);
    // A client unlisted by a stop reports nothing more, so no row follows "Server stopped".
    if (!client.listed.load())
        return false;
    session.gate->post(
        nullptr,
        [source = client.source, time, data](EnhancedVorizuZovivede &window) {
            window.on_tcp_server_received(source, time, data);
        },
        message_event_weight(data));
    return true;
}

void EnhancedVorizuZovivede::tcp_server_client_ended(const TcpServerSession &session,
                                                     const std::shared_ptr<TcpServerClient> &client)
{
    session.clients->remove(*client);
    // The send path may still hold the socket for a moment; the peer sees the close now anyway,
    // and the descriptor goes with the last holder.
    client->socket->shutdown_both();
    const quint64 id = client->id;
    session.gate->post(nullptr, [id](EnhancedVorizuZovivede &window) { window.on_tcp_server_client_ended(id); });
}

// ---- GUI-side handlers of the server's own events ----

void EnhancedVorizuZovivede::on_tcp_server_client_listed(quint64 id, const Ipv4Endpoint &address)
{
    // One item per client, added and taken away on its own: the list is never rebuilt per event.
    auto *item = new QListWidgetItem(address.text());
    message_client_list->addItem(item);
    message_client_items.insert(id, item);
}

void EnhancedVorizuZovivede::on_tcp_server_client_ended(quint64 id)
{
    // After a stop the items are gone already, and ids are never reused within a run.
    delete message_client_items.take(id);
}

void EnhancedVorizuZovivede::on_tcp_server_accept_error(const QString &reason)
{
    add_message_to_table(message::clock_text(), QStringLiteral("System"), QStringLiteral("TCP Server"),
                         QStringLiteral("Error"), QStringLiteral("Accept client error: %1").arg(reason));
}

void EnhancedVorizuZovivede::on_tcp_server_listener_failed(const std::shared_ptr<MessageWorkerControl> &failed,
                                                           const QString &reason)
{
    if (!message_tcp_server || message_tcp_server_thread != failed)
        return;
    on_tcp_server_accept_error(reason);
    stop_tcp_server_message();
}

void EnhancedVorizuZovivede::update_tcp_client_list()
{
    message_client_list->clear();
    message_client_items.clear();
    for (const auto &client : message_tcp_clients->client_snapshot()) {
        Ipv4Endpoint peer;
        if (client->socket->peer_endpoint(peer))
            on_tcp_server_client_listed(client->id, peer);
    }
}
