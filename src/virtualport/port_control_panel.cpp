#include "virtualport/port_control_panel.h"

#include "common/dialogs.h"
#include "app/main_window.h"
#include "virtualport/panel_text.h"
#include "virtualport/virtual_port_manager.h"

#include <QCheckBox>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTextCursor>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Longest time a line of a burst waits for its batch; short enough to be unseen.
const qint64 kBatchMs = 20;

} // namespace

PortControlPanel::PortControlPanel(const QString &name, VirtualPortRecordPtr info, EnhancedVorizuZovivede *parent_window)
    : QWidget(parent_window)
    , port_name(name)
    , port_info(std::move(info))
    , parent(parent_window)
{
    setObjectName(QStringLiteral("port_control_panel"));
    auto_send_timer = new QTimer(this);
    auto_send_timer->setObjectName(QStringLiteral("auto_send_timer"));
    connect(auto_send_timer, &QTimer::timeout, this, &PortControlPanel::auto_send_data);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    const auto named = [](QWidget *widget, const char *object_name) {
        widget->setObjectName(QString::fromLatin1(object_name));
        return widget;
    };

    auto *title_row = new QHBoxLayout;
    const QString shown_name = port_info && !port_info->name.isNull() ? port_info->name : port_name;
    title_label = new QLabel(QStringLiteral("%1 (%2)").arg(shown_name, port_name), this);
    named(title_label, "title_label");
    QFont bold = title_label->font();
    bold.setBold(true);
    title_label->setFont(bold);
    title_row->addWidget(title_label);
    title_row->addStretch();
    layout->addLayout(title_row);

    auto *status_row = new QHBoxLayout;
    connection_status_label = new QLabel(text("connection_status") + QLatin1Char(':'), this);
    named(connection_status_label, "connection_status_label");
    status_row->addWidget(connection_status_label);
    status_label = new QLabel(text("not_connected"), this);
    named(status_label, "status_label");
    status_label->setStyleSheet(QStringLiteral("color: red;"));
    status_row->addWidget(status_label);
    status_row->addStretch();
    layout->addLayout(status_row);

    auto *button_row = new QHBoxLayout;
    open_btn = new QPushButton(text("open_serial"), this);
    named(open_btn, "open_btn");
    connect(open_btn, &QPushButton::clicked, this, &PortControlPanel::on_open_clicked);
    close_btn = new QPushButton(text("close_serial"), this);
    named(close_btn, "close_btn");
    close_btn->setEnabled(false);
    connect(close_btn, &QPushButton::clicked, this, &PortControlPanel::on_close_clicked);
    button_row->addWidget(open_btn);
    button_row->addWidget(close_btn);
    layout->addLayout(button_row);

    send_group = new QGroupBox(text("send_data"), this);
    named(send_group, "send_group");
    auto *send_layout = new QVBoxLayout(send_group);
    auto *hex_row = new QHBoxLayout;
    hex_send = new QCheckBox(text("hex_send_option"), send_group);
    named(hex_send, "hex_send");
    hex_row->addWidget(hex_send);
    hex_row->addStretch();
    send_layout->addLayout(hex_row);

    auto *loop_row = new QHBoxLayout;
    auto_send_check = new QCheckBox(text("loop_send"), send_group);
    named(auto_send_check, "auto_send_check");
    connect(auto_send_check, &QCheckBox::toggled, this, &PortControlPanel::on_auto_send_toggled);
    loop_row->addWidget(auto_send_check);
    send_interval_label = new QLabel(text("send_interval") + QLatin1Char(':'), send_group);
    named(send_interval_label, "send_interval_label");
    loop_row->addWidget(send_interval_label);
    auto_send_interval = new QSpinBox(send_group);
    named(auto_send_interval, "auto_send_interval");
    auto_send_interval->setRange(100, 10000);
    auto_send_interval->setValue(1000);
    auto_send_interval->setSuffix(QStringLiteral(" ms"));
    loop_row->addWidget(auto_send_interval);
    loop_count_label = new QLabel(text("loop_count") + QLatin1Char(':'), send_group);
    named(loop_count_label, "loop_count_label");
    loop_row->addWidget(loop_count_label);
    auto_send_loop_count = new QSpinBox(send_group);
    named(auto_send_loop_count, "auto_send_loop_count");
    auto_send_loop_count->setRange(0, 9999);
    auto_send_loop_count->setValue(0);
    auto_send_loop_count->setSpecialValueText(text("infinite"));
    loop_row->addWidget(auto_send_loop_count);
    stop_auto_send_btn = new QPushButton(text("stop_auto_send"), send_group);
    named(stop_auto_send_btn, "stop_auto_send_btn");
    stop_auto_send_btn->setEnabled(false);
    connect(stop_auto_send_btn, &QPushButton::clicked, this, &PortControlPanel::stop_auto_send);
    loop_row->addWidget(stop_auto_send_btn);
    loop_row->addStretch();
    send_layout->addLayout(loop_row);

    const QFont courier(QStringLiteral("Courier"), 9);
    send_text = new QTextEdit(send_group);
    named(send_text, "send_text");
    send_text->setMaximumHeight(80);
    send_text->setFont(courier);
    send_text->setPlaceholderText(text("enter_data_to_send"));
    send_layout->addWidget(send_text);
    send_btn = new QPushButton(text("send"), send_group);
    named(send_btn, "send_btn");
    send_btn->setEnabled(false);
    connect(send_btn, &QPushButton::clicked, this, &PortControlPanel::on_send_clicked);
    send_layout->addWidget(send_btn);
    layout->addWidget(send_group);

    receive_group = new QGroupBox(text("receive_data"), this);
    named(receive_group, "receive_group");
    auto *receive_layout = new QVBoxLayout(receive_group);
    auto *display_row = new QHBoxLayout;
    hex_display = new QCheckBox(text("hex_display_option"), receive_group);
    named(hex_display, "hex_display");
    display_row->addWidget(hex_display);
    clear_receive_btn = new QPushButton(text("clear_display"), receive_group);
    named(clear_receive_btn, "clear_receive_btn");
    connect(clear_receive_btn, &QPushButton::clicked, this, &PortControlPanel::clear_receive);
    display_row->addWidget(clear_receive_btn);
    display_row->addStretch();
    receive_layout->addLayout(display_row);
    receive_text = new QPlainTextEdit(receive_group);
    named(receive_text, "receive_text");
    receive_text->setReadOnly(true);
    receive_text->setFont(courier);
    receive_layout->addWidget(receive_text);
    layout->addWidget(receive_group);

    auto *stats_row = new QHBoxLayout;
    sent_label = new QLabel(text("bytes_sent") + QStringLiteral(": 0"), this);
    named(sent_label, "sent_label");
    recv_label = new QLabel(text("bytes_received") + QStringLiteral(": 0"), this);
    named(recv_label, "recv_label");
    clear_stats_btn = new QPushButton(text("clear_stats"), this);
    named(clear_stats_btn, "clear_stats_btn");
    connect(clear_stats_btn, &QPushButton::clicked, this, &PortControlPanel::clear_stats);
    stats_row->addWidget(sent_label);
    stats_row->addWidget(recv_label);
    stats_row->addWidget(clear_stats_btn);
    stats_row->addStretch();
    layout->addLayout(stats_row);

    connect(this, &PortControlPanel::data_received, this, &PortControlPanel::_on_data_received);
}

QString PortControlPanel::text(const char *key) const
{
    return parent->tr(QString::fromLatin1(key));
}

void PortControlPanel::on_open_clicked()
{
    parent->open_single_virtual_port(port_name);
}

void PortControlPanel::on_close_clicked()
{
    parent->close_single_virtual_port(port_name);
}

void PortControlPanel::on_send_clicked()
{
    parent->send_single_port_data(port_name);
}

void PortControlPanel::update_status(bool connected)
{
    if (connected) {
        status_label->setText(text("monitoring"));
        status_label->setStyleSheet(QStringLiteral("color: green;"));
    } else {
        status_label->setText(text("not_connected"));
        status_label->setStyleSheet(QStringLiteral("color: red;"));
    }
    open_btn->setEnabled(!connected);
    close_btn->setEnabled(connected);
    send_btn->setEnabled(connected);
}

void PortControlPanel::update_stats(qint64 send_count, qint64 recv_count)
{
    sent_label->setText(QStringLiteral("%1: %2").arg(text("bytes_sent")).arg(send_count));
    recv_label->setText(QStringLiteral("%1: %2").arg(text("bytes_received")).arg(recv_count));
}

std::optional<QByteArray> PortControlPanel::get_send_data() const
{
    const QString plain = send_text->toPlainText();
    if (hex_send->isChecked())
        return panel_text::parse_hex_send(plain);
    return plain.toUtf8();
}

void PortControlPanel::append_receive_data(const QVariant &data, const QString &direction)
{
    const QString prefix = panel_text::prefix_for(direction);
    bool hex = false;
    if (direction == QLatin1String("receive"))
        hex = hex_display->isChecked();
    else if (direction == QLatin1String("send"))
        hex = hex_send->isChecked();
    QString body;
    if (data.userType() == QMetaType::QByteArray)
        body = panel_text::byte_body(data.toByteArray(), hex);
    else
        body = data.toString();
    emit data_received(panel_text::display_line(QTime::currentTime(), prefix, body));
}

void PortControlPanel::_on_data_received(const QString &display_text)
{
    // A panel that was hidden on purpose drops the line; one that merely was never on screen
    // (the tab not visited yet) keeps it.
    if (isHidden() && testAttribute(Qt::WA_WState_ExplicitShowHide))
        return;
    pending_lines_ += display_text;
    if (flush_scheduled_)
        return;
    const qint64 since = last_flush_.isValid() ? last_flush_.elapsed() : kBatchMs;
    if (since >= kBatchMs) {
        flush_pending_lines();
        return;
    }
    flush_scheduled_ = true;
    QTimer::singleShot(static_cast<int>(kBatchMs - since), this, &PortControlPanel::flush_pending_lines);
}

void PortControlPanel::flush_pending_lines()
{
    flush_scheduled_ = false;
    if (pending_lines_.isEmpty())
        return;
    QTextCursor cursor = receive_text->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(pending_lines_);
    receive_text->setTextCursor(cursor);
    receive_text->ensureCursorVisible();
    pending_lines_.clear();
    last_flush_.restart();
}

void PortControlPanel::clear_receive()
{
    pending_lines_.clear();
    receive_text->clear();
}

void PortControlPanel::clear_stats()
{
    parent->virtual_port_manager->update_port_status(port_name, std::nullopt, 0, 0);
    update_stats(0, 0);
}

bool PortControlPanel::auto_send_running() const
{
    return auto_send_timer->isActive();
}

void PortControlPanel::on_auto_send_toggled(bool checked)
{
    if (retired_)
        return;
    if (!checked) {
        if (auto_send_timer->isActive())
            stop_auto_send();
        return;
    }
    if (!parent->virtual_port_manager->get_port_status(port_name).connected) {
        auto_send_check->setChecked(false);
        dialogs::warning(parent, text("warning"), QStringLiteral("Serial %1 not open, please open first").arg(port_name));
        return;
    }
    const std::optional<QByteArray> data = get_send_data();
    if (!data || data->isEmpty()) {
        auto_send_check->setChecked(false);
        dialogs::warning(parent, text("warning"), QStringLiteral("No data to send"));
        return;
    }
    auto_send_max_count = auto_send_loop_count->value();
    auto_send_count = 0;
    if (auto_send_timer->isActive())
        auto_send_timer->stop();
    const int interval = auto_send_interval->value();
    auto_send_timer->start(interval);
    send_btn->setEnabled(false);
    stop_auto_send_btn->setEnabled(true);
    QTimer::singleShot(10, this, &PortControlPanel::auto_send_data);
    const QString count = auto_send_max_count == 0 ? QStringLiteral("Infinite") : QString::number(auto_send_max_count);
    append_receive_data(QStringLiteral("[Auto send started] Interval:%1ms, Count:%2").arg(interval).arg(count),
                        QStringLiteral("system"));
}

void PortControlPanel::auto_send_data()
{
    if (retired_ || !auto_send_check->isChecked())
        return;
    if (auto_send_max_count > 0 && auto_send_count >= auto_send_max_count) {
        stop_auto_send();
        append_receive_data(QStringLiteral("[Auto send completed]"), QStringLiteral("system"));
        return;
    }
    parent->send_single_port_data(port_name);
    ++auto_send_count;
}

void PortControlPanel::stop_auto_send()
{
    if (_stopping)
        return;
    _stopping = true;
    if (auto_send_timer->isActive())
        auto_send_timer->stop();
    auto_send_check->setChecked(false);
    send_btn->setEnabled(true);
    stop_auto_send_btn->setEnabled(false);
    append_receive_data(QStringLiteral("[Auto send stopped]"), QStringLiteral("system"));
    QTimer::singleShot(100, this, [this] { _stopping = false; });
}

void PortControlPanel::retire()
{
    retired_ = true;
    auto_send_timer->stop();
}

// The panel's texts in the current language.
void PortControlPanel::retext()
{
    const QString name = port_info && !port_info->name.isEmpty() ? port_info->name : port_name;
    title_label->setText(QStringLiteral("%1 (%2)").arg(name, port_name));
    open_btn->setText(text("open_serial"));
    close_btn->setText(text("close_serial"));
    send_btn->setText(text("send"));
    clear_receive_btn->setText(text("clear_display"));
    clear_stats_btn->setText(text("clear_stats"));
    hex_send->setText(text("hex_send_option"));
    hex_display->setText(text("hex_display_option"));
    auto_send_check->setText(text("loop_send"));
    stop_auto_send_btn->setText(text("stop_auto_send"));
    auto_send_interval->setSuffix(QStringLiteral(" ms"));
    auto_send_loop_count->setSpecialValueText(text("infinite"));
    const QString status = status_label->text();
    const bool monitoring = status == lookup_text(parent->translations, QStringLiteral("en"), QStringLiteral("monitoring"))
        || status == lookup_text(parent->translations, QStringLiteral("zh"), QStringLiteral("monitoring"));
    status_label->setText(text(monitoring ? "monitoring" : "not_connected"));
}
