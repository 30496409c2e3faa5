// The serial debug tab's widgets, its port list and its list of remembered ports.

#include "app/main_window.h"
#include "common/dialogs.h"
#include "serial/receive_display.h"
#include "serial/serial_text.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFont>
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

// Every widget below gets its text from retext_serial_tab(); group box titles are set here, since
// the whole-window refresh finds group boxes by their title.

// 1a. The remembered ports with their add, delete and refresh buttons.
QGroupBox *build_added_ports_group(EnhancedVorizuZovivede &w, QWidget *parent)
{
    auto *group = new QGroupBox(w.tr("added_serial_ports"), parent);
    auto *layout = new QVBoxLayout(group);
    w.added_serial_list = named(new QListWidget(group), "added_serial_list");
    QObject::connect(w.added_serial_list, &QListWidget::itemSelectionChanged, &w,
                     &EnhancedVorizuZovivede::on_serial_selection_changed);
    layout->addWidget(w.added_serial_list);

    auto *buttons = new QHBoxLayout;
    w.add_serial_btn = named(new QPushButton(group), "add_serial_btn");
    QObject::connect(w.add_serial_btn, &QPushButton::clicked, &w, [&w] { w.add_serial_port(); });
    w.delete_serial_btn = named(new QPushButton(group), "delete_serial_btn");
    QObject::connect(w.delete_serial_btn, &QPushButton::clicked, &w, [&w] { w.delete_serial_port(); });
    w.refresh_serial_btn = named(new QPushButton(group), "refresh_serial_btn");
    QObject::connect(w.refresh_serial_btn, &QPushButton::clicked, &w, [&w] { w.refresh_ports(); });
    buttons->addWidget(w.add_serial_btn);
    buttons->addWidget(w.delete_serial_btn);
    buttons->addWidget(w.refresh_serial_btn);
    layout->addLayout(buttons);
    return group;
}

// 1b. The grid of line settings; the port list is filled as soon as its box exists.
QGridLayout *build_line_settings_grid(EnhancedVorizuZovivede &w, QWidget *parent)
{
    auto *grid = new QGridLayout;
    w.port_label = named(new QLabel(parent), "port_label");
    w.port_combo = named(new QComboBox(parent), "port_combo");
    w.refresh_ports();
    w.baud_label = named(new QLabel(parent), "baud_label");
    w.baud_combo = named(new QComboBox(parent), "baud_combo");
    w.baud_combo->addItems({"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200", "230400", "380400",
                            "460800", "921600"});
    w.baud_combo->setCurrentText(QStringLiteral("9600"));
    w.parity_label = named(new QLabel(parent), "parity_label");
    w.parity_combo = named(new QComboBox(parent), "parity_combo");
    w.parity_combo->addItems({"NONE", "EVEN", "ODD", "MARK", "SPACE"});
    w.stop_bits_label = named(new QLabel(parent), "stop_bits_label");
    w.stop_bits_combo = named(new QComboBox(parent), "stop_bits_combo");
    w.stop_bits_combo->addItems({"1", "1.5", "2"});
    w.packet_time_label = named(new QLabel(parent), "packet_time_label");
    w.packet_time_edit = named(new QLineEdit(QStringLiteral("100"), parent), "packet_time_edit");
    grid->addWidget(w.port_label, 0, 0);
    grid->addWidget(w.port_combo, 0, 1);
    grid->addWidget(w.baud_label, 0, 2);
    grid->addWidget(w.baud_combo, 0, 3);
    grid->addWidget(w.parity_label, 1, 0);
    grid->addWidget(w.parity_combo, 1, 1);
    grid->addWidget(w.stop_bits_label, 1, 2);
    grid->addWidget(w.stop_bits_combo, 1, 3);
    grid->addWidget(w.packet_time_label, 2, 0);
    grid->addWidget(w.packet_time_edit, 2, 1);
    return grid;
}

// 1. The port group: remembered ports, line settings, the open button.
QGroupBox *build_port_group(EnhancedVorizuZovivede &w, QWidget *parent)
{
    w.comm_group = named(new QGroupBox(w.tr("comm_port"), parent), "comm_group");
    auto *layout = new QVBoxLayout(w.comm_group);
    layout->addWidget(build_added_ports_group(w, w.comm_group));
    layout->addLayout(build_line_settings_grid(w, w.comm_group));
    w.open_serial_btn = named(new QPushButton(w.comm_group), "open_serial_btn");
    QObject::connect(w.open_serial_btn, &QPushButton::clicked, &w, [&w] { w.toggle_serial(); });
    layout->addWidget(w.open_serial_btn);
    return w.comm_group;
}

// 2a. The grid of send options: file, HEX, clearing, auto-send, suffix, automatic reply.
QGridLayout *build_send_options_grid(EnhancedVorizuZovivede &w, QWidget *parent)
{
    auto *grid = new QGridLayout;
    w.open_file_source_label = named(new QLabel(parent), "open_file_source_label");
    w.load_send_btn = named(new QPushButton(parent), "load_send_btn");
    QObject::connect(w.load_send_btn, &QPushButton::clicked, &w, [&w] { w.load_send_data(); });
    w.hex_send = named(new QCheckBox(parent), "hex_send");
    w.clear_send_after = named(new QCheckBox(parent), "clear_send_after");
    w.auto_send_check = named(new QCheckBox(parent), "auto_send_check");
    QObject::connect(w.auto_send_check, &QCheckBox::toggled, &w, &EnhancedVorizuZovivede::on_auto_send_toggled);
    w.send_interval_label = named(new QLabel(parent), "send_interval_label");
    w.auto_send_interval = named(new QSpinBox(parent), "auto_send_interval");
    w.auto_send_interval->setRange(100, 10000);
    w.auto_send_interval->setValue(1000);
    w.auto_send_interval->setSuffix(QStringLiteral(" ms"));
    w.loop_count_label = named(new QLabel(parent), "loop_count_label");
    w.auto_send_loop_count = named(new QSpinBox(parent), "auto_send_loop_count");
    w.auto_send_loop_count->setRange(0, 9999);
    w.auto_send_loop_count->setValue(0);
    w.append_chars_label = named(new QLabel(parent), "append_chars_label");
    w.append_chars_edit = named(new QLineEdit(QStringLiteral("\\r\\n"), parent), "append_chars_edit");
    w.auto_reply_check = named(new QCheckBox(parent), "auto_reply_check");
    w.custom_reply_label = named(new QLabel(parent), "custom_reply_label");
    w.custom_reply_edit = named(new QLineEdit(parent), "custom_reply_edit");
    grid->addWidget(w.open_file_source_label, 0, 0);
    grid->addWidget(w.load_send_btn, 0, 1);
    grid->addWidget(w.hex_send, 0, 2);
    grid->addWidget(w.clear_send_after, 0, 3);
    grid->addWidget(w.auto_send_check, 1, 0);
    grid->addWidget(w.send_interval_label, 1, 1);
    grid->addWidget(w.auto_send_interval, 1, 2);
    grid->addWidget(w.loop_count_label, 1, 3);
    grid->addWidget(w.auto_send_loop_count, 1, 4);
    grid->addWidget(w.append_chars_label, 2, 0);
    grid->addWidget(w.append_chars_edit, 2, 1, 1, 2);
    grid->addWidget(w.auto_reply_check, 3, 0);
    grid->addWidget(w.custom_reply_label, 3, 1);
    grid->addWidget(w.custom_reply_edit, 3, 2);
    return grid;
}

// 2c. The send, clear and stop buttons.
QHBoxLayout *build_send_buttons(EnhancedVorizuZovivede &w, QWidget *parent)
{
    auto *row = new QHBoxLayout;
    w.send_btn = named(new QPushButton(parent), "send_btn");
    QObject::connect(w.send_btn, &QPushButton::clicked, &w, [&w] { w.send_data(); });
    w.clear_send_btn = named(new QPushButton(parent), "clear_send_btn");
    QObject::connect(w.clear_send_btn, &QPushButton::clicked, &w, [&w] { w.clear_send(); });
    w.stop_auto_send_btn = named(new QPushButton(parent), "stop_auto_send_btn");
    w.stop_auto_send_btn->setEnabled(false);
    QObject::connect(w.stop_auto_send_btn, &QPushButton::clicked, &w, [&w] { w.stop_auto_send(); });
    row->addWidget(w.send_btn);
    row->addWidget(w.clear_send_btn);
    row->addWidget(w.stop_auto_send_btn);
    row->addStretch();
    return row;
}

// 2. The send group: options, the send box, its buttons.
QGroupBox *build_send_group(EnhancedVorizuZovivede &w, QWidget *parent)
{
    w.send_group = named(new QGroupBox(w.tr("data_send"), parent), "send_group");
    auto *layout = new QVBoxLayout(w.send_group);
    layout->addLayout(build_send_options_grid(w, w.send_group));
    w.send_text = named(new QTextEdit(w.send_group), "send_text");
    w.send_text->setMaximumHeight(150);
    w.send_text->setFont(QFont(QStringLiteral("Courier"), 10));
    layout->addWidget(w.send_text);
    layout->addLayout(build_send_buttons(w, w.send_group));
    return w.send_group;
}

// 3. The receive group: save, display options and clear above the receive display.
QGroupBox *build_receive_group(EnhancedVorizuZovivede &w, QWidget *parent)
{
    w.receive_group = named(new QGroupBox(w.tr("data_receive"), parent), "receive_group");
    auto *layout = new QVBoxLayout(w.receive_group);
    auto *options = new QGridLayout;
    w.save_receive_btn = named(new QPushButton(w.receive_group), "save_receive_btn");
    QObject::connect(w.save_receive_btn, &QPushButton::clicked, &w, [&w] { w.save_receive_data(); });
    w.auto_line_wrap = named(new QCheckBox(w.receive_group), "auto_line_wrap");
    w.auto_line_wrap->setChecked(true);
    w.show_time = named(new QCheckBox(w.receive_group), "show_time");
    w.show_time->setChecked(true);
    w.hex_display = named(new QCheckBox(w.receive_group), "hex_display");
    w.clear_receive_btn = named(new QPushButton(w.receive_group), "clear_receive_btn");
    QObject::connect(w.clear_receive_btn, &QPushButton::clicked, &w, [&w] { w.clear_receive(); });
    options->addWidget(w.save_receive_btn, 0, 0);
    options->addWidget(w.auto_line_wrap, 0, 1);
    options->addWidget(w.show_time, 0, 2);
    options->addWidget(w.hex_display, 0, 3);
    options->addWidget(w.clear_receive_btn, 1, 0);
    options->setColumnStretch(4, 1);
    layout->addLayout(options);

    w.receive_text = named(new QTextEdit(w.receive_group), "receive_text");
    w.receive_text->setFont(QFont(QStringLiteral("Courier"), 10));
    layout->addWidget(w.receive_text);
    w.receive_display = new ReceiveDisplay(w.receive_text, &w);
    return w.receive_group;
}

// 4. The statistics group; its three labels are written by update_stats().
QGroupBox *build_statistics_group(EnhancedVorizuZovivede &w, QWidget *parent)
{
    w.stats_group = named(new QGroupBox(w.tr("data_statistics"), parent), "stats_group");
    auto *layout = new QGridLayout(w.stats_group);
    w.send_count_label = named(new QLabel(w.stats_group), "send_count_label");
    w.receive_count_label = named(new QLabel(w.stats_group), "receive_count_label");
    w.rate_label = named(new QLabel(w.stats_group), "rate_label");
    w.clear_stats_btn = named(new QPushButton(w.stats_group), "clear_stats_btn");
    QObject::connect(w.clear_stats_btn, &QPushButton::clicked, &w, [&w] { w.clear_stats(); });
    layout->addWidget(w.send_count_label, 0, 0);
    layout->addWidget(w.receive_count_label, 0, 1);
    layout->addWidget(w.rate_label, 0, 2);
    layout->addWidget(w.clear_stats_btn, 0, 3);
    return w.stats_group;
}

// A column of the page: a plain widget whose vertical layout has no margins.
QVBoxLayout *add_column(QHBoxLayout *page_layout, QWidget *page, int stretch)
{
    auto *column = new QWidget(page);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    page_layout->addWidget(column, stretch);
    return layout;
}

} // namespace

QWidget *EnhancedVorizuZovivede::create_basic_debug_tab()
{
    auto *page = new QWidget;
    auto *page_layout = new QHBoxLayout(page);
    QVBoxLayout *left = add_column(page_layout, page, 1);
    QVBoxLayout *right = add_column(page_layout, page, 2);
    left->addWidget(build_port_group(*this, left->parentWidget()));
    left->addWidget(build_send_group(*this, left->parentWidget()));
    right->addWidget(build_receive_group(*this, right->parentWidget()));
    right->addWidget(build_statistics_group(*this, right->parentWidget()));
    retext_serial_tab();
    update_stats();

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
    port_combo->addItems(serial::merged_port_list(matches, listed));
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

// Every text of the tab's widgets but the group titles and the statistics labels (update_stats), in
// the current language. Run by the builder and by the whole-window refresh
// (src/app/language_refresh.cpp).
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
    text_of(load_send_btn, "load_file");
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
