#pragma once

#include "discovery/discovery_workers.h"
#include "i18n/catalogue.h"
#include "message/tcp_connect_result.h"

#include <QByteArray>
#include <QMainWindow>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

class QCloseEvent;
class QTabWidget;
class QTableWidget;
class QTimer;
class QWidget;

class PortControlPanel;
class VirtualPortManager;

// Q_OBJECT normally declares a static tr(const char *, ...) that overload resolution prefers for
// tr("key") and that would hand back the key unchanged. The window's tr is the catalogue lookup,
// so that one is kept out of this class.
#pragma push_macro("QT_TR_FUNCTIONS")
#undef QT_TR_FUNCTIONS
#define QT_TR_FUNCTIONS

// The main window. It owns every tab's widgets, state and handlers; each subsystem defines its
// share of the members below in its own folder under src/.
class EnhancedVorizuZovivede : public QMainWindow
{
    Q_OBJECT

public:
    EnhancedVorizuZovivede();
    ~EnhancedVorizuZovivede() override;

    // ---- Application shell (src/app/) -------------------------------------------------------

    // The catalogue text of key in the current language, each "{}" filled by the next argument.
    QString tr(const QString &key) const;
    QString tr(const QString &key, const QStringList &args) const;
    template <typename... Args>
    QString tr(const QString &key, const QString &first, const Args &...rest) const
    {
        return tr(key, QStringList{first, QString(rest)...});
    }

    // The bytes to send for a text box's text; an empty result means send nothing. Malformed HEX
    // is reported by a critical box.
    QByteArray prepare_data_for_send(const QString &text, bool hex_mode);
    static void adjust_table_columns(QTableWidget *table);

    void create_menu_bar();
    void show_about();
    void load_settings();
    void save_settings();
    void init_serial();

    QTabWidget *tab_widget = nullptr;
    QWidget *basic_tab = nullptr;
    QWidget *message_tab = nullptr;
    QWidget *device_management_tab = nullptr;
    QWidget *multi_serial_tab = nullptr;

    // ---- Localization (src/i18n/) -----------------------------------------------------------

    QString current_language = QStringLiteral("en");
    Catalogue translations;

    void switch_language(const QString &code);
    void update_all_ui_text();

    // ---- Serial debugging (src/serial/) -----------------------------------------------------

    QWidget *create_basic_debug_tab();
    // Close-sequence step: closes the serial tab's port if open, writing nothing to the display.
    void close_serial_port_for_exit();

    QTimer *timer = nullptr;
    QTimer *auto_send_timer = nullptr;
    QTimer *stats_timer = nullptr;
    qint64 last_receive_count = 0;

    void read_serial();
    void auto_send_data();
    void update_stats();
    void refresh_ports();

    // ---- Message debugging (src/message/) ---------------------------------------------------

    QWidget *create_message_debug_tab();
    // Close-sequence step: closes the server, client, UDP and accepted client sockets.
    void close_message_sockets_for_exit();

    void on_tcp_connect_result(const TcpConnectResult &result);

    // ---- Interface discovery (src/discovery/) -----------------------------------------------

    QWidget *create_device_management_tab();
    // Close-sequence step: tells every running discovery worker to stop and waits for each.
    void stop_discoveries_for_exit();

    void start_interface_discovery();
    void on_interface_found(const InterfaceRecord &record);
    void on_discovery_finished();
    void update_interface_table();
    void refresh_interfaces();
    void delete_interface();
    void clear_all_interfaces();

    // Row i of interface_table shows element i.
    QList<InterfaceRecord> network_interfaces;
    // Every started worker until its end has been handled (and the last one); a refresh during a
    // discovery can leave more than one running.
    DiscoveryWorkerSet discovery_workers;
    // The worker of the last started discovery, owned by discovery_workers; null before the first.
    NetworkInterfaceDiscoveryThread *discovery_thread = nullptr;

    class QLabel *discovery_method_label = nullptr;
    class QComboBox *discovery_method_combo = nullptr;
    class QPushButton *start_discovery_btn = nullptr;
    QTableWidget *interface_table = nullptr;
    class QPushButton *refresh_btn = nullptr;
    class QPushButton *delete_btn = nullptr;
    class QPushButton *clear_btn = nullptr;

    // ---- Virtual serial ports (src/virtualport/) --------------------------------------------

    QWidget *create_multi_serial_tab();
    // Close-sequence steps: the per-port statistics timers, then the panels' loop sends.
    void stop_virtual_port_activity_for_exit();

    void _on_virtual_data_received(const QString &port_name, const QByteArray &data, const QString &direction);

    std::unique_ptr<VirtualPortManager> virtual_port_manager;
    QMap<QString, PortControlPanel *> virtual_port_panels;
    QMap<QString, QTimer *> port_stats_timers;

signals:
    void tcp_connect_result_signal(const TcpConnectResult &result);
    void virtual_data_received(const QString &port_name, const QByteArray &data, const QString &direction);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void init_ui();
};

#pragma pop_macro("QT_TR_FUNCTIONS")
