// The window closes while every kind of worker is blocked (accept, receive, connect under way,
// monitor, serial poll, discovery): the process ends promptly and cleanly, leaves no child, zombie
// or link behind, and no sanitizer reports anything.

#include "test_main.h"

#include "soak_support.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

class TestSoakExit : public QObject
{
    Q_OBJECT

private slots:
    void exits_cleanly_while_every_worker_blocks()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QProcess helper;
        helper.setProgram(QStringLiteral(SOAK_EXIT_HELPER));
        helper.setArguments({folder.path()});
        QElapsedTimer clock;
        clock.start();
        helper.start();
        QVERIFY(helper.waitForStarted(30000));
        QVERIFY(helper.waitForFinished(60000));
        const QString out = QString::fromLocal8Bit(helper.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(helper.readAllStandardError());
        QVERIFY2(helper.exitStatus() == QProcess::NormalExit, qPrintable(err));
        QVERIFY2(helper.exitCode() == 0, qPrintable(out + err));
        QVERIFY2(out.contains(QLatin1String("main returns")), qPrintable(out));
        QVERIFY2(out.contains(QLatin1String("children left: 0, zombies: 0")), qPrintable(out));
        QVERIFY2(out.contains(QLatin1String("discovery running at close: yes")), qPrintable(out));
        for (const char *report : {"AddressSanitizer", "LeakSanitizer", "runtime error", "ThreadSanitizer"})
            QVERIFY2(!err.contains(QLatin1String(report)), qPrintable(err));
        QCOMPARE(soak::entries_with_prefix(folder.path(), QStringLiteral("ttyV")), QStringList());
        QCOMPARE(soak::children().zombies, 0);
        qInfo("helper started, blocked every worker, closed and ended in %lld ms", qint64(clock.elapsed()));
    }
};

CORVANE_TEST_MAIN(TestSoakExit)
#include "test_soak_exit.moc"
