/*
 * Checks how the text to send becomes bytes, first through common::prepare_payload with a table of
 * plain and hex inputs, then through the main window's prepare_data_for_send. The table compares
 * the bytes and whether an error is set. The window test looks at the message box that malformed
 * hex raises, which the dialog recorder catches.
 */
#include "app/main_window.h"
#include "common/payload.h"
#include "dialog_recorder.h"
#include "test_main.h"

class PayloadTest : public QObject
{
    Q_OBJECT

private slots:
    void prepares_bytes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("hex");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("error");
        QTest::newRow("empty text") << "" << false << QByteArray() << false;
        QTest::newRow("empty hex") << "" << true << QByteArray() << false;
        QTest::newRow("utf8 e-acute") << "é" << false << QByteArray("\xC3\xA9") << false;
        QTest::newRow("text keeps spaces") << " a\r\n" << false << QByteArray(" a\r\n") << false;
        QTest::newRow("hex mixed case") << "0a 1B" << true << QByteArray("\x0A\x1B") << false;
        QTest::newRow("hex with crlf") << "0a 1B\r\n" << true << QByteArray("\x0A\x1B") << false;
        QTest::newRow("hex tabs and no spaces") << "\t01\t0203" << true << QByteArray("\x01\x02\x03") << false;
        QTest::newRow("hex only whitespace") << " \t\r\n " << true << QByteArray() << false;
        QTest::newRow("hex odd count") << "ABC" << true << QByteArray() << true;
        QTest::newRow("hex 0x prefix") << "0x1A" << true << QByteArray() << true;
        QTest::newRow("hex other whitespace") << "01\u00a002" << true << QByteArray() << true;
        QTest::newRow("hex non-bmp char") << "01😀" << true << QByteArray() << true;
        // The length is given because the first byte is zero: without it QByteArray would stop
        // there and the row would expect no bytes.
        QTest::newRow("hex full range") << "00 7f 80 ff" << true << QByteArray("\x00\x7F\x80\xFF", 4) << false;
    }

    void prepares_bytes()
    {
        QFETCH(QString, text);
        QFETCH(bool, hex);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, error);
        const common::PreparedPayload payload = common::prepare_payload(text, hex);
        QCOMPARE(payload.data, bytes);
        // Just the presence of a message is compared, so its wording can change without touching
        // the table.
        QCOMPARE(!payload.error.isEmpty(), error);
    }

    void malformed_hex_shows_one_critical_box()
    {
        corvane_test::DialogRecorder recorder;
        EnhancedVorizuZovivede window;
        QVERIFY(window.prepare_data_for_send(QStringLiteral("ABC"), true).isEmpty());
        QCOMPARE(recorder.boxes.size(), 1);
        const auto &box = recorder.boxes.first();
        QCOMPARE(box.kind, dialogs::BoxKind::Critical);
        QCOMPARE(box.title, QStringLiteral("Error"));
        QVERIFY2(box.text.startsWith(QStringLiteral("HEX data format error: ")), qPrintable(box.text));
        QVERIFY(box.text.size() > QStringLiteral("HEX data format error: ").size());
        QCOMPARE(box.parent, &window);

        recorder.clear();
        // An empty result is valid here but a failure for "ABC" above; the missing box is what
        // tells the two apart.
        QCOMPARE(window.prepare_data_for_send(QStringLiteral(" \n"), true), QByteArray());
        QCOMPARE(window.prepare_data_for_send(QString(), false), QByteArray());
        QCOMPARE(window.prepare_data_for_send(QStringLiteral("41 42"), true), QByteArray("AB"));
        QVERIFY(recorder.boxes.isEmpty());
    }
};

CORVANE_TEST_MAIN(PayloadTest)
#include "test_payload.moc"
