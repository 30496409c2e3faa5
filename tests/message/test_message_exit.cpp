// The window closes while socket workers are blocked: the process must end at once, cleanly,
// with no sanitizer report.

#include "test_main.h"

#include <QElapsedTimer>
#include <QProcess>

class TestMessageExit : public QObject
{
    Q_OBJECT

private slots:
    void exits_cleanly_while_workers_block()
    {
        QProcess helper;
        helper.setProgram(QStringLiteral(MESSAGE_EXIT_HELPER));
        QElapsedTimer clock;
        clock.start();
        helper.start();
        QVERIFY(helper.waitForStarted(5000));
        QVERIFY(helper.waitForFinished(30000));
        const QString out = QString::fromLocal8Bit(helper.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(helper.readAllStandardError());
        QVERIFY2(helper.exitStatus() == QProcess::NormalExit, qPrintable(err));
        QVERIFY2(helper.exitCode() == 0, qPrintable(out + err));
        QVERIFY2(out.contains(QLatin1String("main returns")), qPrintable(out));
        for (const char *report : {"AddressSanitizer", "LeakSanitizer", "runtime error", "ThreadSanitizer"})
            QVERIFY2(!err.contains(QLatin1String(report)), qPrintable(err));
    }
};

CORVANE_TEST_MAIN(TestMessageExit)
#include "test_message_exit.moc"
