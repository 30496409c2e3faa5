// The send boxes with very long lines: the wrap mode follows the longest paragraph, the text stays whole.
#include "app/main_window.h"
#include "common/long_line_wrap.h"
#include "test_main.h"
#include "virtualport/port_control_panel.h"
#include "virtualport/virtual_port_types.h"

#include <QTextEdit>

namespace {

QString one_line(int size)
{
    QString text;
    for (int i = 0; i < size; ++i)
        text += QLatin1Char(char('a' + i % 26));
    return text;
}

} // namespace

class TestLongLineWrap : public QObject
{
    Q_OBJECT

private slots:
    void mode_follows_the_longest_paragraph()
    {
        QTextEdit edit;
        long_line_wrap::install(&edit);
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        QCOMPARE(edit.wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
        edit.setPlainText(QStringLiteral("short words\n") + one_line(long_line_wrap::kLongParagraph));
        QCOMPARE(edit.wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
        // One more character typed at the end makes the paragraph long.
        edit.moveCursor(QTextCursor::End);
        QTest::keyClick(&edit, Qt::Key_Z);
        QCOMPARE(edit.wordWrapMode(), QTextOption::WrapAnywhere);
        // Still long while any paragraph may be; word wrap again once the whole text is short.
        edit.moveCursor(QTextCursor::Start);
        QTest::keyClick(&edit, Qt::Key_Delete);
        QCOMPARE(edit.wordWrapMode(), QTextOption::WrapAnywhere);
        edit.setPlainText(QStringLiteral("AT+RESET"));
        QCOMPARE(edit.wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
        // A long paragraph pasted into the middle of short ones.
        edit.moveCursor(QTextCursor::Start);
        edit.insertPlainText(QStringLiteral("a\nb\n") + one_line(3 * long_line_wrap::kLongParagraph) + QStringLiteral("\nc"));
        QCOMPARE(edit.wordWrapMode(), QTextOption::WrapAnywhere);
        edit.clear();
        QCOMPARE(edit.wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    }

    // Every send box of the window and of a port panel holds a 1 MiB line whole and exactly.
    void send_boxes_hold_a_long_line_exactly()
    {
        EnhancedVorizuZovivede window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto record = std::make_shared<VirtualPortRecord>();
        PortControlPanel panel(QStringLiteral("/nonexistent/ttyV0"), record, &window);
        panel.show();
        const QString text = one_line(1024 * 1024);
        for (QTextEdit *box : {window.send_text, window.message_send_text, panel.send_text}) {
            box->setPlainText(text);
            box->repaint();
            QCOMPARE(box->wordWrapMode(), QTextOption::WrapAnywhere);
            QCOMPARE(box->toPlainText(), text);
        }
        QCOMPARE(panel.get_send_data(), std::optional<QByteArray>(text.toLatin1()));
    }
};

CORVANE_TEST_MAIN(TestLongLineWrap)
#include "test_long_line_wrap.moc"
