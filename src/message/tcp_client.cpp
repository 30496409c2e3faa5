// TCP client mode: the connect attempt and its result, the receive thread, disconnecting.
#include "app/main_window.h"

#include "common/dialogs.h"
#include "message/message_workers.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cerrno>

namespace {

// Bounds the single connect attempt, which runs on its own thread so that the window stays
// responsive meanwhile.
constexpr int kConnectTimeoutMs = 5000;
// The receive time-out of a connected socket: an idle tcp_client_message_worker() gets back to its
// retired check about twice a second.
constexpr int kConnectedTimeoutMs = 500;

// The connect thread's body: one attempt, its outcome handed to the GUI thread.
void run_connect_attempt(const std::shared_ptr<MessageEventGate> &gate, const QString &target_ip, int target_port)
{
    TcpConnectResult result;
    result.target_ip = target_ip;
    result.target_port = target_port;
    QString reason;
    sockaddr_in address{};
    std::shared_ptr<TcpSocket> socket = TcpSocket::create(&reason);
    // The steps stop at the first failure, and reason then holds the text of that step. A null
    // socket must be ruled out before anything uses it.
    bool ok = socket && resolve_ipv4(target_ip, target_port, address, &reason);
    if (ok) {
        const IoStatus status = socket->connect(address, kConnectTimeoutMs);
        ok = status.ok();
        if (!ok)
            reason = status.reason();
    }
    Ipv4Endpoint local;
    if (ok) {
        // The local address is read only now because the system picks the port while connecting.
        // The receive time-out must be in place before the worker starts, or its receive could
        // block without end.
        ok = socket->local_endpoint(local) && socket->set_receive_timeout(kConnectedTimeoutMs, &reason);
        if (!ok && reason.isEmpty())
            reason = system_error_text(errno);
    }
    if (ok) {
        result.success = true;
        // The result shares ownership of the socket, which keeps the connection open after this
        // thread's own pointer is gone.
        result.sock = socket;
        result.message = QStringLiteral("Connected to %1:%2").arg(target_ip).arg(target_port);
        result.local_ip = local.ip;
        result.local_port = local.port;
    } else {
        // The socket, if any, closes here with its only holder.
        result.message = reason;
    }
    // Success and failure both leave through this one line, so on_tcp_connect_result() can bring
    // the button back from its "Connecting..." state in either case.
    gate->with_window([&result](EnhancedVorizuZovivede &window) { emit window.tcp_connect_result_signal(result); });
}

} // namespace

// Checks the input, disables the button and starts run_connect_attempt() on a thread of its own.
// The outcome comes back later through on_tcp_connect_result(); this method returns without
// waiting for it.
void EnhancedVorizuZovivede::connect_tcp_client_message()
{
    const QString ip = message_target_ip_edit->text();
    const QString port_text = message_target_port_edit->text();
    if (ip.isEmpty() || port_text.isEmpty()) {
        dialogs::warning(this, tr("warning"), QStringLiteral("Please enter target IP and port"));
        return;
    }
    qint64 port = 0;
    QString reason;
    // Serves the two failures that come with a reason text, a port that does not parse and a
    // thread that does not start. It restores the button in both, though only the second has
    // changed it.
    const auto fail = [&] {
        message_conn_btn->setEnabled(true);
        message_conn_btn->setText(tr("connect_server"));
        dialogs::critical(this, tr("error"), QStringLiteral("Connection failed: %1").arg(reason));
    };
    if (!message::parse_port_text(port_text, port, &reason)) {
        fail();
        return;
    }
    // Stricter than resolve_ipv4(), which lets port 0 through: there is no port 0 to connect to.
    // The check also makes the later cast to int lossless.
    if (port < 1 || port > 65535) {
        dialogs::warning(this, tr("warning"), tr("invalid_port"));
        return;
    }
    if (!message::is_ipv4_text(ip)) {
        dialogs::warning(this, tr("warning"), tr("invalid_ip"));
        return;
    }
    // Comes after all the checks, so their early returns leave the button usable. While it is
    // disabled, a second click cannot start another attempt.
    message_conn_btn->setEnabled(false);
    message_conn_btn->setText(QStringLiteral("Connecting..."));
    const std::shared_ptr<MessageEventGate> gate = message_event_gate;
    const int target_port = static_cast<int>(port);
    // The lambda copies the gate, address and port and does not capture this, so the thread
    // reaches the window only through the gate.
    if (!start_detached([gate, ip, target_port] { run_connect_attempt(gate, ip, target_port); }, &reason))
        fail();
}

// Turns a finished attempt into the window's connected state, or back into the idle one. On
// success the window and the session each hold the socket, so it closes only once both have let
// go.
void EnhancedVorizuZovivede::on_tcp_connect_result(const TcpConnectResult &result)
{
    if (result.success && result.sock) {
        message_tcp_socket = result.sock;
        _target_info = {result.target_ip, static_cast<quint16>(result.target_port)};
        _local_info = {result.local_ip, static_cast<quint16>(result.local_port)};
        // The session carries everything the receive thread needs, so the worker does not read the
        // window's members, which may change under it.
        auto session = std::make_shared<TcpClientSession>();
        session->gate = message_event_gate;
        session->socket = result.sock;
        session->control = std::make_shared<MessageWorkerControl>();
        session->source = _target_info.text();
        session->destination = _local_info.text();
        // The window keeps the control so that disconnect_tcp_client_message() can retire this
        // very worker later.
        message_tcp_client_thread = session->control;
        QString reason;
        if (!start_detached([session] { tcp_client_message_worker(session); }, &reason))
            message_trace(QStringLiteral("Receive data error: %1").arg(reason));
        message_conn_btn->setText(tr("disconnect_server"));
        message_conn_status_label->setText(tr("connected"));
        message_conn_status_label->setStyleSheet(QStringLiteral("color: green;"));
        message_send_btn->setEnabled(true);
        message_conn_btn->setEnabled(true);
        add_message_to_table(message::clock_text(), QStringLiteral("System"), QStringLiteral("TCP Client"),
                             QStringLiteral("Info"), result.message);
        return;
    }
    message_conn_btn->setText(tr("connect_server"));
    message_conn_status_label->setText(tr("not_connected"));
    message_send_btn->setEnabled(false);
    message_conn_btn->setEnabled(true);
    add_message_to_table(message::clock_text(), QStringLiteral("System"), QStringLiteral("TCP Client"),
                         QStringLiteral("Error"), result.message);
    dialogs::critical(this, tr("error"), result.message);
}

void EnhancedVorizuZovivede::tcp_client_message_worker(const std::shared_ptr<TcpClientSession> &session)
{
    // The plain pointer stays valid because session, held by the thread's lambda, owns the control
    // for the whole run.
    const MessageWorkerControl *control = session->control.get();
    // Handed to wait_for_room() so that a wait for room can also end when the connection is
    // retired.
    const auto retired = [control] { return control->retired.load(); };
    QByteArray buffer;
    while (!control->retired.load()) {
        // Back-pressure: while the GUI thread is behind, the server's bytes wait in the socket.
        if (!session->gate->wait_for_room(retired))
            break;
        const IoStatus status = session->socket->receive(buffer, kMessageReceiveSize);
        // Nothing arrived within kConnectedTimeoutMs, which is normal on a quiet connection; the
        // loop goes round to look at retired again.
        if (status.kind == IoStatus::Timeout)
            continue;
        if (status.kind == IoStatus::Closed)
            break;
        if (!status.ok()) {
            // Once the connection is retired, an error is a result of the disconnect and is not
            // worth a log line.
            if (!control->retired.load())
                message_trace(QStringLiteral("Receive data error: %1").arg(status.reason()));
            break;
        }
        // Queued only while this connection is current; a disconnect flushes what came before it.
        const QByteArray data(buffer.constData(), buffer.size());
        // The event gets its own copy of the bytes, as buffer is reused by the next receive. It
        // captures only the two texts and the data, not the session, so waiting events do not keep
        // the socket open.
        session->gate->post(
            control,
            [source = session->source, destination = session->destination, data](EnhancedVorizuZovivede &window) {
                window.on_tcp_client_received(source, destination, data);
            },
            message_event_weight(data));
    }
    // A shared pointer travels with the event, so the control still exists when the GUI thread
    // runs it, even if this thread has ended by then.
    const std::shared_ptr<MessageWorkerControl> ended = session->control;
    session->gate->post(control, [ended](EnhancedVorizuZovivede &window) { window.on_tcp_client_ended(ended); });
}

// Takes the connection down in a fixed order: empty the member, retire the worker, wake it, flush
// its events and only then log the disconnect. With no open connection it still resets the widgets
// and adds the row.
void EnhancedVorizuZovivede::disconnect_tcp_client_message()
{
    if (message_auto_send->isChecked()) {
        dialogs::warning(this, tr("warning"), QStringLiteral("Auto send is running, please stop it first"));
        return;
    }
    if (message_tcp_socket) {
        // The local pointer keeps the socket alive until shutdown_both() has run, even though the
        // window's member is already empty.
        const std::shared_ptr<TcpSocket> socket = std::move(message_tcp_socket);
        message_tcp_socket.reset();
        // Retired before the shutdown, so the worker finds the flag set when it wakes and does not
        // take the end for an error.
        if (message_tcp_client_thread)
            message_event_gate->retire(*message_tcp_client_thread);
        // Wakes the receive thread at once; it lets go of the socket, which then closes.
        socket->shutdown_both();
    }
    message_tcp_client_thread.reset();
    // Bytes received before the disconnect are logged before its row.
    flush_message_events();
    message_conn_btn->setText(tr("connect_server"));
    message_conn_status_label->setText(tr("not_connected"));
    message_conn_status_label->setStyleSheet(QString());
    message_conn_btn->setEnabled(true);
    message_send_btn->setEnabled(false);
    add_message_to_table(message::clock_text(), QStringLiteral("System"), QStringLiteral("TCP Client"),
                         QStringLiteral("Info"), QStringLiteral("Disconnected"));
}
