// The serial debug tab's widgets, its port list and its list of remembered ports.

#include "common/dialogs.h"
#include "app/main_window.h"
#include "serial/receive_display.h"
#include "common/serial_port_handle.h"
#include "serial/serial_text.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QSpinBox>
#include <QTextEdit>
#include <QVBoxLayout>

#include <glob.h>

namespace {

template <typename W>
W *named(W *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The paths that one file-name pattern matches, in glob's order; broken links count too.
QStringList glob_paths(const char *pattern)
{
    QStringList out;
    glob_t result {};
    if (::glob(pattern, 0, nullptr, &result) == 0)
        for (size_t i = 0; i < result.gl_pathc; ++i)
            out << QString::fromLocal8Bit(result.gl_pathv[i]);
    ::globfree(&result);
    return out;
}

// Sets the box's current item to the one with exactly this text; a box without it keeps its choice.
void select_exact(QComboBox *box, const QString &text)
{
    const int index = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        box->setCurrentIndex(index);
}

} // namespace

QWidget *EnhancedVorizuZovivede::create_basic_debug_tab()
{
    auto *page = new QWidget;
    auto *page_layout = new QHBoxLayout(page);

    auto *left = new QWidget(page);
    auto *left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(0, 0, 0, 0);
    auto *right = new QWidget(page);
    auto *right_layout = new QVBoxLayout(right);
    right_layout->setContentsMargins(0, 0, 0, 0);
    page_layout->addWidget(left, 1);
    page_layout->addWidget(right, 2);

    // 1. Port group.
    comm_group = named(new QGroupBox(tr("comm_port"), left), "comm_group");
    auto *comm_layout = new QVBoxLayout(comm_group);

    auto *added_group = new QGroupBox(tr("added_serial_ports"), comm_group);
    auto *added_layout = new QVBoxLayout(added_group);
    added_serial_list = named(new QListWidget(added_group), "added_serial_list");
    connect(added_serial_list, &QListWidget::itemSelectionChanged, this,
            &EnhancedVorizuZovivede::on_serial_selection_changed);
    added_layout->addWidget(added_serial_list);
    auto *added_buttons = new QHBoxLayout;
    add_serial_btn = named(new QPushButton(tr("add_serial_port"), added_group), "add_serial_btn");
    connect(add_serial_btn, &QPushButton::clicked, this, [this] { add_serial_port(); });
    delete_serial_btn = named(new QPushButton(tr("delete_serial_port"), added_group), "delete_serial_btn");
    connect(delete_serial_btn, &QPushButton::clicked, this, [this] { delete_serial_port(); });
    refresh_serial_btn = named(new QPushButton(tr("refresh_serial_ports"), added_group), "refresh_serial_btn");
    connect(refresh_serial_btn, &QPushButton::clicked, this, [this] { refresh_ports(); });
    added_buttons->addWidget(add_serial_btn);
    added_buttons->addWidget(delete_serial_btn);
    added_buttons->addWidget(refresh_serial_btn);
    added_layout->addLayout(added_buttons);
    comm_layout->addWidget(added_group);

    auto *settings_grid = new QGridLayout;
    port_label = named(new QLabel(tr("serial_port"), comm_group), "port_label");
    port_combo = named(new QComboBox(comm_group), "port_combo");
    refresh_ports();
    baud_label = named(new QLabel(tr("baud_rate"), comm_group), "baud_label");
    baud_combo = named(new QComboBox(comm_group), "baud_combo");
    baud_combo->addItems({"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200", "230400", "380400",
                          "460800", "921600"});
    baud_combo->setCurrentText(QStringLiteral("9600"));
    parity_label = named(new QLabel(tr("parity_bit"), comm_group), "parity_label");
    parity_combo = named(new QComboBox(comm_group), "parity_combo");
    parity_combo->addItems({"NONE", "EVEN", "ODD", "MARK", "SPACE"});
    stop_bits_label = named(new QLabel(tr("stop_bit"), comm_group), "stop_bits_label");
    stop_bits_combo = named(new QComboBox(comm_group), "stop_bits_combo");
    stop_bits_combo->addItems({"1", "1.5", "2"});
    packet_time_label = named(new QLabel(tr("packet_time"), comm_group), "packet_time_label");
    packet_time_edit = named(new QLineEdit(QStringLiteral("100"), comm_group), "packet_time_edit");
    settings_grid->addWidget(port_label, 0, 0);
    settings_grid->addWidget(port_combo, 0, 1);
    settings_grid->addWidget(baud_label, 0, 2);
    settings_grid->addWidget(baud_combo, 0, 3);
    settings_grid->addWidget(parity_label, 1, 0);
    settings_grid->addWidget(parity_combo, 1, 1);
    settings_grid->addWidget(stop_bits_label, 1, 2);
    settings_grid->addWidget(stop_bits_combo, 1, 3);
    settings_grid->addWidget(packet_time_label, 2, 0);
    settings_grid->addWidget(packet_time_edit, 2, 1);
    comm_layout->addLayout(settings_grid);

    open_serial_btn = named(new QPushButton(tr("open_serial"), comm_group), "open_serial_btn");
    connect(open_serial_btn, &QPushButton::clicked, this, [this] { toggle_serial(); });
    comm_layout->addWidget(open_serial_btn);
    left_layout->addWidget(comm_group);

    // 2. Send group.
    send_group = named(new QGroupBox(tr("data_send"), left), "send_group");
    auto *send_layout = new QVBoxLayout(send_group);
    auto *options = new QGridLayout;
    open_file_source_label = named(new QLabel(tr("open_file_source"), send_group), "open_file_source_label");
    load_send_btn = named(new QPushButton(tr("load_file"), send_group), "load_send_btn");
    connect(load_send_btn, &QPushButton::clicked, this, [this] { load_send_data(); });
    hex_send = named(new QCheckBox(tr("hex_send_option"), send_group), "hex_send");
    clear_send_after = named(new QCheckBox(tr("clear_after_send"), send_group), "clear_send_after");
    auto_send_check = named(new QCheckBox(tr("loop_send"), send_group), "auto_send_check");
    connect(auto_send_check, &QCheckBox::toggled, this, &EnhancedVorizuZovivede::on_auto_send_toggled);
    send_interval_label = named(new QLabel(tr("send_interval"), send_group), "send_interval_label");
    auto_send_interval = named(new QSpinBox(send_group), "auto_send_interval");
    auto_send_interval->setRange(100, 10000);
    auto_send_interval->setValue(1000);
    auto_send_interval->setSuffix(QStringLiteral(" ms"));
    loop_count_label = named(new QLabel(tr("loop_count"), send_group), "loop_count_label");
    auto_send_loop_count = named(new QSpinBox(send_group), "auto_send_loop_count");
    auto_send_loop_count->setRange(0, 9999);
    auto_send_loop_count->setValue(0);
    auto_send_loop_count->setSpecialValueText(tr("infinite"));
    append_chars_label = named(new QLabel(tr("append_chars"), send_group), "append_chars_label");
    append_chars_edit = named(new QLineEdit(QStringLiteral("\\r\\n"), send_group), "append_chars_edit");
    auto_reply_check = named(new QCheckBox(tr("auto_reply"), send_group), "auto_reply_check");
    custom_reply_label = named(new QLabel(tr("custom_reply"), send_group), "custom_reply_label");
    custom_reply_edit = named(new QLineEdit(send_group), "custom_reply_edit");
    options->addWidget(open_file_source_label, 0, 0);
    options->addWidget(load_send_btn, 0, 1);
    options->addWidget(hex_send, 0, 2);
    options->addWidget(clear_send_after, 0, 3);
    options->addWidget(auto_send_check, 1, 0);
    options->addWidget(send_interval_label, 1, 1);
    options->addWidget(auto_send_interval, 1, 2);
    options->addWidget(loop_count_label, 1, 3);
    options->addWidget(auto_send_loop_count, 1, 4);
    options->addWidget(append_chars_label, 2, 0);
    options->addWidget(append_chars_edit, 2, 1, 1, 2);
    options->addWidget(auto_reply_check, 3, 0);
    options->addWidget(custom_reply_label, 3, 1);
    options->addWidget(custom_reply_edit, 3, 2);
    send_layout->addLayout(options);

    send_text = named(new QTextEdit(send_group), "send_text");
    send_text->setMaximumHeight(150);
    send_text->setFont(QFont(QStringLiteral("Courier"), 10));
    send_layout->addWidget(send_text);

    auto *send_buttons = new QHBoxLayout;
    send_btn = named(new QPushButton(tr("send"), send_group), "send_btn");
    connect(send_btn, &QPushButton::clicked, this, [this] { send_data(); });
    clear_send_btn = named(new QPushButton(tr("clear_display"), send_group), "clear_send_btn");
    connect(clear_send_btn, &QPushButton::clicked, this, [this] { clear_send(); });
    stop_auto_send_btn = named(new QPushButton(tr("stop_auto_send"), send_group), "stop_auto_send_btn");
    stop_auto_send_btn->setEnabled(false);
    connect(stop_auto_send_btn, &QPushButton::clicked, this, [this] { stop_auto_send(); });
    send_buttons->addWidget(send_btn);
    send_buttons->addWidget(clear_send_btn);
    send_buttons->addWidget(stop_auto_send_btn);
    send_buttons->addStretch();
    send_layout->addLayout(send_buttons);
    left_layout->addWidget(send_group);

    // 3. Receive group.
    receive_group = named(new QGroupBox(tr("data_receive"), right), "receive_group");
    auto *receive_layout = new QVBoxLayout(receive_group);
    auto *receive_options = new QGridLayout;
    save_receive_btn = named(new QPushButton(tr("save_to_file"), receive_group), "save_receive_btn");
    connect(save_receive_btn, &QPushButton::clicked, this, [this] { save_receive_data(); });
    auto_line_wrap = named(new QCheckBox(tr("auto_line_wrap"), receive_group), "auto_line_wrap");
    auto_line_wrap->setChecked(true);
    show_time = named(new QCheckBox(tr("show_time"), receive_group), "show_time");
    show_time->setChecked(true);
    hex_display = named(new QCheckBox(tr("hex_display_option"), receive_group), "hex_display");
    clear_receive_btn = named(new QPushButton(tr("clear_display"), receive_group), "clear_receive_btn");
    connect(clear_receive_btn, &QPushButton::clicked, this, [this] { clear_receive(); });
    receive_options->addWidget(save_receive_btn, 0, 0);
    receive_options->addWidget(auto_line_wrap, 0, 1);
    receive_options->addWidget(show_time, 0, 2);
    receive_options->addWidget(hex_display, 0, 3);
    receive_options->addWidget(clear_receive_btn, 1, 0);
    receive_options->setColumnStretch(4, 1);
    receive_layout->addLayout(receive_options);

    receive_text = named(new QTextEdit(receive_group), "receive_text");
    receive_text->setFont(QFont(QStringLiteral("Courier"), 10));
    receive_layout->addWidget(receive_text);
    receive_display = new ReceiveDisplay(receive_text, this);
    right_layout->addWidget(receive_group);

    // 4. Statistics group.
    stats_group = named(new QGroupBox(tr("data_statistics"), right), "stats_group");
    auto *stats_layout = new QGridLayout(stats_group);
    send_count_label = named(new QLabel(tr("send_count", QStringLiteral("0")), stats_group), "send_count_label");
    receive_count_label = named(new QLabel(tr("receive_count", QStringLiteral("0")), stats_group), "receive_count_label");
    rate_label = named(new QLabel(tr("rate", QStringLiteral("0")), stats_group), "rate_label");
    clear_stats_btn = named(new QPushButton(tr("clear_stats"), stats_group), "clear_stats_btn");
    connect(clear_stats_btn, &QPushButton::clicked, this, [this] { clear_stats(); });
    stats_layout->addWidget(send_count_label, 0, 0);
    stats_layout->addWidget(receive_count_label, 0, 1);
    stats_layout->addWidget(rate_label, 0, 2);
    stats_layout->addWidget(clear_stats_btn, 0, 3);
    right_layout->addWidget(stats_group);

    // The columns' natural minimum (about 1300 by 660 pixels with the default font) would keep the
    // window from being made smaller; below it the columns shrink instead.
    page->setMinimumSize(640, 480);
    return page;
}

void EnhancedVorizuZovivede::refresh_ports()
{
    port_combo->clear();
    QStringList matches;
    for (const char *pattern : {"/dev/ttyS*", "/dev/ttyUSB*", "/dev/ttyACM*", "/dev/ttyV*"})
        matches += glob_paths(pattern);
    QStringList listed;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        listed << info.systemLocation();
    port_combo->addItems(serial_text::merged_port_list(matches, listed));
    port_combo->setCurrentIndex(port_combo->count() > 0 ? 0 : -1);
}

void EnhancedVorizuZovivede::add_serial_port()
{
    const QString port = port_combo->currentText();
    if (port.isEmpty()) {
        dialogs::warning(this, tr("warning"), tr("select_serial_port"));
        return;
    }
    for (const AddedPortRecord &record : added_serial_ports)
        if (record.port == port) {
            dialogs::warning(this, tr("warning"), tr("serial_port_already_added"));
            return;
        }
    const dialogs::TextInputAnswer answer = dialogs::get_text(this, tr("serial_port_name"),
                                                              tr("serial_port_name") + QLatin1Char(':'),
                                                              QFileInfo(port).fileName());
    if (!answer.accepted || answer.text.isEmpty())
        return;
    added_serial_ports.append(AddedPortRecord {answer.text, port, baud_combo->currentText(),
                                               parity_combo->currentText(), stop_bits_combo->currentText()});
    update_added_serial_list();
    dialogs::information(this, tr("success"), tr("serial_port_added_success"));
}

void EnhancedVorizuZovivede::delete_serial_port()
{
    QListWidgetItem *item = added_serial_list->currentItem();
    if (!item) {
        dialogs::warning(this, tr("warning"), tr("no_serial_port_selected"));
        return;
    }
    const int row = added_serial_list->row(item);
    if (row >= 0 && row < added_serial_ports.size())
        added_serial_ports.removeAt(row);
    update_added_serial_list();
    dialogs::information(this, tr("success"), tr("serial_port_deleted_success"));
}

void EnhancedVorizuZovivede::update_added_serial_list()
{
    added_serial_list->clear();
    for (const AddedPortRecord &record : added_serial_ports)
        added_serial_list->addItem(QStringLiteral("%1 (%2) - %3").arg(record.name, record.port, record.baudrate));
    // addItem can make the first row current; a rebuild leaves nothing current or selected.
    added_serial_list->setCurrentRow(-1);
    added_serial_list->clearSelection();
}

void EnhancedVorizuZovivede::on_serial_selection_changed()
{
    QListWidgetItem *item = added_serial_list->currentItem();
    if (!item || added_serial_list->selectedItems().isEmpty())
        return;
    const int row = added_serial_list->row(item);
    if (row < 0 || row >= added_serial_ports.size())
        return;
    const AddedPortRecord record = added_serial_ports.at(row);
    select_exact(port_combo, record.port);
    select_exact(baud_combo, record.baudrate);
    select_exact(parity_combo, record.parity);
    select_exact(stop_bits_combo, record.stopbits);
}

// The tab's own widgets in the current language (the whole-window refresh and its step order are in
// src/app/language_refresh.cpp).
void EnhancedVorizuZovivede::retext_serial_tab()
{
    const auto text_of = [this](QAbstractButton *button, const char *key) { button->setText(tr(key)); };
    const auto label_of = [this](QLabel *label, const char *key) { label->setText(tr(key)); };

    text_of(add_serial_btn, "add_serial_port");
    text_of(delete_serial_btn, "delete_serial_port");
    text_of(refresh_serial_btn, "refresh_serial_ports");
    text_of(open_serial_btn, is_serial_open() ? "close_serial" : "open_serial");
    text_of(send_btn, "send");
    text_of(clear_send_btn, "clear_display");
    text_of(stop_auto_send_btn, "stop_auto_send");
    text_of(save_receive_btn, "save_to_file");
    text_of(clear_receive_btn, "clear_display");
    text_of(clear_stats_btn, "clear_stats");
    text_of(auto_line_wrap, "auto_line_wrap");
    text_of(show_time, "show_time");
    text_of(hex_display, "hex_display_option");
    text_of(hex_send, "hex_send_option");
    text_of(clear_send_after, "clear_after_send");
    text_of(auto_send_check, "loop_send");
    auto_send_loop_count->setSpecialValueText(tr("infinite"));
    text_of(auto_reply_check, "auto_reply");
    label_of(port_label, "serial_port");
    label_of(baud_label, "baud_rate");
    label_of(parity_label, "parity_bit");
    label_of(stop_bits_label, "stop_bit");
    label_of(packet_time_label, "packet_time");
    label_of(open_file_source_label, "open_file_source");
    label_of(send_interval_label, "send_interval");
    label_of(loop_count_label, "loop_count");
    label_of(append_chars_label, "append_chars");
    label_of(custom_reply_label, "custom_reply");
}
