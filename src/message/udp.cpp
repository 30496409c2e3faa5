// UDP mode: bind and close, and the receive thread.
#include "app/main_window.h"

#include "common/dialogs.h"
#include "message/message_workers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QPushButton>

namespace {

constexpr int kUdpReceiveTimeoutMs = 500;
// Datagrams taken from the socket in one call at most.
constexpr int kUdpBatch = 64;
constexpr int kDropReportMs = 200;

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
    }
    if (ok) {
        // A burst then waits in the socket's buffer rather than being dropped, and what the system
        // drops all the same is counted and shown; neither is needed for the endpoint to work.
        socket->raise_receive_buffer();
        QString ignored;
        socket->enable_drop_count(&ignored);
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
    message_udp_dropped = 0;
    message_udp_drop_label->hide();
    message_conn_btn->setText(tr("close"));
    message_conn_status_label->setText(tr("udp_ready"));
    add_message_to_table(message::clock_text(), QStringLiteral("System"), QStringLiteral("UDP"), QStringLiteral("Info"),
                         QStringLiteral("UDP bound to %1:%2").arg(ip).arg(port));
}

void EnhancedVorizuZovivede::udp_message_worker(const std::shared_ptr<UdpSession> &session)
{
    const MessageWorkerControl *control = session->control.get();
    const auto retired = [control] { return control->retired.load(); };
    // The system's drop count as last seen and as last reported; reported when it has grown, at
    // most every kDropReportMs while datagrams come, and at the next time-out after they stop.
    quint32 dropped = 0;
    quint32 reported = 0;
    QElapsedTimer since_report;
    since_report.start();
    const auto report_drops = [&] {
        // The count that came with the last datagram lags behind while the buffer is full (the
        // dropped ones bring none); the socket's own count is exact.
        // Asked at most every kDropReportMs while datagrams come (it is a system call).
        since_report.restart();
        quint32 now = 0;
        if (session->socket->dropped_count(now) && now > dropped)
            dropped = now;
        if (dropped == reported)
            return;
        reported = dropped;
        const std::shared_ptr<MessageWorkerControl> current = session->control;
        const quint32 count = dropped;
        session->gate->post(control, [current, count](EnhancedVorizuZovivede &window) {
            window.on_udp_dropped(current, count);
        });
    };
    while (!control->retired.load()) {
        // Back-pressure: while the GUI thread is behind, datagrams wait in the socket's buffer, and
        // those that find it full are counted by the system.
        if (!session->gate->wait_for_room(retired))
            break;
        // What a flood has queued is taken in one call and posted as one event.
        auto batch = std::make_shared<UdpDatagramBatch>();
        const IoStatus status = session->socket->receive_batch(*batch, kUdpBatch, kMessageReceiveSize, &dropped);
        if (status.kind == IoStatus::Timeout || status.kind == IoStatus::Closed) {
            report_drops();
            continue;
        }
        if (!status.ok()) {
            const QString reason = status.reason();
            if (!control->retired.load() && !reason.contains(QLatin1String("Permission denied")))
                message_trace(QStringLiteral("UDP receive error: %1").arg(reason));
            continue;
        }
        const QString time = message::clock_text();
        // As message_event_weight() counts each datagram.
        const qint64 weight = batch->bytes.size() + qint64(batch->items.size()) * message_event_weight(QByteArray());
        const int items = int(batch->items.size());
        session->gate->post(
            control,
            [batch, time](EnhancedVorizuZovivede &window) { window.on_udp_batch_received(*batch, time); },
            weight, items);
        if (since_report.elapsed() >= kDropReportMs)
            report_drops();
    }
}

void EnhancedVorizuZovivede::on_udp_dropped(const std::shared_ptr<MessageWorkerControl> &socket_worker, quint32 count)
{
    // Only the endpoint that is bound now; a count of an earlier one means nothing here.
    if (!message_udp_socket || message_udp_thread != socket_worker)
        return;
    message_udp_dropped = count;
    show_udp_drop_count();
}

void EnhancedVorizuZovivede::show_udp_drop_count()
{
    message_udp_drop_label->setText(tr("udp_dropped", QString::number(message_udp_dropped)));
    message_udp_drop_label->setVisible(message_udp_dropped > 0);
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
    // What came before the close is shown at once, so that nothing of this socket follows later.
    flush_message_events();
    message_conn_btn->setText(tr("bind"));
    message_conn_status_label->setText(tr("not_connected"));
}
