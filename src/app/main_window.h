#pragma once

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

    // ---- Virtual serial ports (src/virtualport/) --------------------------------------------

    QWidget *create_multi_serial_tab();
    // Close-sequence steps: the per-port statistics timers, then the panels' loop sends.
    void stop_virtual_port_activity_for_exit();

    void _on_virtual_data_received(const QString &port_name, const QByteArray &data, const QString &direction);

    void create_virtual_serial_pair();
    void delete_virtual_serial();
    void modify_virtual_serial();
    void update_virtual_serial_table();
    void update_virtual_port_panels();
    bool open_single_virtual_port(const QString &port_name);
    void close_single_virtual_port(const QString &port_name);
    void send_single_port_data(const QString &port_name);
    void start_port_stats_timer(const QString &port_name);
    void stop_port_stats_timer(const QString &port_name);
    void update_single_port_stats(const QString &port_name);

    // One entry per row of the table, in creation order: the manager's own records, or the
    // five-field record that a modify put in a row's place.
    QList<std::shared_ptr<struct VirtualPortRecord>> virtual_ports;
    std::unique_ptr<VirtualPortManager> virtual_port_manager;
    QMap<QString, PortControlPanel *> virtual_port_panels;
    QMap<QString, QTimer *> port_stats_timers;
    class QPushButton *create_virtual_btn = nullptr;
    class QPushButton *delete_virtual_btn = nullptr;
    class QPushButton *modify_virtual_btn = nullptr;
    QTableWidget *virtual_serial_table = nullptr;
    class QHBoxLayout *ports_panel_layout = nullptr;
    class QGroupBox *virtual_serial_network_group = nullptr;
    class QGroupBox *virtual_serial_ports_group = nullptr;
    // Lets monitor threads reach the window only while it lives; declared after the manager so
    // that it closes first when the window goes.
    std::unique_ptr<class VirtualDataGate> virtual_data_gate;

signals:
    void tcp_connect_result_signal(const TcpConnectResult &result);
    void virtual_data_received(const QString &port_name, const QByteArray &data, const QString &direction);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void init_ui();
};

#pragma pop_macro("QT_TR_FUNCTIONS")
