// The window closes while socket workers are blocked: the process must end at once, cleanly,
// with no sanitizer report.

#include "test_main.h"

#include <QProcess>

class TestMessageExit : public QObject
{
    Q_OBJECT

private slots:
    void exits_cleanly_while_workers_block_data()
    {
        QTest::addColumn<QString>("client");
        QTest::newRow("client connected") << "connected";
        QTest::newRow("client connecting") << "connecting";
    }

    void exits_cleanly_while_workers_block()
    {
        QFETCH(QString, client);
        QProcess helper;
        helper.setProgram(QStringLiteral(MESSAGE_EXIT_HELPER));
        helper.setArguments({client});
        helper.start();
        QVERIFY(helper.waitForStarted(30000));
        QVERIFY(helper.waitForFinished(90000));
        const QString out = QString::fromLocal8Bit(helper.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(helper.readAllStandardError());
        QVERIFY2(helper.exitStatus() == QProcess::NormalExit, qPrintable(err));
        QVERIFY2(helper.exitCode() == 0, qPrintable(out + err));
        QVERIFY2(out.contains(QLatin1String("main returns")), qPrintable(out));
        // Nothing waits for the socket threads: not even for the connect attempt's 5 s time-out.
        if (client == QLatin1String("connecting"))
            QVERIFY2(out.contains(QLatin1String("attempt under way when main returns: yes")), qPrintable(out));
        for (const char *report : {"AddressSanitizer", "LeakSanitizer", "runtime error", "ThreadSanitizer"})
            QVERIFY2(!err.contains(QLatin1String(report)), qPrintable(err));
    }

    void exits_cleanly_while_every_path_floods()
    {
        // Three server clients, the TCP client's server and a UDP sender all flooding when the
        // window closes: the close still runs, the workers let go, the process ends cleanly.
        QProcess helper;
        helper.setProgram(QStringLiteral(MESSAGE_EXIT_HELPER));
        helper.setArguments({QStringLiteral("flooded")});
        helper.start();
        QVERIFY(helper.waitForStarted(30000));
        QVERIFY(helper.waitForFinished(90000));
        const QString out = QString::fromLocal8Bit(helper.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(helper.readAllStandardError());
        QVERIFY2(helper.exitStatus() == QProcess::NormalExit, qPrintable(err));
        QVERIFY2(helper.exitCode() == 0, qPrintable(out + err));
        QVERIFY2(out.contains(QLatin1String("rows before close: ")), qPrintable(out));
        QVERIFY2(out.contains(QLatin1String("close ran after ")), qPrintable(out));
        QVERIFY2(out.contains(QLatin1String("main returns")), qPrintable(out));
        for (const char *report : {"AddressSanitizer", "LeakSanitizer", "runtime error", "ThreadSanitizer"})
            QVERIFY2(!err.contains(QLatin1String(report)), qPrintable(err));
    }
};

CORVANE_TEST_MAIN(TestMessageExit)
#include "test_message_exit.moc"
