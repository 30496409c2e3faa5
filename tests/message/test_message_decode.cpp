// How received bytes that are not valid UTF-8, or hold NUL bytes or a byte order mark, show in
// the log, the same bytes under HEX send turned off, and which contents the HEX display leaves alone.

#include "test_main.h"

#include "message/message_text.h"

class TestMessageDecode : public QObject
{
    Q_OBJECT

private slots:
    void invalid_sequences_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        const QString r(QChar(0xFFFD));
        QTest::newRow("character cut at the end") << QByteArray("a\xe4\xb8", 3) << QStringLiteral("a") + r;
        QTest::newRow("rest of a cut character") << QByteArray("\xad" "b", 2) << r + QStringLiteral("b");
        QTest::newRow("cut before a letter") << QByteArray("\xe4\xb8X", 3) << r + QStringLiteral("X");
        QTest::newRow("four-byte start cut") << QByteArray("\xf0\x9f\x98", 3) << r;
        QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80", 3) << r + r + r;
        QTest::newRow("overlong") << QByteArray("\xc0\xaf", 2) << r + r;
        QTest::newRow("past U+10FFFF") << QByteArray("\xf4\x90\x80\x80", 4) << r + r + r + r;
        QTest::newRow("bytes that start nothing") << QByteArray("\xff\xfe", 2) << r + r;
        QTest::newRow("valid mix") << QByteArray("\xe4\xb8\xad\xf0\x9f\x98\x80" "A", 8)
                                   << QString::fromUtf8("\xe4\xb8\xad\xf0\x9f\x98\x80" "A");
        QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf" "A", 4) << QString(QChar(0xFEFF)) + QStringLiteral("A");
        QTest::newRow("nul byte") << QByteArray("\x00" "z", 2) << QString(QChar(0)) + QStringLiteral("z");
    }

    void invalid_sequences()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        QCOMPARE(message::received_display_form(bytes, false), shown);
    }

    void hex_send_off_keeps_every_character()
    {
        const message::HexToggleResult out = message::hex_send_turned_off(QStringLiteral("00 41 00"));
        QVERIFY(out.changed);
        QCOMPARE(out.text, QString(QChar(0)) + QStringLiteral("A") + QString(QChar(0)));
        QCOMPARE(message::hex_send_turned_off(QStringLiteral("EF BB BF 41")).text, QString(QChar(0xFEFF)) + QStringLiteral("A"));
    }

    void hex_display_upper_cases_fully()
    {
        // U+FB00 upper-cases to "FF", so it looks like hexadecimal and is left alone.
        const QString ligature(QChar(0xFB00));
        QCOMPARE(message::content_display_form(ligature, true), ligature);
        QCOMPARE(message::content_display_form(QStringLiteral("ab ") + ligature, true), QStringLiteral("ab ") + ligature);
        QCOMPARE(message::content_display_form(QString::fromUtf8("\xc3\x9f"), true), QStringLiteral("C3 9F"));
    }
};

CORVANE_TEST_MAIN(TestMessageDecode)
#include "test_message_decode.moc"
