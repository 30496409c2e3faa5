// Message log at scale: a million received rows (as the UDP handler logs them), then search
// keystrokes, the HEX display toggle and Clear over the whole log; memory per row and what Clear
// gives back. The window is shown on a real X server (Xvfb) when there is one.
//
//   build/bench/bench_message_log [rows]      (default 1000000)

#include "test_main.h"

#include "app/main_window.h"
#include "bench_support.h"
#include "message/message_cells.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

namespace {

double ms_since(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

// Lets the window paint what changed; the time it takes counts as part of the step.
void settle()
{
    QEventLoop loop;
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
    QCoreApplication::processEvents();
}

// One step: its own time and that of the paint that follows.
template <typename Step>
double timed(Step step)
{
    QElapsedTimer clock;
    clock.start();
    step();
    settle();
    return ms_since(clock);
}

} // namespace

int main(int argc, char *argv[])
{
    const int rows = argc > 1 ? std::max(1000, atoi(argv[1])) : 1000000;
    bench::XvfbDisplay display;
    corvane_test::prepare_environment();
    CorvaneApplication app(argc, argv);
    EnhancedVorizuZovivede window;
    window.show();
    window.tab_widget->setCurrentWidget(window.message_tab);
    window.message_local_ip_combo->setEditText(QStringLiteral("127.0.0.1"));
    window.message_local_port_edit->setText(QStringLiteral("9000"));
    settle();

    const qint64 rss_before = bench::resident_bytes();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < rows; ++i) {
        const QString sender = Ipv4Endpoint{QStringLiteral("127.0.0.1"), quint16(40000 + i % 1000)}.text();
        window.on_udp_received(sender, message::clock_text(),
                               QByteArray("message number ") + QByteArray::number(i) + " with some payload");
        if (i % 20000 == 19999)
            window.show_waiting_message_rows();
    }
    window.show_waiting_message_rows();
    settle();
    const double fill_ms = ms_since(clock);
    const qint64 rss_full = bench::resident_bytes();
    std::printf("log of %d received rows, window on %s\n", window.message_table->rowCount(), display.platform());
    std::printf("logged and shown in %.0f ms (%.2f us per row); resident memory %.0f B per row\n", fill_ms,
                1000 * fill_ms / rows, double(rss_full - rss_before) / rows);

    // Typing a search text key by key, then one that matches nothing, then emptying the box.
    const QString typed = QStringLiteral("number 4");
    for (int n = 1; n <= typed.size(); ++n) {
        const double ms = timed([&] { window.search_edit->setText(typed.left(n)); });
        std::printf("search keystroke \"%s\": %.1f ms, %d rows shown\n", qPrintable(typed.left(n)), ms,
                    window.message_table->rowCount());
    }
    double ms = timed([&] { window.search_edit->setText(QStringLiteral("no such text")); });
    std::printf("search text replaced by one that matches nothing: %.1f ms, %d rows shown\n", ms,
                window.message_table->rowCount());
    ms = timed([&] { window.search_edit->setText(QStringLiteral("n")); });
    std::printf("search text replaced by \"n\" (every row again): %.1f ms, %d rows shown\n", ms,
                window.message_table->rowCount());
    ms = timed([&] { window.search_edit->clear(); });
    std::printf("search box emptied: %.1f ms, %d rows shown\n", ms, window.message_table->rowCount());

    ms = timed([&] { window.filter_combo->setCurrentText(QStringLiteral("TCP")); });
    std::printf("filter TCP: %.1f ms, %d rows shown\n", ms, window.message_table->rowCount());
    ms = timed([&] { window.filter_combo->setCurrentIndex(0); });
    std::printf("filter All again: %.1f ms, %d rows shown\n", ms, window.message_table->rowCount());

    ms = timed([&] { window.message_hex_display->setChecked(true); });
    std::printf("HEX display on: %.1f ms (last row %s)\n", ms,
                qPrintable(window.message_cell_delegate->shown_text(window.message_table->rowCount() - 1, 4).left(30)));
    ms = timed([&] { window.message_hex_display->setChecked(false); });
    std::printf("HEX display off: %.1f ms\n", ms);

    ms = timed([&] { window.message_manual_clear_btn->click(); });
    const qint64 rss_cleared = bench::resident_bytes();
    std::printf("Clear: %.1f ms; resident memory %.1f MB full, %.1f MB after Clear (%.1f MB before the log)\n", ms,
                double(rss_full) / 1e6, double(rss_cleared) / 1e6, double(rss_before) / 1e6);
    return 0;
}
