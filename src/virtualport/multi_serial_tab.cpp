// The virtual serial tab: its table and panels, and the create, modify, delete, open, close and send flows.
#include "common/dialogs.h"
#include "app/main_window.h"
#include "virtualport/create_virtual_port_dialog.h"
#include "virtualport/modify_virtual_port_dialog.h"
#include "virtualport/name_text.h"
#include "virtualport/port_control_panel.h"
#include "virtualport/trace_output.h"
#include "virtualport/virtual_data_gate.h"
#include "virtualport/virtual_port_manager.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

using virtualport::plain_line;

// Builds the widgets without any texts, then has retext_multi_serial_tab() fill them in. The tab
// is returned without a parent, so the caller must give it one or delete it.
QWidget *EnhancedVorizuZovivede::create_multi_serial_tab()
{
    // Made before the widgets, so that it exists when a port is opened and its callback is handed
    // to a monitor.
    virtual_data_gate = std::make_unique<VirtualDataGate>(this);

    auto *tab = new QWidget;
    auto *layout = new QVBoxLayout(tab);

    virtual_serial_network_group = new QGroupBox(tab);
    virtual_serial_network_group->setObjectName(QStringLiteral("virtual_serial_network_group"));
    auto *group_layout = new QVBoxLayout(virtual_serial_network_group);
    auto *buttons = new QHBoxLayout;
    create_virtual_btn = new QPushButton(virtual_serial_network_group);
    create_virtual_btn->setObjectName(QStringLiteral("create_virtual_btn"));
    connect(create_virtual_btn, &QPushButton::clicked, this, &EnhancedVorizuZovivede::create_virtual_serial_pair);
    delete_virtual_btn = new QPushButton(virtual_serial_network_group);
    delete_virtual_btn->setObjectName(QStringLiteral("delete_virtual_btn"));
    connect(delete_virtual_btn, &QPushButton::clicked, this, &EnhancedVorizuZovivede::delete_virtual_serial);
    modify_virtual_btn = new QPushButton(virtual_serial_network_group);
    modify_virtual_btn->setObjectName(QStringLiteral("modify_virtual_btn"));
    connect(modify_virtual_btn, &QPushButton::clicked, this, &EnhancedVorizuZovivede::modify_virtual_serial);
    buttons->addWidget(create_virtual_btn);
    buttons->addWidget(delete_virtual_btn);
    buttons->addWidget(modify_virtual_btn);
    group_layout->addLayout(buttons);

    virtual_serial_ports_group = new QGroupBox(virtual_serial_network_group);
    virtual_serial_ports_group->setObjectName(QStringLiteral("virtual_serial_ports_group"));
    auto *ports_layout = new QVBoxLayout(virtual_serial_ports_group);
    virtual_serial_table = new QTableWidget(0, 5, virtual_serial_ports_group);
    virtual_serial_table->setObjectName(QStringLiteral("virtual_serial_table"));
    // The table is only a view of virtual_ports. An edit made in a cell would be lost at the next
    // rebuild, so changes go through the dialogs.
    virtual_serial_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QHeaderView *header = virtual_serial_table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    header->setMinimumSectionSize(80);
    header->setDefaultSectionSize(120);
    // One whole row at a time, because modify and delete use currentRow() as an index into
    // virtual_ports.
    virtual_serial_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    virtual_serial_table->setSelectionMode(QAbstractItemView::SingleSelection);
    ports_layout->addWidget(virtual_serial_table);
    group_layout->addWidget(virtual_serial_ports_group);
    layout->addWidget(virtual_serial_network_group);

    // Stays empty here; update_virtual_port_panels() fills it with one panel for each record.
    ports_panel_layout = new QHBoxLayout;
    ports_panel_layout->setObjectName(QStringLiteral("ports_panel_layout"));
    layout->addLayout(ports_panel_layout);

    retext_multi_serial_tab();
    return tab;
}

// Sets texts and nothing else, so it can be called again once the tab is built without disturbing
// rows, panels or open ports.
void EnhancedVorizuZovivede::retext_multi_serial_tab()
{
    virtual_serial_network_group->setTitle(tr("virtual_serial_network"));
    create_virtual_btn->setText(tr("create_virtual_serial"));
    delete_virtual_btn->setText(tr("delete_virtual_serial"));
    modify_virtual_btn->setText(tr("modify_serial_port"));
    virtual_serial_ports_group->setTitle(tr("virtual_serial_ports"));
    retext_virtual_serial_headers();
}

void EnhancedVorizuZovivede::retext_virtual_serial_headers()
{
    // The order must match the cells in update_virtual_serial_table(): name, device path, address,
    // port number, parameters.
    virtual_serial_table->setHorizontalHeaderLabels(
        {tr("serial_name"), tr("com_port"), tr("ip_address"), tr("port_number"), tr("serial_params")});
}

// Stops the timers of the window and the panels. It closes no port and stops no monitor.
void EnhancedVorizuZovivede::stop_virtual_port_activity_for_exit()
{
    // A copy of the keys, because stop_port_stats_timer() removes entries from the map during the
    // loop.
    const QStringList timed = port_stats_timers.keys();
    for (const QString &port : timed)
        stop_port_stats_timer(port);
    for (PortControlPanel *panel : virtual_port_panels) {
        if (panel->auto_send_timer->isActive())
            panel->stop_auto_send();
    }
}

void EnhancedVorizuZovivede::create_virtual_serial_pair()
{
    CreateVirtualPortDialog dialog(this);
    if (dialogs::exec(dialog) != QDialog::Accepted)
        return;
    const VirtualPortRequest request = dialog.get_virtual_port_info();
    // The manager is asked as well, since the dialog's flags come from a probe of its own.
    if (!virtual_port_manager->is_available()) {
        dialogs::warning(this, QStringLiteral("Warning"),
                         QStringLiteral("Virtual serial tool not found (socat or tty0tty)\nPlease install: sudo apt install socat"));
        return;
    }
    const auto records = virtual_port_manager->create_virtual_port_pair(
        virtual_port_manager->device_path(QStringLiteral("ttyV0")),
        virtual_port_manager->device_path(QStringLiteral("ttyV1")), request.name_prefix);
    // Exactly two records mean success. The table and the message take their paths from these
    // records, not from the two paths asked for above.
    if (records.size() == 2) {
        for (const VirtualPortRecordPtr &record : records) {
            // The manager was given only the paths and the prefix, so the typed parameters are
            // added to both ends here.
            record->params = request.params;
            virtual_ports.append(record);
        }
        update_virtual_serial_table();
        dialogs::information(this, tr("success"),
                             QStringLiteral("Virtual serial pair created:\n%1 <-> %2").arg(records[0]->com, records[1]->com));
    } else {
        dialogs::warning(this, tr("warning"), QStringLiteral("Failed to create virtual serial pair"));
    }
}

// Rebuilds the whole table and all panels from virtual_ports, so it has to run after each change
// of that list.
void EnhancedVorizuZovivede::update_virtual_serial_table()
{
    retext_virtual_serial_headers();
    virtual_serial_table->setRowCount(virtual_ports.size());
    for (int row = 0; row < virtual_ports.size(); ++row) {
        const VirtualPortRecord &record = *virtual_ports.at(row);
        const QStringList cells = {record.name, record.com, record.ip, record.port,
                                   record.params.isNull() ? QStringLiteral("9600,N,8,1") : record.params};
        // The table owns its items, and setItem() deletes the one that stood in the cell before.
        for (int column = 0; column < cells.size(); ++column)
            virtual_serial_table->setItem(row, column, new QTableWidgetItem(cells.at(column)));
        // A cell shows a long name cut short; the tooltip has all of it.
        virtual_serial_table->item(row, 0)->setToolTip(record.name);
    }
    adjust_table_columns(virtual_serial_table);
    update_virtual_port_panels();
}

// Replaces all panels with new ones. Of the old panels' state, this method restores the connection
// status and the counters, both from the manager.
void EnhancedVorizuZovivede::update_virtual_port_panels()
{
    // takeAt() hands over the layout item but not its widget, so the two are disposed of
    // separately.
    while (QLayoutItem *item = ports_panel_layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            if (auto *old_panel = qobject_cast<PortControlPanel *>(widget))
                old_panel->retire();
            // deleteLater() waits for the event loop, so without hide() the old panel would stay
            // visible beside the new ones until then.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // The map still points to panels that are about to be deleted; clearing it keeps later lookups
    // by name from finding them.
    virtual_port_panels.clear();
    for (const VirtualPortRecordPtr &entry : virtual_ports) {
        auto *panel = new PortControlPanel(entry->com, entry, this);
        virtual_port_panels.insert(entry->com, panel);
        ports_panel_layout->addWidget(panel);
        const auto stats = virtual_port_manager->get_statistics(entry->com);
        if (stats && stats->connected) {
            panel->update_status(true);
            panel->update_stats(stats->send_count, stats->receive_count);
            // Does nothing if the port's timer is already running. That timer looks its panel up
            // by name at each tick, so it serves the new panel without being restarted.
            start_port_stats_timer(entry->com);
        }
    }
}

void EnhancedVorizuZovivede::modify_virtual_serial()
{
    const int row = virtual_serial_table->currentRow();
    // currentRow() is -1 when the table has no current cell.
    if (row < 0) {
        dialogs::warning(this, tr("warning"), tr("no_virtual_serial_selected"));
        return;
    }
    if (row >= virtual_ports.size())
        return;
    ModifyVirtualPortDialog dialog(virtual_ports.at(row), this);
    if (dialogs::exec(dialog) != QDialog::Accepted)
        return;
    // Swaps the pointer and leaves the old record as it was. The rebuild that follows passes the
    // new record to a new panel.
    virtual_ports[row] = dialog.get_modified_port_info();
    update_virtual_serial_table();
    dialogs::information(this, tr("success"), tr("virtual_serial_modified"));
}

// Quiets both ends first, then closes those that were open, and only then asks the manager to
// delete the pair. Rows and panels go only if that succeeds.
void EnhancedVorizuZovivede::delete_virtual_serial()
{
    plain_line(QStringLiteral("=== DELETE VIRTUAL SERIAL START ==="));
    const int row = virtual_serial_table->currentRow();
    if (row < 0) {
        dialogs::warning(this, tr("warning"), tr("no_virtual_serial_selected"));
        return;
    }
    if (row < virtual_ports.size()) {
        // Holds the record by shared pointer and copies its fields, because events handled further
        // down may change the list.
        const VirtualPortRecordPtr entry = virtual_ports.at(row);
        const QString name = entry->name;
        const QString port = entry->com;
        const std::optional<QString> partner = entry->pair_with;
        const QMessageBox::StandardButton answer =
            dialogs::question(this, tr("confirm_delete"), tr("confirm_delete_message", virtualport::name_for_box(name)),
                              QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;

        // For /dev/ttyV0 with partner /dev/ttyV1 this gives both paths, so both ends are quieted;
        // a record without a partner gives just its own.
        QStringList ends = {port};
        if (partner)
            ends << *partner;
        QStringList were_open;
        for (const QString &end : ends) {
            if (PortControlPanel *panel = virtual_port_panels.value(end)) {
                // Must be read before the panel is disabled: a child of a disabled widget reports
                // itself disabled too, and no port would then count as open.
                if (panel->close_btn->isEnabled())
                    were_open << end;
                panel->setEnabled(false);
            }
        }
        for (const QString &end : ends) {
            if (PortControlPanel *panel = virtual_port_panels.value(end)) {
                if (panel->auto_send_timer->isActive())
                    panel->stop_auto_send();
            }
        }
        for (const QString &end : ends) {
            // take() also removes the entry, so start_port_stats_timer() can make a new timer if
            // the same path is used again.
            if (QTimer *timer = port_stats_timers.take(end)) {
                timer->stop();
                timer->deleteLater();
            }
        }
        QCoreApplication::processEvents();
        for (const QString &end : were_open)
            close_single_virtual_port(end);
        QThread::msleep(200);
        // Handles what was queued during the pause while the panels are still in the map, so late
        // data can still find its panel.
        QCoreApplication::processEvents();

        bool deleted = false;
        try {
            deleted = virtual_port_manager->delete_virtual_port(port);
        } catch (const std::exception &error) {
            plain_line(QStringLiteral("Exception during delete: ") + QString::fromUtf8(error.what()));
            deleted = false;
        }
        if (deleted) {
            // Runs from the end because removeAt() shifts the later rows down. Deleting /dev/ttyV0
            // removes its own record and the one whose partner is /dev/ttyV0.
            for (int i = virtual_ports.size() - 1; i >= 0; --i) {
                const VirtualPortRecord &record = *virtual_ports.at(i);
                if (record.com == port || (record.pair_with && *record.pair_with == port))
                    virtual_ports.removeAt(i);
            }
            for (const QString &end : ends) {
                // This removes the panel from the map but not from the layout, so the rebuild
                // below meets it again and calls retire() a second time; retire() has to bear
                // that.
                if (PortControlPanel *panel = virtual_port_panels.take(end)) {
                    panel->retire();
                    panel->deleteLater();
                }
            }
            update_virtual_serial_table();
            dialogs::information(this, tr("success"), tr("virtual_serial_deleted"));
        } else {
            dialogs::warning(this, tr("warning"), QStringLiteral("Delete failed"));
        }
    }
    plain_line(QStringLiteral("=== DELETE VIRTUAL SERIAL END ==="));
}

// Returns true only when the port is open and its monitor has started. The panel and the counters'
// timer are switched on after that, so a failed start leaves both as they were.
bool EnhancedVorizuZovivede::open_single_virtual_port(const QString &port_name)
{
    try {
        plain_line(QStringLiteral("Trying to open virtual serial: ") + port_name);
        if (!virtual_port_manager->open_port(port_name)) {
            dialogs::warning(this, tr("warning"), QStringLiteral("Cannot open serial %1").arg(port_name));
            return false;
        }
        if (!virtual_port_manager->start_monitor(port_name, virtual_data_gate->callback()))
            return false;
        if (PortControlPanel *panel = virtual_port_panels.value(port_name))
            panel->update_status(true);
        start_port_stats_timer(port_name);
        dialogs::information(this, tr("info"), QStringLiteral("Serial %1 opened").arg(port_name));
        return true;
    } catch (const std::exception &error) {
        const QString text = QString::fromUtf8(error.what());
        plain_line(QStringLiteral("Open virtual serial exception: ") + text);
        dialogs::critical(this, tr("error"), text);
        return false;
    }
}

// Stops whatever produces or shows traffic before the panel is marked closed: automatic sending,
// then the counters' timer, then the monitor.
void EnhancedVorizuZovivede::close_single_virtual_port(const QString &port_name)
{
    try {
        if (PortControlPanel *panel = virtual_port_panels.value(port_name)) {
            if (panel->auto_send_timer->isActive())
                panel->stop_auto_send();
        }
        stop_port_stats_timer(port_name);
        virtual_port_manager->stop_monitor(port_name);
        // Data that the monitor handed over before it stopped reaches the panel first.
        QCoreApplication::processEvents();
        QThread::msleep(100);
        // Looked up again, since the events handled above may have removed the panel.
        if (PortControlPanel *panel = virtual_port_panels.value(port_name))
            panel->update_status(false);
        plain_line(QStringLiteral("Serial %1 closed successfully").arg(port_name));
    } catch (const std::exception &error) {
        const QString text = QString::fromUtf8(error.what());
        plain_line(QStringLiteral("Error closing serial %1: %2").arg(port_name, text));
        dialogs::critical(this, tr("error"), text);
    }
}

void EnhancedVorizuZovivede::send_single_port_data(const QString &port_name)
{
    PortControlPanel *panel = virtual_port_panels.value(port_name);
    if (!panel)
        return;
    // No value means that the text could not be read as HEX; an empty array is a value and goes on
    // to the manager.
    const std::optional<QByteArray> data = panel->get_send_data();
    if (!data) {
        dialogs::warning(this, tr("warning"), QStringLiteral("HEX data format error"));
        return;
    }
    if (virtual_port_manager->send_data(port_name, *data)) {
        // Sent data appears in the panel only once the manager has taken it, and the counters are
        // refreshed at once instead of at the next tick.
        panel->append_receive_data(*data, QStringLiteral("send"));
        if (const auto stats = virtual_port_manager->get_statistics(port_name))
            panel->update_stats(stats->send_count, stats->receive_count);
    } else {
        dialogs::warning(this, tr("warning"), tr("send_failed", virtual_port_manager->last_send_error()));
    }
}

void EnhancedVorizuZovivede::_on_virtual_data_received(const QString &port_name, const QByteArray &data,
                                                       const QString &direction)
{
    // Comes before the panel lookup, so that the gate also hears of chunks whose panel is gone.
    virtual_data_gate->taken(port_name, data.size());
    PortControlPanel *panel = virtual_port_panels.value(port_name);
    if (!panel)
        return; // its pair was deleted meanwhile
    panel->append_receive_data(data, direction);
    // The counters follow within one frame: a flood's thousands of chunks a second would otherwise
    // re-lay and repaint the panel for each of them, and the screen shows one value a frame anyway.
    if (port_stats_due.contains(port_name))
        return;
    // Marks the port as having an update on its way. Fifty chunks within one frame are all
    // appended, but the counters are refreshed once.
    port_stats_due.insert(port_name);
    QTimer::singleShot(kPortStatsFrameMs, this, [this, port_name] {
        // Cleared when the shot fires, so the next chunk schedules a new one and the last chunk of
        // a burst is still followed by a refresh.
        port_stats_due.remove(port_name);
        update_single_port_stats(port_name);
    });
}

// At most one timer for each port: a second call for the same name returns without touching the
// first.
void EnhancedVorizuZovivede::start_port_stats_timer(const QString &port_name)
{
    if (port_stats_timers.contains(port_name))
        return;
    auto *timer = new QTimer(this);
    timer->setObjectName(QStringLiteral("port_stats_timer"));
    // Captures the name and not the panel, because panels are replaced on every rebuild while the
    // timer lives on.
    connect(timer, &QTimer::timeout, this, [this, port_name] { update_single_port_stats(port_name); });
    timer->start(500);
    port_stats_timers.insert(port_name, timer);
}

// Does nothing for a port without a timer, so it can be called for a port that was never opened.
void EnhancedVorizuZovivede::stop_port_stats_timer(const QString &port_name)
{
    if (QTimer *timer = port_stats_timers.take(port_name)) {
        // Deletion waits for the event loop, so the timer is stopped first to prevent another
        // tick.
        timer->stop();
        timer->deleteLater();
    }
}

void EnhancedVorizuZovivede::update_single_port_stats(const QString &port_name)
{
    const auto stats = virtual_port_manager->get_statistics(port_name);
    PortControlPanel *panel = virtual_port_panels.value(port_name);
    // Either may be missing when a delayed call arrives after the pair was deleted; then nothing
    // is updated.
    if (stats && panel)
        panel->update_stats(stats->send_count, stats->receive_count);
}
