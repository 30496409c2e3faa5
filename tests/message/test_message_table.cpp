// The log table's drawing: cells drawn by the log's own delegate look exactly as the style draws
// them, on screen too (where repeated cells are copied from kept images), the row header is as
// wide as Qt's own, and rows added at the bottom repaint only themselves.

#include "test_main.h"
#include "window_fixture.h"

#include "app/main_window.h"
#include "message/message_cells.h"
#include "message/message_table.h"

#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QPaintEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>

#include <array>

namespace {

// Collects what a widget is asked to paint.
struct PaintLog : QObject {
    QRegion painted;
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent *>(event)->region();
            ++paints;
        }
        return false;
    }
};

// The log's table, drawn by its delegate from records of its own, beside a plain QTableWidget in
// one window: both with the log's five columns and without the keyboard focus (which the style
// shows in the selection's colour).
struct SideBySide {
    QWidget holder;
    MessageRecordList records;
    std::vector<quint32> rows;
    MessageTable ours{&holder};
    MessageCellDelegate delegate{&ours, {&records, &rows}};
    QTableWidget plain{&holder};

    explicit SideBySide(int height)
    {
        ours.setItemDelegate(&delegate);
        for (QTableWidget *table : tables()) {
            table->setColumnCount(5);
            table->setHorizontalHeaderLabels({QStringLiteral("time"), QStringLiteral("type"), QStringLiteral("source"),
                                              QStringLiteral("destination"), QStringLiteral("content")});
            table->horizontalHeader()->setStretchLastSection(true);
            table->setFocusPolicy(Qt::NoFocus);
            table->setGeometry(table == &plain ? 0 : 820, 0, 800, height);
        }
        holder.resize(1640, height);
    }
    std::array<QTableWidget *, 2> tables() { return {&ours, &plain}; }
    // Puts both tables on screen; false if the window never got there.
    bool show()
    {
        holder.show();
        return QTest::qWaitForWindowExposed(&holder);
    }
};

} // namespace

class TestMessageTable : public QObject, corvane_test::WindowFixture
{
    Q_OBJECT

public:
    TestMessageTable() : WindowFixture(Baselines::unchecked) {}

private:
    void add(const QString &content)
    {
        window->add_message_to_table(QStringLiteral("12:34:56"), QStringLiteral("UDP Receive"),
                                     QStringLiteral("127.0.0.1:6001"), QStringLiteral("127.0.0.1:6000"), content);
    }

    // Shows the window on the message tab and lets every pending paint and layout run.
    void show_table()
    {
        window->show();
        window->tab_widget->setCurrentWidget(window->message_tab);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        settle();
    }
    static void settle()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(20);
        }
    }

private slots:
    void init() { open_window(); }
    void cleanup() { close_window(); }

    void rows_added_at_the_bottom_repaint_only_themselves()
    {
        show_table();
        QTableWidget *table = window->message_table;
        // Eight rows or more on screen, so that three new ones leave most of them where they were
        // (the window as it opens is fitted into its screen, which is small on some platforms).
        window->resize(1200, 1000);
        QTRY_VERIFY(table->viewport()->height() >= 8 * table->verticalHeader()->defaultSectionSize());
        for (int i = 0; i < 100; ++i)
            add(QStringLiteral("row %1").arg(i));
        settle();
        QScrollBar *bar = table->verticalScrollBar();
        QTRY_COMPARE(bar->value(), bar->maximum());

        PaintLog log;
        table->viewport()->installEventFilter(&log);
        for (int i = 0; i < 3; ++i)
            add(QStringLiteral("new row %1").arg(i));
        settle();
        table->viewport()->removeEventFilter(&log);
        QTRY_COMPARE(bar->value(), bar->maximum());
        // Three rows came into view at the bottom; what was on screen moved up without being drawn
        // again (a hovered cell may be drawn anew as well).
        QVERIFY(log.paints > 0);
        const int row_height = table->rowHeight(table->rowCount() - 1);
        const QRect port = table->viewport()->rect();
        QVERIFY2(log.painted.intersects(QRect(0, port.bottom() - row_height / 2, port.width(), 1)),
                 "the new bottom row was not drawn");
        const QRegion beyond = log.painted - QRect(0, port.height() - 3 * row_height - 1, port.width(), port.height());
        int area = 0;
        for (const QRect &r : beyond)
            area += r.width() * r.height();
        QVERIFY2(area <= 2 * table->columnWidth(0) * row_height,
                 qPrintable(QStringLiteral("drawn above the new rows: %1 px").arg(area)));
    }

    // The whole table as drawn by the log's delegate and by Qt's own, for rows of every sort the
    // plain drawing takes and of those it leaves to the style: texts that fit, that are elided,
    // that wrap, that hold a line break or characters outside Latin-1, empty ones, and a selected
    // row with the current cell.
    void cells_look_as_the_style_draws_them_data()
    {
        QTest::addColumn<bool>("wrap");
        QTest::newRow("word wrap (the table's default)") << true;
        QTest::newRow("no wrap") << false;
    }
    void cells_look_as_the_style_draws_them()
    {
        QFETCH(bool, wrap);
        const QStringList contents = {
            QStringLiteral("ping"),
            QStringLiteral("t=123456789 n=42 ......................"),
            QStringLiteral("a text far too long for its column, so that the style has to elide it at the end "
                           "or wrap it onto more lines than the row can show, whichever it does"),
            QStringLiteral("nospacesatallinthislongtextnospacesatallinthislongtextnospacesatallinthislongtext"),
            QString(),
            QStringLiteral("  leading and trailing blanks  "),
            QStringLiteral("first line\nsecond line"),
            QStringLiteral("caf\u00e9 \u00bd \u00a9 \u00ff"),
            QStringLiteral("\u4f60\u597d \u043f\u0440\u0438\u0432\u0435\u0442"),
            QStringLiteral("AV To fi ff WA"),
        };
        // Two tables of the same cells side by side in one window: the log's, and a plain one.
        SideBySide pair(400);
        for (QTableWidget *table : pair.tables()) {
            table->setWordWrap(wrap);
            table->setRowCount(int(contents.size()));
            for (int row = 0; row < table->rowCount(); ++row) {
                const QStringList cells = {QStringLiteral("12:34:56"), QStringLiteral("UDP Receive"),
                                           QStringLiteral("127.0.0.1:65535"), QStringLiteral("10.1.2.3:6000"),
                                           contents[row]};
                for (int column = 0; column < 5; ++column)
                    table->setItem(row, column, new QTableWidgetItem(cells[column]));
            }
            table->setColumnWidth(1, 60);
            table->selectRow(2);
            table->setCurrentCell(3, 4);
        }
        QVERIFY(pair.show());
        settle();
        const QImage drawn = pair.ours.grab().toImage();
        const QImage expected = pair.plain.grab().toImage();
        QCOMPARE(drawn.size(), expected.size());
        QVERIFY2(drawn == expected, "the log's cells differ from the style's");
    }

    // The log's table as it is on screen after rows came in a few at a time, each batch drawn and
    // scrolled into view (cells that repeat one drawn before are copied from its kept image),
    // against a plain table that holds the same rows; then with a row selected, with it unselected
    // again, in a larger font and in another text colour.
    void table_on_screen_looks_as_a_plain_one()
    {
        SideBySide pair(420);
        MessageRecordList &records = pair.records;
        std::vector<quint32> &rows = pair.rows;
        MessageTable &ours = pair.ours;
        MessageCellDelegate &delegate = pair.delegate;
        QTableWidget &plain = pair.plain;
        QVERIFY(pair.show());
        settle();

        const auto add_rows = [&](int count) {
            for (int i = 0; i < count; ++i) {
                const int n = int(rows.size());
                const QStringList cells = {QStringLiteral("12:34:%1").arg(50 + n / 8), QStringLiteral("UDP Receive"),
                                           QStringLiteral("127.0.0.1:%1").arg(n % 3 ? 6001 : 6002),
                                           QStringLiteral("127.0.0.1:6000"), QStringLiteral("t=%1 n=%2 ....").arg(n * 7919).arg(n)};
                records.append(cells[0], cells[1], cells[2], cells[3], cells[4]);
                rows.push_back(MessageTableSource::entry(n, false));
                plain.setRowCount(n + 1);
                for (int column = 0; column < 5; ++column)
                    plain.setItem(n, column, new QTableWidgetItem(cells[column]));
            }
            // As the log adds its rows: quietly, then scrolled to the bottom.
            const int from = ours.rowCount();
            ours.append_rows(int(rows.size()) - from);
            {
                const QSignalBlocker quiet(ours.model());
                for (int row = from; row < int(rows.size()); ++row) {
                    for (int column = 0; column < 5; ++column)
                        ours.setItem(row, column, new MessageCell);
                }
            }
            ours.scrollToBottom();
            plain.scrollToBottom();
            settle();
        };
        // What each table shows on screen.
        const auto shot = [](QWidget *widget) {
            QWidget *top = widget->window();
            const QPoint at = widget->mapTo(top, QPoint(0, 0));
            return top->screen()->grabWindow(top->winId(), at.x(), at.y(), widget->width(), widget->height()).toImage();
        };
        // What differs between the two tables on screen, if anything.
        const auto difference = [&]() -> QString {
            if (ours.verticalScrollBar()->value() != plain.verticalScrollBar()->value())
                return QStringLiteral("the scroll position");
            const QImage drawn = shot(ours.viewport());
            const QImage expected = shot(plain.viewport());
            if (drawn.isNull() || drawn.size() != expected.size())
                return QStringLiteral("the size of the cells' area");
            if (drawn != expected)
                return QStringLiteral("the cells");
            if (shot(ours.verticalHeader()) != shot(plain.verticalHeader()))
                return QStringLiteral("the row labels");
            return QString();
        };

        for (int count : {1, 2, 3, 5, 8, 13, 2, 3, 4, 1, 3})
            add_rows(count);
        QCOMPARE(difference(), QString());
        // The comparison covered cells copied from images.
        QVERIFY(delegate.kept_cell_images() > 0);

        const int row = ours.rowCount() - 3;
        ours.selectRow(row);
        plain.selectRow(row);
        settle();
        QCOMPARE(difference(), QString());
        ours.clearSelection();
        plain.clearSelection();
        settle();
        QCOMPARE(difference(), QString());
        add_rows(4);
        QCOMPARE(difference(), QString());

        QFont larger = ours.font();
        larger.setPointSize(larger.pointSize() + 3);
        ours.setFont(larger);
        plain.setFont(larger);
        add_rows(3);
        QCOMPARE(difference(), QString());

        QPalette red = ours.palette();
        red.setColor(QPalette::Text, Qt::darkRed);
        ours.setPalette(red);
        plain.setPalette(red);
        add_rows(3);
        QCOMPARE(difference(), QString());
        QVERIFY(delegate.kept_cell_images() > 0);
    }

    // The plain drawing itself, cell by cell against the style, and which cells it takes.
    void plain_drawing_matches_the_style_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("plain");
        QTest::newRow("fits") << QStringLiteral("UDP Receive") << 120 << true;
        QTest::newRow("elided") << QStringLiteral("127.0.0.1:35229") << 60 << true;
        QTest::newRow("empty") << QString() << 80 << true;
        QTest::newRow("Latin-1") << QStringLiteral("d\u00e9j\u00e0 vu") << 120 << true;
        QTest::newRow("wraps onto two lines") << QStringLiteral("two words") << 40 << false;
        QTest::newRow("line break") << QStringLiteral("a\nb") << 120 << false;
        QTest::newRow("tab") << QStringLiteral("a\tb") << 120 << false;
        QTest::newRow("outside Latin-1") << QStringLiteral("\u4f60\u597d") << 120 << false;
    }
    void plain_drawing_matches_the_style()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(bool, plain);
        QTableWidget table(1, 1);
        table.setItemDelegate(window->message_cell_delegate);
        QStyleOptionViewItem option;
        option.initFrom(table.viewport());
        option.state |= QStyle::State_Enabled | QStyle::State_Active;
        option.rect = QRect(0, 0, width, 30);
        option.font = table.font();
        option.fontMetrics = QFontMetrics(option.font);
        option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        option.textElideMode = Qt::ElideRight;
        option.features = QStyleOptionViewItem::WrapText | QStyleOptionViewItem::HasDisplay;
        option.showDecorationSelected = true;
        option.widget = &table;
        option.text = text;
        const auto canvas = [&] {
            QImage image(width, 30, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            return image;
        };
        QImage ours = canvas(), styles = canvas();
        {
            QPainter painter(&ours);
            QCOMPARE(window->message_cell_delegate->paint_plain_text(&painter, option, table.style()), plain);
        }
        if (!plain)
            return;
        {
            QPainter painter(&styles);
            table.style()->drawControl(QStyle::CE_ItemViewItem, &option, &painter, &table);
        }
        QVERIFY2(ours == styles, "drawn otherwise than by the style");
    }

    // The row header measures as wide as QHeaderView does for the same rows.
    void row_header_is_as_wide_as_qts()
    {
        show_table();
        QTableWidget *table = window->message_table;
        QTableWidget reference(0, 5);
        reference.show();
        for (int rows : {1, 9, 10, 99, 100, 101, 999, 1000, 12345}) {
            table->setRowCount(rows);
            reference.setRowCount(rows);
            QCOMPARE(table->verticalHeader()->sizeHint(), reference.verticalHeader()->sizeHint());
        }
        QFont bigger = table->verticalHeader()->font();
        bigger.setPointSize(bigger.pointSize() + 6);
        table->verticalHeader()->setFont(bigger);
        reference.verticalHeader()->setFont(bigger);
        QCOMPARE(table->verticalHeader()->sizeHint(), reference.verticalHeader()->sizeHint());
    }
};

CORVANE_TEST_MAIN(TestMessageTable)
#include "test_message_table.moc"
