#include "common/dialogs.h"
#include "app/main_window.h"
#include "common/text_refresh.h"
#include "discovery/discovery_workers.h"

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

const char *const kMethodKeys[] = {"all_interfaces", "local_interfaces", "ethernet_interfaces", "wlan_interfaces",
                                   "bluetooth_interfaces"};
const char *const kMethodTypes[] = {"all", "local", "ethernet", "wlan", "bluetooth"};
const char *const kHeaderKeys[] = {"interface_name", "ip_address", "netmask", "mac_address", "type", "status"};

} // namespace

QWidget *EnhancedVorizuZovivede::create_device_management_tab()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);

    auto *settings_group = new QGroupBox(tr("discovery_settings"), page);
    auto *settings_layout = new QGridLayout(settings_group);
    discovery_method_label = new QLabel(tr("discovery_method"), settings_group);
    discovery_method_label->setObjectName(QStringLiteral("discovery_method_label"));
    settings_layout->addWidget(discovery_method_label, 0, 0);
    discovery_method_combo = new QComboBox(settings_group);
    discovery_method_combo->setObjectName(QStringLiteral("discovery_method_combo"));
    discovery_method_combo->setEditable(false);
    for (const char *key : kMethodKeys)
        discovery_method_combo->addItem(tr(QString::fromLatin1(key)));
    discovery_method_combo->setCurrentIndex(0);
    settings_layout->addWidget(discovery_method_combo, 0, 1);
    start_discovery_btn = new QPushButton(tr("start_discovery"), settings_group);
    start_discovery_btn->setObjectName(QStringLiteral("start_discovery_btn"));
    connect(start_discovery_btn, &QPushButton::clicked, this, [this] { start_interface_discovery(); });
    settings_layout->addWidget(start_discovery_btn, 0, 2);
    layout->addWidget(settings_group);

    auto *interfaces_group = new QGroupBox(tr("network_interfaces"), page);
    auto *interfaces_layout = new QVBoxLayout(interfaces_group);
    interface_table = new QTableWidget(0, 6, interfaces_group);
    interface_table->setObjectName(QStringLiteral("interface_table"));
    QStringList headers;
    for (const char *key : kHeaderKeys)
        headers << tr(QString::fromLatin1(key));
    interface_table->setHorizontalHeaderLabels(headers);
    adjust_table_columns(interface_table);
    interface_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    interfaces_layout->addWidget(interface_table);

    auto *buttons = new QHBoxLayout;
    refresh_btn = new QPushButton(tr("refresh"), interfaces_group);
    refresh_btn->setObjectName(QStringLiteral("refresh_btn"));
    connect(refresh_btn, &QPushButton::clicked, this, [this] { refresh_interfaces(); });
    buttons->addWidget(refresh_btn);
    delete_btn = new QPushButton(tr("delete"), interfaces_group);
    delete_btn->setObjectName(QStringLiteral("delete_btn"));
    connect(delete_btn, &QPushButton::clicked, this, [this] { delete_interface(); });
    buttons->addWidget(delete_btn);
    clear_btn = new QPushButton(tr("clear_all"), interfaces_group);
    clear_btn->setObjectName(QStringLiteral("clear_btn"));
    connect(clear_btn, &QPushButton::clicked, this, [this] { clear_all_interfaces(); });
    buttons->addWidget(clear_btn);
    buttons->addStretch();
    interfaces_layout->addLayout(buttons);
    layout->addWidget(interfaces_group);

    return page;
}

void EnhancedVorizuZovivede::start_interface_discovery()
{
    try {
        if (!network_interfaces.isEmpty()) {
            const QMessageBox::StandardButton answer =
                dialogs::question(this, tr("confirm"), QStringLiteral("Clear existing interface list?\nYes to clear, No to append"),
                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            if (answer == QMessageBox::Yes) {
                network_interfaces.clear();
                update_interface_table();
            } else if (answer != QMessageBox::No) {
                return;
            }
        }

        QString type = QStringLiteral("all");
        const QString method = discovery_method_combo->currentText();
        for (size_t i = 0; i < sizeof kMethodKeys / sizeof kMethodKeys[0]; ++i) {
            if (method == tr(QString::fromLatin1(kMethodKeys[i]))) {
                type = QString::fromLatin1(kMethodTypes[i]);
                break;
            }
        }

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

        start_discovery_btn->setEnabled(false);
        start_discovery_btn->setText(tr("discovery_started"));
    } catch (const std::exception &error) {
        dialogs::critical(this, tr("error"), tr("discovery_error", QString::fromUtf8(error.what())));
        start_discovery_btn->setEnabled(true);
        start_discovery_btn->setText(tr("start_discovery"));
    }
}

void EnhancedVorizuZovivede::on_interface_found(const InterfaceRecord &record)
{
    if (merge_interface_record(network_interfaces, record))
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

void EnhancedVorizuZovivede::stop_discoveries_for_exit()
{
    discovery_workers.stop_all_and_wait();
}

// The tab's own widgets in the current language (the whole-window refresh and its step order are in
// src/app/language_refresh.cpp).
void EnhancedVorizuZovivede::retext_device_tab()
{
    const auto text_of = [this](QAbstractButton *button, const char *key) { button->setText(tr(key)); };
    const auto label_of = [this](QLabel *label, const char *key) { label->setText(tr(key)); };

    text_of(start_discovery_btn, "start_discovery");
    text_of(refresh_btn, "refresh");
    text_of(delete_btn, "delete");
    text_of(clear_btn, "clear_all");
    label_of(discovery_method_label, "discovery_method");
}

void EnhancedVorizuZovivede::refill_discovery_method_list()
{
    // 10. The discovery method list, refilled with its method kept.
    {
        const QString remembered = discovery_method_combo->currentText();
        discovery_method_combo->clear();
        QStringList methods;
        for (const QString &key : discovery_method_keys())
            methods << tr(key);
        discovery_method_combo->addItems(methods);
        discovery_method_combo->setCurrentIndex(discovery_method_index(translations, remembered));
    }
}
