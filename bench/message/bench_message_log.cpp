// Message log at scale: the cost of adding a row as the log grows, and the cost of one re-filter
// and of one search keystroke over the whole log.
//
//   build/bench/bench_message_log [rows]      (default 100000)

#include "test_main.h"

#include "app/main_window.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableWidget>

#include <cstdio>

namespace {

const char *const kTypes[] = {"TCP Receive", "TCP Send", "UDP Receive", "UDP Send", "System"};

void add_row(EnhancedVorizuZovivede &window, int i)
{
    window.add_message_to_table(QStringLiteral("12:00:%1").arg(i % 60, 2, 10, QLatin1Char('0')),
                                QString::fromLatin1(kTypes[i % 5]), QStringLiteral("127.0.0.1:%1").arg(40000 + i % 1000),
                                QStringLiteral("127.0.0.1:9000"),
                                QStringLiteral("message number %1 with some payload text").arg(i));
}

double ms_since(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    corvane_test::prepare_environment();
    CorvaneApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(2000, atoi(argv[1])) : 100000;

    EnhancedVorizuZovivede window;
    window.show();
    window.tab_widget->setCurrentWidget(window.message_tab);
    QCoreApplication::processEvents();

    // Rows come in bursts (many per event-loop pass) or one at a time (one per pass); both are
    // measured at the start and at the end of the log.
    QElapsedTimer clock;
    const auto burst = [&](int from) {
        clock.restart();
        for (int i = from; i < from + 1000; ++i)
            add_row(window, i);
        QCoreApplication::processEvents();
        return ms_since(clock);
    };
    const auto singles = [&](int from) {
        clock.restart();
        for (int i = from; i < from + 1000; ++i) {
            add_row(window, i);
            QCoreApplication::processEvents();
        }
        return ms_since(clock);
    };
    const double first_burst = burst(0);
    const double first_single = singles(1000);
    for (int i = 2000; i < rows - 2000; ++i) {
        add_row(window, i);
        if (i % 5000 == 0)
            QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    const double last_burst = burst(rows - 2000);
    const double last_single = singles(rows - 1000);

    std::printf("rows added: %d\n", window.message_table->rowCount());
    std::printf("add in bursts, first 1000 rows: %.1f us/row; last 1000 rows: %.1f us/row; ratio %.2f (goal <= 2)\n",
                first_burst, last_burst, last_burst / first_burst);
    std::printf("add one row per event-loop pass, first 1000: %.1f us/row; last 1000: %.1f us/row; ratio %.2f\n",
                first_single, last_single, last_single / first_single);

    clock.restart();
    window.filter_messages();
    const double filter_all = ms_since(clock);
    QCoreApplication::processEvents();
    std::printf("filter_messages, rule All, %d records, all shown: %.1f ms\n", rows, filter_all);

    clock.restart();
    window.filter_combo->setCurrentText(QStringLiteral("TCP"));
    const double filter_tcp = ms_since(clock);
    QCoreApplication::processEvents();
    std::printf("filter_messages, rule TCP (%d shown): %.1f ms\n", window.message_table->rowCount(), filter_tcp);
    window.filter_combo->setCurrentIndex(0);
    QCoreApplication::processEvents();

    // One keystroke: the search box's text changes and the whole log is re-filtered.
    clock.restart();
    window.search_edit->setText(QStringLiteral("number 4"));
    const double keystroke = ms_since(clock);
    QCoreApplication::processEvents();
    std::printf("search keystroke \"number 4\" (%d shown): %.1f ms\n", window.message_table->rowCount(), keystroke);
    clock.restart();
    window.search_edit->setText(QStringLiteral("number 42"));
    const double keystroke2 = ms_since(clock);
    QCoreApplication::processEvents();
    std::printf("search keystroke \"number 42\" (%d shown): %.1f ms\n", window.message_table->rowCount(), keystroke2);
    clock.restart();
    window.search_edit->setText(QStringLiteral("no such text"));
    const double keystroke3 = ms_since(clock);
    std::printf("search keystroke, no match: %.1f ms\n", keystroke3);
    clock.restart();
    window.search_edit->clear();
    const double cleared = ms_since(clock);
    std::printf("search box emptied (all %d shown again): %.1f ms\n", window.message_table->rowCount(), cleared);
    return 0;
}
