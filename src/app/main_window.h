#pragma once

#include "discovery/discovery_workers.h"
#include "i18n/catalogue.h"
#include "message/tcp_connect_result.h"
#include "serial/added_port_record.h"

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

    // The port handle; null until the first successful open, then kept (closed after a close)
    // until the next successful open replaces it.
    std::shared_ptr<class SerialPortHandle> serial;
    qint64 send_count = 0;
    qint64 receive_count = 0;
    int auto_send_count = 0;
    int auto_send_max_count = 0;
    // Row i of added_serial_list shows record i; no two records share a port.
    QList<AddedPortRecord> added_serial_ports;

    // True while the handle exists and is open (the open button's text follows it).
    bool is_serial_open() const;

    void add_serial_port();
    void delete_serial_port();
    void update_added_serial_list();
    void on_serial_selection_changed();
    void toggle_serial();
    void open_serial();
    void close_serial();
    void append_receive_data_with_format(const QByteArray &data, bool hex_mode);
    void append_receive_data(const QString &text);
    void send_data();
    void on_auto_send_toggled(bool checked);
    void stop_auto_send();
    void clear_receive();
    void clear_send();
    void clear_stats();
    void save_receive_data();
    void load_send_data();

    class QGroupBox *comm_group = nullptr;
    class QListWidget *added_serial_list = nullptr;
    class QPushButton *add_serial_btn = nullptr;
    class QPushButton *delete_serial_btn = nullptr;
    class QPushButton *refresh_serial_btn = nullptr;
    class QLabel *port_label = nullptr;
    class QComboBox *port_combo = nullptr;
    class QLabel *baud_label = nullptr;
    class QComboBox *baud_combo = nullptr;
    class QLabel *parity_label = nullptr;
    class QComboBox *parity_combo = nullptr;
    class QLabel *stop_bits_label = nullptr;
    class QComboBox *stop_bits_combo = nullptr;
    class QLabel *packet_time_label = nullptr;
    class QLineEdit *packet_time_edit = nullptr;
    class QPushButton *open_serial_btn = nullptr;

    class QGroupBox *send_group = nullptr;
    class QLabel *open_file_source_label = nullptr;
    class QPushButton *load_send_btn = nullptr;
    class QCheckBox *hex_send = nullptr;
    class QCheckBox *clear_send_after = nullptr;
    class QCheckBox *auto_send_check = nullptr;
    class QLabel *send_interval_label = nullptr;
    class QSpinBox *auto_send_interval = nullptr;
    class QLabel *loop_count_label = nullptr;
    class QSpinBox *auto_send_loop_count = nullptr;
    class QLabel *append_chars_label = nullptr;
    class QLineEdit *append_chars_edit = nullptr;
    class QCheckBox *auto_reply_check = nullptr;
    class QLabel *custom_reply_label = nullptr;
    class QLineEdit *custom_reply_edit = nullptr;
    class QTextEdit *send_text = nullptr;
    class QPushButton *send_btn = nullptr;
    class QPushButton *clear_send_btn = nullptr;
    class QPushButton *stop_auto_send_btn = nullptr;

    class QGroupBox *receive_group = nullptr;
    class QPushButton *save_receive_btn = nullptr;
    class QCheckBox *auto_line_wrap = nullptr;
    class QCheckBox *show_time = nullptr;
    class QCheckBox *hex_display = nullptr;
    class QPushButton *clear_receive_btn = nullptr;
    class QTextEdit *receive_text = nullptr;

    class QGroupBox *stats_group = nullptr;
    class QLabel *send_count_label = nullptr;
    class QLabel *receive_count_label = nullptr;
    class QLabel *rate_label = nullptr;
    class QPushButton *clear_stats_btn = nullptr;

    // Appends to receive_text in order, batching the document work (serial/receive_display.h).
    class ReceiveDisplay *receive_display = nullptr;
    // Set while an auto-send tick runs, so that a tick that fires while its failure box is open
    // sends nothing (see auto_send_data).
    bool auto_send_tick_running = false;
    // Counts auto-send runs, so that the first tick of a run that already ended sends nothing.
    quint64 auto_send_run_id = 0;

    // Sends the send box once; false if nothing was written (a box has then been shown).
    bool send_once();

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
