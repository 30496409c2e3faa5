// The port control panel: its widgets and texts, the receive view, sending once or in a loop.
#include "virtualport/port_control_panel.h"

#include "app/main_window.h"
#include "common/dialogs.h"
#include "common/long_line_wrap.h"
#include "common/send_key.h"
#include "virtualport/eliding_label.h"
#include "virtualport/panel_text.h"
#include "virtualport/virtual_port_manager.h"

#include <QCheckBox>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

#include <initializer_list>
#include <utility>

namespace {

// Sets the object name and hands the same pointer back with its own type, so creation, naming and
// assignment fit in one expression. The names are fixed strings, not translated texts, so a lookup
// by object name works in either language.
template <typename Widget>
Widget *named(Widget *widget, const char *object_name)
{
    widget->setObjectName(QString::fromLatin1(object_name));
    return widget;
}

// A row of the widgets, left to right, closed by a stretch.
QHBoxLayout *row_of(std::initializer_list<QWidget *> widgets)
{
    // The layout has no parent yet, so the caller must add it to another layout, which then takes
    // ownership. The closing stretch takes up spare width, so the widgets keep to the left instead
    // of spreading out.
    auto *row = new QHBoxLayout;
    for (QWidget *widget : widgets)
        row->addWidget(widget);
    row->addStretch();
    return row;
}

} // namespace

// The window is both the Qt parent and the `parent` member, which is used for translations and
// port actions. It is dereferenced without a check, already during construction, so it must not be
// null and must outlive the panel's use.
PortControlPanel::PortControlPanel(const QString &name, VirtualPortRecordPtr info, EnhancedVorizuZovivede *parent_window)
    : QWidget(parent_window)
    , port_name(name)
    , port_info(std::move(info))
    , parent(parent_window)
{
    setObjectName(QStringLiteral("port_control_panel"));
    auto_send_timer = named(new QTimer(this), "auto_send_timer");
    connect(auto_send_timer, &QTimer::timeout, this, &PortControlPanel::auto_send_data);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->addLayout(build_title_row());
    layout->addLayout(build_status_row());
    layout->addLayout(build_button_row());
    layout->addWidget(build_send_group());
    layout->addWidget(build_receive_group());
    layout->addLayout(build_stats_row());
    // This has to follow all the build calls: it writes to widgets from every row and group, and
    // those pointers are null until their builder has run.
    retext();

    // With the default connection type the slot runs at once when the signal is emitted in the
    // panel's own thread, and is queued to that thread when it is emitted elsewhere.
    connect(this, &PortControlPanel::data_received, this, &PortControlPanel::_on_data_received);
}

QLayout *PortControlPanel::build_title_row()
{
    title_label = named(new ElidingLabel(this), "title_label");
    QFont bold = title_label->font();
    bold.setBold(true);
    title_label->setFont(bold);
    return row_of({title_label});
}

QLayout *PortControlPanel::build_status_row()
{
    connection_status_label = named(new QLabel(this), "connection_status_label");
    status_label = named(new QLabel(this), "status_label");
    // Red and the disabled close and send buttons are the same state that update_status(false)
    // sets, so a new panel starts out as not connected.
    status_label->setStyleSheet(QStringLiteral("color: red;"));
    return row_of({connection_status_label, status_label});
}

QLayout *PortControlPanel::build_button_row()
{
    open_btn = named(new QPushButton(this), "open_btn");
    connect(open_btn, &QPushButton::clicked, this, &PortControlPanel::on_open_clicked);
    close_btn = named(new QPushButton(this), "close_btn");
    close_btn->setEnabled(false);
    connect(close_btn, &QPushButton::clicked, this, &PortControlPanel::on_close_clicked);
    auto *row = new QHBoxLayout;
    row->addWidget(open_btn);
    row->addWidget(close_btn);
    return row;
}

QWidget *PortControlPanel::build_send_group()
{
    send_group = named(new QGroupBox(this), "send_group");
    auto *send_layout = new QVBoxLayout(send_group);
    hex_send = named(new QCheckBox(send_group), "hex_send");
    send_layout->addLayout(row_of({hex_send}));

    auto_send_check = named(new QCheckBox(send_group), "auto_send_check");
    // `toggled` also fires when code changes the box, unlike `clicked`. Each setChecked(false) on
    // a checked box therefore runs on_auto_send_toggled again, which the handler and
    // stop_auto_send allow for.
    connect(auto_send_check, &QCheckBox::toggled, this, &PortControlPanel::on_auto_send_toggled);
    send_interval_label = named(new QLabel(send_group), "send_interval_label");
    auto_send_interval = named(new QSpinBox(send_group), "auto_send_interval");
    // The range must come before the value: a QSpinBox starts with a maximum of 99, so setting
    // 1000 first would be clamped to 99.
    auto_send_interval->setRange(100, 10000);
    auto_send_interval->setValue(1000);
    loop_count_label = named(new QLabel(send_group), "loop_count_label");
    auto_send_loop_count = named(new QSpinBox(send_group), "auto_send_loop_count");
    // Zero means no limit. It is also the minimum, which is why the special value text that retext
    // sets is shown in place of the number 0.
    auto_send_loop_count->setRange(0, 9999);
    auto_send_loop_count->setValue(0);
    stop_auto_send_btn = named(new QPushButton(send_group), "stop_auto_send_btn");
    stop_auto_send_btn->setEnabled(false);
    connect(stop_auto_send_btn, &QPushButton::clicked, this, &PortControlPanel::stop_auto_send);
    send_layout->addLayout(row_of({auto_send_check, send_interval_label, auto_send_interval, loop_count_label,
                                   auto_send_loop_count, stop_auto_send_btn}));

    send_text = named(new QTextEdit(send_group), "send_text");
    send_text->setMaximumHeight(80);
    send_text->setFont(QFont(QStringLiteral("Courier"), 9));
    long_line_wrap::install(send_text);
    send_layout->addWidget(send_text);
    send_btn = named(new QPushButton(send_group), "send_btn");
    send_btn->setEnabled(false);
    connect(send_btn, &QPushButton::clicked, this, &PortControlPanel::on_send_clicked);
    send_layout->addWidget(send_btn);
    common::add_send_key(send_text, send_btn);
    return send_group;
}

QWidget *PortControlPanel::build_receive_group()
{
    receive_group = named(new QGroupBox(this), "receive_group");
    auto *receive_layout = new QVBoxLayout(receive_group);
    hex_display = named(new QCheckBox(receive_group), "hex_display");
    clear_receive_btn = named(new QPushButton(receive_group), "clear_receive_btn");
    connect(clear_receive_btn, &QPushButton::clicked, this, &PortControlPanel::clear_receive);
    receive_layout->addLayout(row_of({hex_display, clear_receive_btn}));
    receive_text = named(new LogTextView(receive_group), "receive_text");
    receive_text->setReadOnly(true);
    receive_text->setFont(QFont(QStringLiteral("Courier"), 9));
    receive_layout->addWidget(receive_text);
    return receive_group;
}

QLayout *PortControlPanel::build_stats_row()
{
    sent_label = named(new QLabel(this), "sent_label");
    recv_label = named(new QLabel(this), "recv_label");
    clear_stats_btn = named(new QPushButton(this), "clear_stats_btn");
    connect(clear_stats_btn, &QPushButton::clicked, this, &PortControlPanel::clear_stats);
    return row_of({sent_label, recv_label, clear_stats_btn});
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

// Only shows a state that the caller already knows; it neither opens nor closes anything. Exactly
// one of the open and close buttons is enabled afterwards.
void PortControlPanel::update_status(bool connected)
{
    // show_status changes the wording alone and the colour is set separately, so retext can
    // translate the status without touching its colour.
    show_status(connected);
    status_label->setStyleSheet(connected ? QStringLiteral("color: green;") : QStringLiteral("color: red;"));
    open_btn->setEnabled(!connected);
    close_btn->setEnabled(connected);
    send_btn->setEnabled(connected);
}

void PortControlPanel::update_stats(qint64 send_count, qint64 recv_count)
{
    // The counts are kept as numbers because retext needs them to write the labels again in
    // another language, without asking the manager or parsing the old text.
    shown_send_count_ = send_count;
    shown_recv_count_ = recv_count;
    sent_label->setText(QStringLiteral("%1: %2").arg(parent->tr("bytes_sent")).arg(send_count));
    recv_label->setText(QStringLiteral("%1: %2").arg(parent->tr("bytes_received")).arg(recv_count));
}

void PortControlPanel::show_status(bool connected)
{
    status_label->setText(parent->tr(connected ? "monitoring" : "not_connected"));
}

// Two results mean nothing to send: no value for invalid HEX text, and an empty array, which plain
// mode gives for an empty field. Callers have to check for both. In plain mode the text "12"
// becomes the two bytes 0x31 and 0x32.
std::optional<QByteArray> PortControlPanel::get_send_data() const
{
    const QString plain = send_text->toPlainText();
    if (hex_send->isChecked())
        return virtualport::parse_hex_send(plain);
    return plain.toUtf8();
}

// Received bytes follow the display checkbox and sent bytes the send checkbox, so one view can
// show the two directions in different forms. Any other direction, such as "system", is never
// shown as HEX. The checkboxes are read now, so switching one later leaves earlier lines as they
// are.
void PortControlPanel::append_receive_data(const QVariant &data, const QString &direction)
{
    const QString prefix = virtualport::prefix_for(direction);
    bool hex = false;
    if (direction == QLatin1String("receive"))
        hex = hex_display->isChecked();
    else if (direction == QLatin1String("send"))
        hex = hex_send->isChecked();
    QString body;
    if (data.userType() == QMetaType::QByteArray)
        body = virtualport::byte_body(data.toByteArray(), hex);
    else
        body = data.toString();
    emit data_received(virtualport::display_line(QTime::currentTime(), prefix, body));
}

// A child widget that was never shown also counts as hidden, so isHidden() alone would lose the
// lines that arrive before the first visit to the tab. The second attribute is set only by an
// explicit show or hide.
void PortControlPanel::_on_data_received(const QString &display_text)
{
    // A panel that was hidden on purpose drops the line; one that merely was never on screen
    // (the tab not visited yet) keeps it.
    if (isHidden() && testAttribute(Qt::WA_WState_ExplicitShowHide))
        return;
    // The view takes the line at once and scrolls to it and repaints once per frame.
    receive_text->append_text(display_text);
}

void PortControlPanel::flush_pending_lines()
{
    receive_text->flush();
}

void PortControlPanel::clear_receive()
{
    receive_text->clear();
}

void PortControlPanel::clear_stats()
{
    // No connection state is passed, only zero counts. The labels are then set directly, so they
    // show zero without waiting for the next counter refresh.
    parent->virtual_port_manager->update_port_status(port_name, std::nullopt, 0, 0);
    update_stats(0, 0);
}

bool PortControlPanel::auto_send_running() const
{
    // The timer decides, not the checkbox. A limited loop still counts as running after its last
    // send, until the next tick ends it.
    return auto_send_timer->isActive();
}

void PortControlPanel::on_auto_send_toggled(bool checked)
{
    if (retired_)
        return;
    if (!checked) {
        // When stop_auto_send or one of the refusals below unchecks the box, the timer is not
        // running, so this call ends here without a second stop or a second line.
        if (auto_send_timer->isActive())
            stop_auto_send();
        return;
    }
    if (!parent->virtual_port_manager->get_port_status(port_name).connected) {
        // The box is unchecked before the warning, so it does not claim a running loop while the
        // message is open.
        auto_send_check->setChecked(false);
        dialogs::warning(parent, parent->tr("warning"), QStringLiteral("Serial %1 not open, please open first").arg(port_name));
        return;
    }
    const std::optional<QByteArray> data = get_send_data();
    if (!data || data->isEmpty()) {
        auto_send_check->setChecked(false);
        dialogs::warning(parent, parent->tr("warning"), QStringLiteral("No data to send"));
        return;
    }
    // The limit and the interval are read once, at the start. Changing the spin boxes during a
    // loop takes effect only when the loop is started again.
    auto_send_max_count = auto_send_loop_count->value();
    auto_send_count = 0;
    if (auto_send_timer->isActive())
        auto_send_timer->stop();
    const int interval = auto_send_interval->value();
    auto_send_timer->start(interval);
    send_btn->setEnabled(false);
    stop_auto_send_btn->setEnabled(true);
    // The repeating timer first fires after a full interval, so this single shot makes the first
    // send almost at once. It goes through auto_send_data and therefore counts towards the limit.
    QTimer::singleShot(10, this, &PortControlPanel::auto_send_data);
    const QString count = auto_send_max_count == 0 ? QStringLiteral("Infinite") : QString::number(auto_send_max_count);
    append_receive_data(QStringLiteral("[Auto send started] Interval:%1ms, Count:%2").arg(interval).arg(count),
                        QStringLiteral("system"));
}

void PortControlPanel::auto_send_data()
{
    if (retired_ || !auto_send_check->isChecked())
        return;
    // The limit is tested before sending, so the loop ends one tick after its last send. With a
    // count of 3 and 1000 ms, sends come at about 10, 1000 and 2000 ms; the tick at 3000 ms finds
    // 3 >= 3, stops and adds the completed line after the stopped line. A limit of 0 skips the
    // test.
    if (auto_send_max_count > 0 && auto_send_count >= auto_send_max_count) {
        stop_auto_send();
        append_receive_data(QStringLiteral("[Auto send completed]"), QStringLiteral("system"));
        return;
    }
    parent->send_single_port_data(port_name);
    // Counts attempts: the step is taken whatever came of the send, so a limited loop ends even
    // when sends fail.
    ++auto_send_count;
}

void PortControlPanel::stop_auto_send()
{
    if (_stopping)
        return;
    _stopping = true;
    // The timer must stop before the box is unchecked. Unchecking calls on_auto_send_toggled,
    // which would call back into this method if it still found the timer active.
    if (auto_send_timer->isActive())
        auto_send_timer->stop();
    auto_send_check->setChecked(false);
    send_btn->setEnabled(true);
    stop_auto_send_btn->setEnabled(false);
    append_receive_data(QStringLiteral("[Auto send stopped]"), QStringLiteral("system"));
    // For 100 ms further stop calls are ignored, so one stop writes one line. The panel is the
    // context object, so the reset is dropped if the panel is destroyed first.
    QTimer::singleShot(100, this, [this] { _stopping = false; });
}

void PortControlPanel::retire()
{
    // Stopping the timer is not enough, because the single shot that starts a loop may still be
    // pending. The flag makes auto_send_data and on_auto_send_toggled return at once when they are
    // called later.
    retired_ = true;
    auto_send_timer->stop();
}

// The panel's texts in the current language, each next to its widget. The status keeps what it
// shows and the counters the counts they show.
void PortControlPanel::retext()
{
    // The record may be null or have an empty name; the port name then stands in for it. A port
    // COM5 named Meter gives "Meter (COM5)", and without a name "COM5 (COM5)".
    const QString name = port_info && !port_info->name.isEmpty() ? port_info->name : port_name;
    const QString port_part = QStringLiteral(" (%1)").arg(port_name);
    title_label->set_text_with_tail(name + port_part, port_part);

    connection_status_label->setText(parent->tr("connection_status") + QLatin1Char(':'));
    // The label may still hold the text of the previous language, so it is compared with the
    // monitoring text of both. Anything that matches neither is shown as not connected. A further
    // language would need its own comparison here.
    const QString status = status_label->text();
    show_status(status == lookup_text(parent->translations, QStringLiteral("en"), QStringLiteral("monitoring")) ||
                status == lookup_text(parent->translations, QStringLiteral("zh"), QStringLiteral("monitoring")));

    open_btn->setText(parent->tr("open_serial"));
    close_btn->setText(parent->tr("close_serial"));

    send_group->setTitle(parent->tr("send_data"));
    hex_send->setText(parent->tr("hex_send_option"));
    auto_send_check->setText(parent->tr("loop_send"));
    send_interval_label->setText(parent->tr("send_interval") + QLatin1Char(':'));
    auto_send_interval->setSuffix(QStringLiteral(" ms"));
    loop_count_label->setText(parent->tr("loop_count") + QLatin1Char(':'));
    auto_send_loop_count->setSpecialValueText(parent->tr("infinite"));
    stop_auto_send_btn->setText(parent->tr("stop_auto_send"));
    send_text->setPlaceholderText(parent->tr("enter_data_to_send"));
    send_text->setToolTip(parent->tr("send_key_tip"));
    send_btn->setText(parent->tr("send"));

    receive_group->setTitle(parent->tr("receive_data"));
    hex_display->setText(parent->tr("hex_display_option"));
    clear_receive_btn->setText(parent->tr("clear_display"));

    // The counters keep one size whatever they count (up to 15 digits): a label whose size may change
    // makes each new count lay out and repaint both panels, thousands of times a second in a flood.
    for (auto counter : {std::make_pair(sent_label, "bytes_sent"), std::make_pair(recv_label, "bytes_received")}) {
        QLabel *label = counter.first;
        // The separator and the translated word must match what update_stats writes, or the
        // reserved width no longer fits. The width depends on the language, so it is measured
        // again at each retext.
        const QString widest = parent->tr(counter.second) + QStringLiteral(": 000000000000000");
        const QMargins margins = label->contentsMargins();
        // The label's own margin lies on both sides of the text, so it counts twice in width and
        // in height, on top of the contents margins.
        label->setFixedSize(label->fontMetrics().horizontalAdvance(widest) + margins.left() + margins.right() +
                                2 * label->margin(),
                            label->fontMetrics().height() + margins.top() + margins.bottom() + 2 * label->margin());
    }
    update_stats(shown_send_count_, shown_recv_count_);
    clear_stats_btn->setText(parent->tr("clear_stats"));
}
