// The main window: every tab's widgets, state and handlers, each tab defining its share in its own folder.
#pragma once

#include "common/catalogue.h"
#include "discovery/discovery_workers.h"
#include "message/message_types.h"
#include "message/tcp_connect_result.h"
#include "serial/added_port_record.h"
#include "serial/serial_send_job.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

class QCheckBox;
class QCloseEvent;
class QComboBox;
class QFileSystemWatcher;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QShortcut;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QTextEdit;
class QTimer;
class QWidget;

class LogTextView;
namespace app {
class QtTranslations;
}
class PortControlPanel;
class ReceiveDisplay;
class SerialPortHandle;
class SerialPortWorker;
struct SerialSettings;
struct UdpDatagramBatch;
class VirtualDataGate;
class VirtualPortManager;
struct VirtualPortRecord;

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
    // At start: a window larger than its screen's available area is fitted into it, as large as
    // fits and moved only as far as needed; one that fits keeps its geometry exactly.
    void fit_into_screen();
    // Ctrl+Q, the keyboard's way to the exit entry's close sequence.
    QShortcut *quit_shortcut = nullptr;

    QTabWidget *tab_widget = nullptr;
    QWidget *basic_tab = nullptr;
    QWidget *message_tab = nullptr;
    QWidget *device_management_tab = nullptr;
    QWidget *multi_serial_tab = nullptr;

    // ---- Whole-window language refresh (src/app/language_refresh.cpp) ------------------------

    QString current_language = QStringLiteral("en");
    Catalogue translations;

    void switch_language(const QString &code);
    // Re-texts the whole window in the current language, keeping every mode, selection and connection.
    void update_all_ui_text();
    void update_group_titles();
    void update_buttons();
    void update_table_headers();
    // How many whole-window refreshes have run (the two start-up ones among them).
    int ui_text_refresh_count = 0;
    // Qt's own texts (box buttons, file dialogs) follow current_language from the start of each refresh.
    std::unique_ptr<app::QtTranslations> qt_translations;
    // Once per run, at the end of a refresh with Chinese in force and no font that can show it:
    // one line on standard output and one information box, in both languages.
    void warn_if_no_chinese_font();
    bool chinese_font_notice_given = false;

    // ---- Serial debugging (src/serial/) -----------------------------------------------------

    QWidget *create_basic_debug_tab();
    // The tab's widgets in the current language (group titles and statistics labels aside).
    void retext_serial_tab();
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
    std::shared_ptr<SerialPortHandle> serial;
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
    // Sends the send box once; false if nothing was written (a box has then been shown).
    bool send_data();
    void on_auto_send_toggled(bool checked);
    void stop_auto_send();
    void clear_receive();
    void clear_send();
    void clear_stats();
    void save_receive_data();
    void load_send_data();
    // Starts (asking for the file) or stops appending everything the receive display gets to a file.
    void on_log_to_file_toggled(bool checked);

    QGroupBox *comm_group = nullptr;
    QListWidget *added_serial_list = nullptr;
    QPushButton *add_serial_btn = nullptr;
    QPushButton *delete_serial_btn = nullptr;
    QPushButton *refresh_serial_btn = nullptr;
    QLabel *port_label = nullptr;
    QComboBox *port_combo = nullptr;
    QLabel *baud_label = nullptr;
    QComboBox *baud_combo = nullptr;
    QLabel *parity_label = nullptr;
    QComboBox *parity_combo = nullptr;
    QLabel *stop_bits_label = nullptr;
    QComboBox *stop_bits_combo = nullptr;
    QLabel *packet_time_label = nullptr;
    QLineEdit *packet_time_edit = nullptr;
    QPushButton *open_serial_btn = nullptr;

    QGroupBox *send_group = nullptr;
    QLabel *open_file_source_label = nullptr;
    QPushButton *load_send_btn = nullptr;
    QCheckBox *hex_send = nullptr;
    QCheckBox *clear_send_after = nullptr;
    QCheckBox *auto_send_check = nullptr;
    QLabel *send_interval_label = nullptr;
    QSpinBox *auto_send_interval = nullptr;
    QLabel *loop_count_label = nullptr;
    QSpinBox *auto_send_loop_count = nullptr;
    QLabel *append_chars_label = nullptr;
    QLineEdit *append_chars_edit = nullptr;
    QCheckBox *auto_reply_check = nullptr;
    QLabel *custom_reply_label = nullptr;
    QLineEdit *custom_reply_edit = nullptr;
    QTextEdit *send_text = nullptr;
    QPushButton *send_btn = nullptr;
    QPushButton *clear_send_btn = nullptr;
    QPushButton *stop_auto_send_btn = nullptr;

    QGroupBox *receive_group = nullptr;
    QPushButton *save_receive_btn = nullptr;
    QCheckBox *auto_line_wrap = nullptr;
    QCheckBox *show_time = nullptr;
    QCheckBox *hex_display = nullptr;
    QPushButton *clear_receive_btn = nullptr;
    QCheckBox *log_to_file_check = nullptr;
    // The file being logged to (its name; the whole path in the tooltip).
    QLabel *log_file_label = nullptr;
    LogTextView *receive_text = nullptr;

    QGroupBox *stats_group = nullptr;
    QLabel *send_count_label = nullptr;
    QLabel *receive_count_label = nullptr;
    QLabel *rate_label = nullptr;
    QPushButton *clear_stats_btn = nullptr;

    // Appends to receive_text in order, batching the document work (serial/receive_display.h).
    ReceiveDisplay *receive_display = nullptr;
    // Set while an auto-send tick runs, so that a tick that fires while its failure box is open
    // sends nothing (see auto_send_data).
    bool auto_send_tick_running = false;
    // Counts auto-send runs, so that the first tick of a run that already ended sends nothing.
    quint64 auto_send_run_id = 0;

    // Line settings beyond the three boxes, modem lines, the status bar (serial_line_control.cpp).
    QLabel *data_bits_label = nullptr;
    QComboBox *data_bits_combo = nullptr;
    QLabel *flow_control_label = nullptr;
    QComboBox *flow_control_combo = nullptr;
    QCheckBox *dtr_check = nullptr;
    QCheckBox *rts_check = nullptr;
    QPushButton *send_break_btn = nullptr;
    QLabel *cts_label = nullptr;
    QLabel *dsr_label = nullptr;
    QLabel *dcd_label = nullptr;
    QLabel *ri_label = nullptr;
    QLabel *serial_status_label = nullptr;
    QLabel *serial_send_progress_label = nullptr;
    QProgressBar *serial_send_progress_bar = nullptr;
    QPushButton *serial_send_stop_btn = nullptr;
    // Watches the device folder so that the port list follows devices coming and going.
    QFileSystemWatcher *serial_device_watcher = nullptr;
    QTimer *serial_device_rescan_timer = nullptr;

    // The line settings that the boxes show; false (and *bad_baud the text) for an unusable baud.
    bool serial_settings_from_boxes(SerialSettings *settings, QString *bad_baud) const;
    // Sets the boxes to settings, e.g. to those in force after the port refused new ones.
    void show_serial_settings(const SerialSettings &settings);
    // A box changed by the user while the port is open: the new settings apply at once.
    void apply_serial_settings_live();
    // Rebuilds the port list after a device came or went, keeping the chosen port while it exists.
    void follow_serial_devices();
    void update_serial_status();
    void update_modem_line_widgets();
    void on_serial_control_finished();

    // The I/O worker of the open port (serial/serial_port_worker.h); null while closed.
    SerialPortWorker *serial_worker = nullptr;
    // Most the next poll takes of what the reader gathered (serial::next_poll_bound; set at open).
    qint64 serial_poll_bound = 0;
    quint64 serial_settings_apply_id = 0;
    // The reader stopped on a failure: the device of the open port has gone.
    bool serial_device_gone = false;
    // A box about failed modem line changes is open: failures that come meanwhile add no second one.
    bool serial_control_box_open = false;

    // Sends in the background (serial_send.cpp), in the order the worker writes them; an auto-send
    // tick waits until none is on its way, an automatic reply waits behind them.
    QList<SerialSendJob> serial_sends;
    quint64 serial_reply_id = 0;
    bool serial_reply_pending = false;
    QByteArray serial_reply_pending_bytes;
    bool auto_send_tick_pending = false;
    QTimer *serial_send_progress_timer = nullptr;
    bool serial_send_running() const { return !serial_sends.isEmpty(); }

    // Hands payload to the worker; the echo, counters and clearing follow when it has been written.
    void start_serial_send(const QByteArray &payload, const QString &text, bool hex_mode);
    void write_auto_reply(const QByteArray &reply);
    void on_serial_writes_finished();
    // Echo, count and clearing of finished sends, the line of a stopped one, or the box of a
    // failed one; without announce (the window closing) only the state is brought up to date.
    void finish_serial_writes(bool announce);
    void show_serial_send_progress();
    // The status bar's stop button: ends the sends on their way (and an auto-send run).
    void stop_serial_send();
    // Shuts the worker down, handling what it finished meanwhile (see finish_serial_writes).
    void end_serial_worker(bool announce);
    void update_send_button();

    // ---- Message debugging (src/message/) ---------------------------------------------------

    QWidget *create_message_debug_tab();
    // The tab's named widgets in the current language; its two lists refilled with their choice kept;
    // the connect button and status label following the shown mode and the live connection.
    void retext_message_tab();
    void refill_message_lists();
    void update_connection_status();
    // The message table's column headers in the current language.
    void retext_message_table_header();
    // Close-sequence step: closes the server, client, UDP and accepted client sockets.
    void close_message_sockets_for_exit();

    void on_tcp_connect_result(const TcpConnectResult &result);

    // Layout and connection modes (message_tab.cpp).
    QStringList get_local_ips();
    void on_message_conn_type_changed(const QString &text);
    void toggle_message_connection();
    void toggle_tcp_server_message();
    void toggle_tcp_client_message();
    void toggle_udp_message();
    // The connect button's text for the mode that a type box text stands for.
    QString message_conn_button_text(const QString &mode) const;

    QGroupBox *network_conn_group = nullptr;
    QLabel *conn_type_label = nullptr;
    QComboBox *message_conn_type_combo = nullptr;
    QLabel *local_ip_label = nullptr;
    QComboBox *message_local_ip_combo = nullptr;
    QLabel *local_port_label = nullptr;
    QLineEdit *message_local_port_edit = nullptr;
    QLabel *target_ip_label = nullptr;
    QLineEdit *message_target_ip_edit = nullptr;
    QLabel *target_port_label = nullptr;
    QLineEdit *message_target_port_edit = nullptr;
    QLabel *conn_status_label = nullptr;
    QLabel *message_conn_status_label = nullptr;
    QLabel *message_udp_drop_label = nullptr;
    QPushButton *message_conn_btn = nullptr;
    QListWidget *message_client_list = nullptr;
    QGroupBox *message_send_group = nullptr;
    QLabel *send_interval_label_msg = nullptr;
    QSpinBox *message_send_interval = nullptr;
    QCheckBox *message_hex_send = nullptr;
    QCheckBox *message_auto_send = nullptr;
    QLabel *loop_count_label_msg = nullptr;
    QSpinBox *message_loop_count = nullptr;
    QTextEdit *message_send_text = nullptr;
    QPushButton *message_send_btn = nullptr;
    QPushButton *message_clear_send_btn = nullptr;
    QGroupBox *message_receive_group = nullptr;
    QCheckBox *message_hex_display = nullptr;
    QCheckBox *message_auto_clear = nullptr;
    QPushButton *message_manual_clear_btn = nullptr;
    QTableWidget *message_table = nullptr;
    QLabel *filter_label = nullptr;
    QComboBox *filter_combo = nullptr;
    QLabel *search_label = nullptr;
    QLineEdit *search_edit = nullptr;
    // Ctrl+F: the message tab to the front and the cursor into search_edit.
    QShortcut *search_shortcut = nullptr;
    QPushButton *search_btn = nullptr;

    // Sockets and their workers. A socket is shared with the threads that use it and its
    // descriptor closes when the last holder lets go; "closing" one here retires its worker and
    // shuts the connection down, which wakes any blocked call at once.
    std::shared_ptr<TcpSocket> message_tcp_server;
    std::shared_ptr<TcpClientList> message_tcp_clients;
    std::shared_ptr<TcpSocket> message_tcp_socket;
    std::shared_ptr<UdpSocket> message_udp_socket;
    std::shared_ptr<MessageWorkerControl> message_tcp_server_thread;
    std::shared_ptr<MessageWorkerControl> message_tcp_client_thread;
    std::shared_ptr<MessageWorkerControl> message_udp_thread;
    Ipv4Endpoint _target_info;
    Ipv4Endpoint _local_info;

    QTimer *message_auto_send_timer = nullptr;
    int message_auto_send_count = 0;
    int message_auto_send_max_count = 0;
    // Which auto-send run the pending 10 ms first tick belongs to, and whether a tick is under way
    // (a tick's box runs a nested event loop in which later ticks are skipped).
    int message_auto_send_run = 0;
    bool message_auto_send_in_tick = false;

    // Every logged record since the log was last emptied (message_records.h).
    MessageRecordList message_received_data;
    // What each table row shows (MessageTableSource::entry), in table order; the rows waiting for
    // the next frame are at the end.
    std::vector<quint32> message_view_rows;
    MessageCellDelegate *message_cell_delegate = nullptr;

    // The message log (message_log.cpp).
    void add_message_to_table(const QString &time, const QString &type, const QString &source,
                              const QString &destination, const QString &content);
    void filter_messages();
    void search_in_message_table();
    // Scrolls the table to its bottom once the current burst of rows has been added.
    void scroll_message_table_to_bottom();
    bool message_scroll_pending = false;
    // A received row: kept with its bytes, shown with the next frame's rows.
    void log_received_message(const QString &time, const QString &type, const QString &source,
                              const QString &destination, const QByteArray &bytes);
    void log_received_message(const QString &time, const QString &type, const QString &source,
                              const QString &destination, const char *data, int length);
    // Empties the log first under Auto Clear.
    void prepare_message_row();
    // Rows that arrive within one frame go into the table together: one insertion, one scroll.
    void queue_message_rows();
    void show_waiting_message_rows();
    void show_message_rows_after_events(bool paced);
    int message_row_frame_ms = 0; // of the current stream, after its last batch of rows
    // Gives rows [from, to) their cells (rows past kMessageItemRows have none).
    void add_message_cells(int from, int to);
    // Undoes every in-place edit of a cell (a rebuild shows each record again).
    void reset_edited_message_cells();
    QTimer *message_row_timer = nullptr;
    QElapsedTimer message_row_clock;
    // Cells edited in place since the last rebuild, as (row, column).
    std::vector<std::pair<int, int>> message_edited_cells;
    bool message_cells_filling = false;
    // The last filter run, so that a search text that extends the last one looks only at the
    // records that passed it and at the ones added since.
    struct MessageFilterRun {
        bool valid = false;
        QString rule;
        QString all_text;
        QString search;
        int records = 0;
        std::vector<quint32> passing;
    } message_last_filter;

    // TCP server (tcp_server.cpp). The worker bodies run on their own threads and reach the
    // window only through the session's event gate.
    void start_tcp_server_message();
    void stop_tcp_server_message();
    static void tcp_server_message_worker(const std::shared_ptr<TcpServerSession> &session);
    // One receive from a client whose socket is readable, on the server's receiving thread;
    // false when the client ends.
    static bool tcp_server_client_handler(const TcpServerSession &session, TcpServerClient &client, char *buffer);
    static void tcp_server_client_ended(const TcpServerSession &session, const std::shared_ptr<TcpServerClient> &client);
    void update_tcp_client_list();
    // The server's own events: a client's item added and taken away, an accept failure reported
    // (once per shortage of descriptors), the listener's failure stopping the server.
    void on_tcp_server_client_listed(quint64 id, const Ipv4Endpoint &address);
    void on_tcp_server_client_ended(quint64 id);
    void on_tcp_server_accept_error(const QString &reason);
    void on_tcp_server_listener_failed(const std::shared_ptr<MessageWorkerControl> &failed, const QString &reason);
    // The client list's item of each listed client, by the client's id.
    QHash<quint64, QListWidgetItem *> message_client_items;

    // TCP client (tcp_client.cpp).
    void connect_tcp_client_message();
    void disconnect_tcp_client_message();
    static void tcp_client_message_worker(const std::shared_ptr<TcpClientSession> &session);

    // UDP (udp.cpp).
    void bind_udp_message();
    void close_udp_message();
    static void udp_message_worker(const std::shared_ptr<UdpSession> &session);
    // The system's count of datagrams it dropped for the bound endpoint, shown in
    // message_udp_drop_label once there are any (hidden again by the next bind).
    void on_udp_dropped(const std::shared_ptr<MessageWorkerControl> &socket_worker, quint32 count);
    void show_udp_drop_count();
    quint32 message_udp_dropped = 0;

    // Sending and auto-send (message_send.cpp).
    void send_message_data();
    void on_message_auto_send_toggled(bool checked);
    void start_message_auto_send();
    void stop_message_auto_send();
    void message_auto_send_data();
    void on_message_hex_send_toggled(bool checked);
    void on_message_hex_display_toggled(bool checked);
    void on_message_auto_clear_toggled(bool checked);
    void clear_message_receive();
    void clear_message_send();

    // GUI-side handlers of the socket workers' events (message_log.cpp); the workers post them
    // through message_event_gate.
    void on_tcp_server_client_accepted(const Ipv4Endpoint &address);
    void on_tcp_server_received(const QString &source, const QString &time, const QByteArray &data);
    void on_tcp_client_received(const QString &source, const QString &destination, const QByteArray &data);
    void on_tcp_client_ended(const std::shared_ptr<MessageWorkerControl> &ended);
    void on_udp_received(const QString &source, const QString &time, const QByteArray &data);
    // The datagrams that the receive thread took in one go, all received at time.
    void on_udp_batch_received(const UdpDatagramBatch &batch, const QString &time);
    // The local "{ip}:{port}" of a received row, from the two local fields as they read now.
    QString message_local_text() const;
    mutable QString message_local_text_ip, message_local_text_port, message_local_text_joined;

    // Queued events of the socket workers arrive through this relay (a child of the window).
    QObject *message_event_relay = nullptr;
    std::shared_ptr<MessageEventGate> message_event_gate;
    // Delivers the workers' events that are already queued, in order, and shows their rows.
    void flush_message_events();
    // Last of the group, so it runs first when the window is destroyed.
    MessageTeardown message_teardown;

    // ---- Interface discovery (src/discovery/) -----------------------------------------------

    QWidget *create_device_management_tab();
    // The tab's named widgets in the current language; its table headers; the method list
    // refilled with its choice kept. The builder calls all three.
    void retext_device_tab();
    void retext_interface_table_headers();
    void refill_discovery_method_list();

    void start_interface_discovery();
    // Creates, connects and starts a worker of this type; throws when its thread cannot start.
    void start_discovery_worker(const QString &type);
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

    QLabel *discovery_method_label = nullptr;
    QComboBox *discovery_method_combo = nullptr;
    QPushButton *start_discovery_btn = nullptr;
    QTableWidget *interface_table = nullptr;
    QPushButton *refresh_btn = nullptr;
    QPushButton *delete_btn = nullptr;
    QPushButton *clear_btn = nullptr;

    // ---- Virtual serial ports (src/virtualport/) --------------------------------------------

    QWidget *create_multi_serial_tab();
    // The tab's own texts (group titles, buttons, table headers); its builder calls it.
    void retext_multi_serial_tab();
    // The five header texts of virtual_serial_table.
    void retext_virtual_serial_headers();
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
    QList<std::shared_ptr<VirtualPortRecord>> virtual_ports;
    std::unique_ptr<VirtualPortManager> virtual_port_manager;
    QMap<QString, PortControlPanel *> virtual_port_panels;
    QMap<QString, QTimer *> port_stats_timers;
    // Ports whose counters a received chunk has changed and that are shown again within a frame.
    QSet<QString> port_stats_due;
    static constexpr int kPortStatsFrameMs = 30;
    QPushButton *create_virtual_btn = nullptr;
    QPushButton *delete_virtual_btn = nullptr;
    QPushButton *modify_virtual_btn = nullptr;
    QTableWidget *virtual_serial_table = nullptr;
    QHBoxLayout *ports_panel_layout = nullptr;
    QGroupBox *virtual_serial_network_group = nullptr;
    QGroupBox *virtual_serial_ports_group = nullptr;
    // Lets monitor threads reach the window only while it lives; declared after the manager so
    // that it closes first when the window goes.
    std::unique_ptr<VirtualDataGate> virtual_data_gate;

signals:
    void tcp_connect_result_signal(const TcpConnectResult &result);
    void virtual_data_received(const QString &port_name, const QByteArray &data, const QString &direction);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void init_ui();
};

#pragma pop_macro("QT_TR_FUNCTIONS")
