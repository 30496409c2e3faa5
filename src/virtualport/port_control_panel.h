// The control panel of one virtual port in the virtual serial tab.
#pragma once

#include "common/log_text_view.h"
#include "virtualport/eliding_label.h"
#include "virtualport/virtual_port_types.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <optional>

class EnhancedVorizuZovivede;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLayout;
class QPushButton;
class QSpinBox;
class QTextEdit;
class QTimer;

// The control panel of one virtual port in the virtual serial tab: state, open and close, sending
// once or in a loop, the receive view and the counters. It does no port work itself; its buttons
// call the main window. Texts come from the main window's catalogue lookup.
class PortControlPanel : public QWidget
{
    Q_OBJECT

public:
    PortControlPanel(const QString &port_name, VirtualPortRecordPtr port_info, EnhancedVorizuZovivede *parent);

    void on_open_clicked();
    void on_close_clicked();
    void on_send_clicked();
    void on_auto_send_toggled(bool checked);
    void auto_send_data();
    void stop_auto_send();
    void clear_receive();
    void clear_stats();

    // Every text of the panel in the current language; the status keeps what it shows. The
    // constructor calls it, and so does the whole-window refresh.
    void retext();
    void update_status(bool connected);
    void update_stats(qint64 send_count, qint64 recv_count);
    // The bytes to send; no value when the HEX text is invalid.
    std::optional<QByteArray> get_send_data() const;
    // data is a QString (shown as it is) or a QByteArray (HEX or UTF-8 by direction).
    void append_receive_data(const QVariant &data, const QString &direction = QStringLiteral("receive"));

    bool auto_send_running() const;
    // Called when the tab drops this panel: its loop ends without a line and nothing of it runs again.
    void retire();
    // Scrolls and repaints the view now, as its next frame would.
    void flush_pending_lines();

    QString port_name;
    VirtualPortRecordPtr port_info;
    EnhancedVorizuZovivede *parent;
    QTimer *auto_send_timer = nullptr;
    int auto_send_count = 0;
    int auto_send_max_count = 0;
    bool _stopping = false;

    // A QLabel that shows a long name cut short (its text and tooltip stay whole).
    ElidingLabel *title_label = nullptr;
    QLabel *status_label = nullptr;
    QLabel *connection_status_label = nullptr;
    QPushButton *open_btn = nullptr;
    QPushButton *close_btn = nullptr;
    QGroupBox *send_group = nullptr;
    QCheckBox *hex_send = nullptr;
    QCheckBox *auto_send_check = nullptr;
    QLabel *send_interval_label = nullptr;
    QSpinBox *auto_send_interval = nullptr;
    QLabel *loop_count_label = nullptr;
    QSpinBox *auto_send_loop_count = nullptr;
    QPushButton *stop_auto_send_btn = nullptr;
    QTextEdit *send_text = nullptr;
    QPushButton *send_btn = nullptr;
    QGroupBox *receive_group = nullptr;
    QCheckBox *hex_display = nullptr;
    QPushButton *clear_receive_btn = nullptr;
    // A text view that lays out only what it shows, so a stream of any shape costs what arrives.
    LogTextView *receive_text = nullptr;
    QLabel *sent_label = nullptr;
    QLabel *recv_label = nullptr;
    QPushButton *clear_stats_btn = nullptr;

signals:
    void data_received(const QString &display_text);

private:
    void _on_data_received(const QString &display_text);
    // The rows and groups of the panel, top to bottom, without their texts (retext writes them).
    QLayout *build_title_row();
    QLayout *build_status_row();
    QLayout *build_button_row();
    QWidget *build_send_group();
    QWidget *build_receive_group();
    QLayout *build_stats_row();
    // status_label's text: `monitoring` or `not_connected`.
    void show_status(bool connected);

    qint64 shown_send_count_ = 0;
    qint64 shown_recv_count_ = 0;

    bool retired_ = false;
};
