// The device console tab: its builder, re-texting and handlers, and the discovery workers it starts.
#include "app/main_window.h"

#include "common/dialogs.h"
#include "discovery/discovery_text.h"
#include "discovery/discovery_workers.h"
#include "discovery/interface_search.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <exception>
#include <memory>
#include <stdexcept>

namespace {

// 1. The discovery settings: method label, method list and start button in one grid row. Their
// texts come from the tab's re-texting.
QGroupBox *build_discovery_settings_group(EnhancedVorizuZovivede &window, QWidget *page)
{
    auto *group = new QGroupBox(window.tr("discovery_settings"), page);
    auto *layout = new QGridLayout(group);
    window.discovery_method_label = new QLabel(group);
    window.discovery_method_label->setObjectName(QStringLiteral("discovery_method_label"));
    layout->addWidget(window.discovery_method_label, 0, 0);
    window.discovery_method_combo = new QComboBox(group);
    window.discovery_method_combo->setObjectName(QStringLiteral("discovery_method_combo"));
    window.discovery_method_combo->setEditable(false);
    layout->addWidget(window.discovery_method_combo, 0, 1);
    window.start_discovery_btn = new QPushButton(group);
    window.start_discovery_btn->setObjectName(QStringLiteral("start_discovery_btn"));
    QObject::connect(window.start_discovery_btn, &QPushButton::clicked, &window,
                     [&window] { window.start_interface_discovery(); });
    layout->addWidget(window.start_discovery_btn, 0, 2);
    return group;
}

// 2. The found interfaces: the table, then refresh, delete and clear on the left of a row.
QGroupBox *build_network_interfaces_group(EnhancedVorizuZovivede &window, QWidget *page)
{
    auto *group = new QGroupBox(window.tr("network_interfaces"), page);
    auto *layout = new QVBoxLayout(group);
    window.interface_table = new QTableWidget(0, static_cast<int>(discovery::interface_table_header_keys().size()), group);
    window.interface_table->setObjectName(QStringLiteral("interface_table"));
    EnhancedVorizuZovivede::adjust_table_columns(window.interface_table);
    window.interface_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    layout->addWidget(window.interface_table);

    auto *buttons = new QHBoxLayout;
    const auto add_button = [&](QPushButton *&button, const char *name, void (EnhancedVorizuZovivede::*handler)()) {
        button = new QPushButton(group);
        button->setObjectName(QString::fromLatin1(name));
        QObject::connect(button, &QPushButton::clicked, &window, [&window, handler] { (window.*handler)(); });
        buttons->addWidget(button);
    };
    add_button(window.refresh_btn, "refresh_btn", &EnhancedVorizuZovivede::refresh_interfaces);
    add_button(window.delete_btn, "delete_btn", &EnhancedVorizuZovivede::delete_interface);
    add_button(window.clear_btn, "clear_btn", &EnhancedVorizuZovivede::clear_all_interfaces);
    buttons->addStretch();
    layout->addLayout(buttons);
    return group;
}

// Step 1 of a start: with rows present, asks whether to clear them first. False when the user
// cancelled, and no discovery is to start.
bool clear_or_keep_rows(EnhancedVorizuZovivede &window)
{
    if (window.network_interfaces.isEmpty())
        return true;
    const QMessageBox::StandardButton answer =
        dialogs::question(&window, window.tr("confirm"),
                          QStringLiteral("Clear existing interface list?\nYes to clear, No to append"),
                          QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    if (answer == QMessageBox::Yes) {
        window.network_interfaces.clear();
        window.update_interface_table();
        return true;
    }
    return answer == QMessageBox::No;
}

} // namespace

QWidget *EnhancedVorizuZovivede::create_device_management_tab()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(build_discovery_settings_group(*this, page));
    layout->addWidget(build_network_interfaces_group(*this, page));
    retext_device_tab();
    retext_interface_table_headers();
    refill_discovery_method_list();
    return page;
}

void EnhancedVorizuZovivede::start_interface_discovery()
{
    try {
        if (!clear_or_keep_rows(*this))
            return;
        const QString type = discovery::discovery_type_for_method(translations, current_language,
                                                                  discovery_method_combo->currentText());
        start_discovery_worker(type);
        start_discovery_btn->setEnabled(false);
        start_discovery_btn->setText(tr("discovery_started"));
    } catch (const std::exception &error) {
        dialogs::critical(this, tr("error"), tr("discovery_error", QString::fromUtf8(error.what())));
        start_discovery_btn->setEnabled(true);
        start_discovery_btn->setText(tr("start_discovery"));
    }
}

void EnhancedVorizuZovivede::start_discovery_worker(const QString &type)
{
    NetworkInterfaceDiscoveryThread *worker =
        discovery_workers.add(std::make_unique<NetworkInterfaceDiscoveryThread>(type));
    discovery_thread = worker;
    // Workers that ended earlier and whose end was handled have no more use.
    discovery_workers.release_handled(discovery_thread);
    // Through the worker set, so that a worker stopped for the window's close delivers nothing
    // more, and a finished one is let go once its end has been handled.
    connect(
        worker, &NetworkInterfaceDiscoveryThread::interface_found, this,
        [this, worker](const InterfaceRecord &record) {
            if (discovery_workers.accepts(worker))
                on_interface_found(record);
        },
        Qt::QueuedConnection);
    connect(
        worker, &NetworkInterfaceDiscoveryThread::discovery_finished, this,
        [this, worker] {
            if (!discovery_workers.accepts(worker))
                return;
            on_discovery_finished();
            discovery_workers.mark_finish_handled(worker);
            discovery_workers.release_handled(discovery_thread);
        },
        Qt::QueuedConnection);
    worker->start();
    // QThread reports a thread that it could not create only by a log line; such a worker is
    // neither running nor finished, and would never end the discovery.
    if (!worker->isRunning() && !worker->isFinished())
        throw std::runtime_error("the discovery thread could not be started");
}

void EnhancedVorizuZovivede::on_interface_found(const InterfaceRecord &record)
{
    if (discovery::merge_interface_record(network_interfaces, record))
        update_interface_table();
}

void EnhancedVorizuZovivede::on_discovery_finished()
{
    start_discovery_btn->setEnabled(true);
    start_discovery_btn->setText(tr("start_discovery"));
    dialogs::information(this, tr("success"),
                         tr("discovery_completed", QString::number(network_interfaces.size())));
}

void EnhancedVorizuZovivede::update_interface_table()
{
    interface_table->setRowCount(network_interfaces.size());
    for (int row = 0; row < network_interfaces.size(); ++row) {
        const InterfaceRecord &record = network_interfaces.at(row);
        const QString cells[] = {record.name, record.ip, record.netmask.value_or(QString()),
                                 record.mac,  record.type, record.status};
        for (int column = 0; column < 6; ++column)
            interface_table->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
    adjust_table_columns(interface_table);
}

void EnhancedVorizuZovivede::refresh_interfaces()
{
    if (!network_interfaces.isEmpty()) {
        const QMessageBox::StandardButton answer =
            dialogs::question(this, tr("confirm"), QStringLiteral("Refresh will clear existing list, continue?"),
                              QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }
    network_interfaces.clear();
    update_interface_table();
    start_interface_discovery();
}

void EnhancedVorizuZovivede::delete_interface()
{
    const int row = interface_table->currentRow();
    if (row < 0) {
        dialogs::warning(this, tr("warning"), tr("select_interface_to_delete"));
        return;
    }
    const QMessageBox::StandardButton answer =
        dialogs::question(this, tr("confirm"), tr("confirm_delete_interface"), QMessageBox::Yes | QMessageBox::No);
    // Records that arrived while the question was open were added at the end, so the row still
    // names the same record.
    if (answer != QMessageBox::Yes || row >= network_interfaces.size())
        return;
    network_interfaces.removeAt(row);
    update_interface_table();
}

void EnhancedVorizuZovivede::clear_all_interfaces()
{
    if (network_interfaces.isEmpty())
        return;
    const QMessageBox::StandardButton answer = dialogs::question(
        this, tr("confirm"), tr("confirm_clear_all_interfaces"), QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    network_interfaces.clear();
    update_interface_table();
}

// The tab's named widgets in the current language; the builder calls it too, so each key stands
// once. The whole-window refresh and its step order are in src/app/language_refresh.cpp.
void EnhancedVorizuZovivede::retext_device_tab()
{
    start_discovery_btn->setText(tr("start_discovery"));
    refresh_btn->setText(tr("refresh"));
    delete_btn->setText(tr("delete"));
    clear_btn->setText(tr("clear_all"));
    discovery_method_label->setText(tr("discovery_method"));
}

void EnhancedVorizuZovivede::retext_interface_table_headers()
{
    QStringList headers;
    for (const QString &key : discovery::interface_table_header_keys())
        headers << tr(key);
    interface_table->setHorizontalHeaderLabels(headers);
}

// Refilled in the current language with the chosen method kept (the first one when the list was empty).
void EnhancedVorizuZovivede::refill_discovery_method_list()
{
    const QString remembered = discovery_method_combo->currentText();
    discovery_method_combo->clear();
    QStringList methods;
    for (const QString &key : discovery::discovery_method_keys())
        methods << tr(key);
    discovery_method_combo->addItems(methods);
    discovery_method_combo->setCurrentIndex(discovery::discovery_method_index(translations, remembered));
}
