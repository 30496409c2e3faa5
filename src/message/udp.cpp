// UDP mode: bind and close, and the receive thread.
#include "app/main_window.h"

#include "common/dialogs.h"
#include "message/message_workers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

constexpr int kUdpReceiveTimeoutMs = 500;

} // namespace

void EnhancedVorizuZovivede::bind_udp_message()
{
    const QString ip = message_local_ip_combo->currentText();
    const QString port_text = message_local_port_edit->text();
    if (port_text.isEmpty()) {
        dialogs::warning(this, tr("warning"), QStringLiteral("Please enter local port"));
        return;
    }
    qint64 port = 0;
    QString reason;
    bool ok = message::parse_port_text(port_text, port, &reason);
    if (ok && (port < 1 || port > 65535)) {
        dialogs::warning(this, tr("warning"), tr("invalid_port"));
        return;
    }
    std::shared_ptr<UdpSocket> socket;
    if (ok) {
        socket = UdpSocket::create(&reason);
        ok = socket && socket->set_reuse_address(&reason) && socket->bind(ip, port, &reason) &&
             socket->set_receive_timeout(kUdpReceiveTimeoutMs, &reason);
        if (ok)
            socket->raise_receive_buffer();
    }
    std::shared_ptr<UdpSession> session;
    if (ok) {
        session = std::make_shared<UdpSession>();
        session->gate = message_event_gate;
        session->socket = socket;
        session->control = std::make_shared<MessageWorkerControl>();
        ok = start_detached([session] { udp_message_worker(session); }, &reason);
    }
    if (!ok) {
        // The socket, if any, closes here with its last holder.
        dialogs::critical(this, tr("error"), QStringLiteral("Bind failed: %1").arg(reason));
        return;
    }
    message_udp_socket = socket;
    message_udp_thread = session->control;
    message_conn_btn->setText(tr("close"));
    message_conn_status_label->setText(tr("udp_ready"));
    add_message_to_table(message::clock_text(), QStringLiteral("System"), QStringLiteral("UDP"), QStringLiteral("Info"),
                         QStringLiteral("UDP bound to %1:%2").arg(ip).arg(port));
}

void EnhancedVorizuZovivede::udp_message_worker(const std::shared_ptr<UdpSession> &session)
{
    const MessageWorkerControl *control = session->control.get();
    QByteArray data;
    while (!control->retired.load()) {
        Ipv4Endpoint sender;
        const IoStatus status = session->socket->receive_from(data, kMessageReceiveSize, sender);
        if (status.kind == IoStatus::Timeout || status.kind == IoStatus::Closed)
            continue;
        if (!status.ok()) {
            const QString reason = status.reason();
            if (!control->retired.load() && !reason.contains(QLatin1String("Permission denied")))
                message_trace(QStringLiteral("UDP receive error: %1").arg(reason));
            continue;
        }
        const QString time = message::clock_text();
        session->gate->post(control, [sender, time, data](EnhancedVorizuZovivede &window) {
            window.on_udp_received(sender, time, data);
        });
    }
}

void EnhancedVorizuZovivede::close_udp_message()
{
    if (message_auto_send->isChecked()) {
        dialogs::warning(this, tr("warning"), QStringLiteral("Auto send is running, please stop it first"));
        return;
    }
    if (message_udp_socket) {
        message_event_gate->retire(*message_udp_thread);
        // Wakes the receive thread at once; it lets go of the socket, which then closes.
        message_udp_socket->shutdown_both();
        message_udp_socket.reset();
    }
    // What came before the close is shown at once.
    flush_message_events();
    message_conn_btn->setText(tr("bind"));
    message_conn_status_label->setText(tr("not_connected"));
}
