// Sending, auto-send and the HEX send toggle of the message tab.
#include "app/main_window.h"

#include "common/dialogs.h"
#include "common/hex_text.h"
#include "message/message_workers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTextEdit>
#include <QTimer>

#include <cerrno>

namespace {

constexpr int kServerClientSendTimeoutMs = 1000;
constexpr int kClientSendTimeoutMs = 500;
constexpr int kFirstTickDelayMs = 10;

bool connection_broken(const IoStatus &status)
{
    return status.kind == IoStatus::Failed &&
           (status.error == EPIPE || status.error == ECONNRESET || status.error == ECONNABORTED);
}

} // namespace

void EnhancedVorizuZovivede::send_message_data()
{
    const QString mode = message_conn_type_combo->currentText();
    const bool server = mode == tr("tcp_server");
    const bool client = !server && mode == tr("tcp_client");
    Ipv4Endpoint peer;
    if (client) {
        if (!message_tcp_socket) {
            dialogs::warning(this, tr("warning"), QStringLiteral("Not connected to server"));
            return;
        }
        if (!message_tcp_socket->peer_endpoint(peer)) {
            dialogs::warning(this, tr("warning"), QStringLiteral("Connection lost, please reconnect"));
            disconnect_tcp_client_message();
            return;
        }
    } else if (server) {
        if (message_tcp_clients->empty()) {
            dialogs::warning(this, tr("warning"), QStringLiteral("No client connected"));
            return;
        }
    } else if (!message_udp_socket) {
        dialogs::warning(this, tr("warning"), QStringLiteral("UDP not bound"));
        return;
    }

    const QString text = message_send_text->toPlainText();
    if (text.isEmpty()) {
        dialogs::warning(this, tr("warning"), tr("no_data_to_send"));
        return;
    }
    const bool hex = message_hex_send->isChecked();
    const QByteArray payload = prepare_data_for_send(text, hex);
    if (payload.isEmpty())
        return;

    const QString source = message_local_ip_combo->currentText() + QLatin1Char(':') + message_local_port_edit->text();
    const QString content = hex ? common::hex_form(payload) : text;
    QString failure;

    if (server) {
        // Handed over without waiting: every client is sent to at once on the sender thread, and one
        // that cannot take the payload within the time-out is dropped there.
        message_tcp_clients->send_to_all(payload, kServerClientSendTimeoutMs);
        add_message_to_table(message::clock_text(), QStringLiteral("TCP Send"), source, QStringLiteral("All clients"),
                             content);
        return;
    }

    if (client) {
        const QString destination = message_target_ip_edit->text() + QLatin1Char(':') + message_target_port_edit->text();
        // The whole payload goes out, or the failure is reported: a socket that takes only part of
        // it at once gets the rest within the same time-out.
        const std::shared_ptr<TcpSocket> socket = message_tcp_socket;
        const IoStatus status = socket->send_all(payload, kClientSendTimeoutMs);
        if (connection_broken(status)) {
            dialogs::warning(this, tr("warning"), QStringLiteral("Connection lost: %1").arg(status.reason()));
            disconnect_tcp_client_message();
            return;
        }
        if (status.ok()) {
            add_message_to_table(message::clock_text(), QStringLiteral("TCP Send"), source, destination, content);
            return;
        }
        failure = status.reason();
    } else {
        const QString target_ip = message_target_ip_edit->text();
        qint64 target_port = 0;
        sockaddr_in address{};
        if (message::parse_port_text(message_target_port_edit->text(), target_port, &failure) &&
            resolve_ipv4(target_ip, target_port, address, &failure)) {
            const IoStatus status = message_udp_socket->send_to(payload, address);
            if (status.ok()) {
                add_message_to_table(message::clock_text(), QStringLiteral("UDP Send"), source,
                                     target_ip + QLatin1Char(':') + QString::number(target_port), content);
                return;
            }
            failure = status.reason();
        }
    }
    dialogs::critical(this, tr("error"), tr("send_failed", failure));
}

void EnhancedVorizuZovivede::on_message_auto_send_toggled(bool checked)
{
    if (!checked) {
        stop_message_auto_send();
        return;
    }
    const auto refuse = [this](const QString &message) {
        // Unchecking a refused request is no stop: it writes no row and leaves the Send button.
        const QSignalBlocker quiet(message_auto_send);
        message_auto_send->setChecked(false);
        dialogs::warning(this, tr("warning"), message);
    };
    if (message_send_text->toPlainText().isEmpty()) {
        refuse(tr("no_data_to_send"));
        return;
    }
    const QString mode = message_conn_type_combo->currentText();
    Ipv4Endpoint peer;
    if (mode == tr("tcp_server")) {
        if (message_tcp_clients->empty()) {
            refuse(QStringLiteral("No client connected"));
            return;
        }
    } else if (mode == tr("tcp_client")) {
        if (!message_tcp_socket) {
            refuse(QStringLiteral("TCP client not connected"));
            return;
        }
        if (!message_tcp_socket->peer_endpoint(peer)) {
            refuse(QStringLiteral("TCP connection lost"));
            return;
        }
    } else if (!message_udp_socket) {
        refuse(QStringLiteral("UDP not bound"));
        return;
    }
    start_message_auto_send();
}

void EnhancedVorizuZovivede::start_message_auto_send()
{
    message_auto_send_max_count = message_loop_count->value();
    message_auto_send_count = 0;
    const int interval = message_send_interval->value();
    message_auto_send_timer->stop();
    message_auto_send_timer->start(interval);
    message_send_btn->setEnabled(false);
    // The first message goes out at once rather than after a whole interval. The run number keeps
    // a first tick left over from a run stopped within 10 ms from counting in the next one.
    const int run = ++message_auto_send_run;
    QTimer::singleShot(kFirstTickDelayMs, this, [this, run] {
        if (run == message_auto_send_run)
            message_auto_send_data();
    });
    add_message_to_table(message::clock_text(), QStringLiteral("System"), QStringLiteral("Auto Send"),
                         QStringLiteral("Info"), QStringLiteral("Auto send started (Interval: %1ms)").arg(interval));
}

void EnhancedVorizuZovivede::message_auto_send_data()
{
    if (!message_auto_send->isChecked())
        return;
    // A box shown by a tick runs a nested event loop in which the timer keeps firing. Ticks that
    // come while an earlier tick is still under way (its box open) are skipped and not counted,
    // so boxes never pile up: at most one tick's boxes are open at a time.
    if (message_auto_send_in_tick)
        return;
    {
        // Reset however the send ends, a failure escaping it included.
        struct TickMark {
            bool &flag;
            ~TickMark() { flag = false; }
        } mark{message_auto_send_in_tick};
        message_auto_send_in_tick = true;
        send_message_data();
    }
    if (!message_auto_send->isChecked())
        return;
    ++message_auto_send_count;
    if (message_auto_send_max_count > 0 && message_auto_send_count >= message_auto_send_max_count) {
        stop_message_auto_send();
        add_message_to_table(message::clock_text(), QStringLiteral("System"), QStringLiteral("Auto Send"),
                             QStringLiteral("Info"), QStringLiteral("Auto send completed"));
    }
}

void EnhancedVorizuZovivede::stop_message_auto_send()
{
    message_auto_send_timer->stop();
    if (message_auto_send->isChecked()) {
        const QSignalBlocker quiet(message_auto_send);
        message_auto_send->setChecked(false);
    }
    message_send_btn->setEnabled(true);
    add_message_to_table(message::clock_text(), QStringLiteral("System"), QStringLiteral("Auto Send"),
                         QStringLiteral("Info"), QStringLiteral("Auto send stopped"));
}

void EnhancedVorizuZovivede::on_message_hex_send_toggled(bool checked)
{
    const QString text = message_send_text->toPlainText();
    if (text.isEmpty())
        return;
    const message::HexToggleResult result = checked ? message::hex_send_turned_on(text) : message::hex_send_turned_off(text);
    if (!result.error.isEmpty()) {
        message_trace(QStringLiteral("Convert to text failed: %1").arg(result.error));
        return;
    }
    if (result.changed)
        message_send_text->setPlainText(result.text);
}
