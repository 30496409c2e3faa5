// The TCP server at the descriptor limit, lowered with setrlimit in a helper process: clients past
// the limit wait and are taken once descriptors free up, the shortage is reported once, the server
// stays running, and a client that comes afterwards is logged.

#include "test_main.h"

#include <QProcess>
#include <QRegularExpression>

class TestMessageLimits : public QObject
{
    Q_OBJECT

private slots:
    void server_recovers_from_the_descriptor_limit()
    {
        QProcess helper;
        helper.setProgram(QStringLiteral(MESSAGE_FD_LIMIT_HELPER));
        helper.start();
        QVERIFY(helper.waitForStarted(30000));
        QVERIFY(helper.waitForFinished(120000));
        const QString out = QString::fromLocal8Bit(helper.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(helper.readAllStandardError());
        QVERIFY2(helper.exitStatus() == QProcess::NormalExit, qPrintable(err));
        QVERIFY2(helper.exitCode() == 0, qPrintable(out + err));
        QVERIFY2(out.contains(QLatin1String("main returns")), qPrintable(out));
        for (const char *report : {"AddressSanitizer", "LeakSanitizer", "runtime error", "ThreadSanitizer"})
            QVERIFY2(!err.contains(QLatin1String(report)), qPrintable(err));

        // A second and a half into the shortage, with the accept retried all along: one error row,
        // the two clients that fitted logged and listed, the server still running.
        QVERIFY2(out.contains(QLatin1String("checkpoint errors=1 received=2 listed=2 running=1\n")), qPrintable(out));
        QVERIFY2(out.contains(QLatin1String("queued clients logged: listed=2\n")), qPrintable(out));
        QVERIFY2(out.contains(QLatin1String("\nrunning=1\n")), qPrintable(out));

        QStringList rows;
        for (const QString &line : out.split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("row ")))
                rows << line.mid(4);
        }
        QCOMPARE(rows.value(0).section(QLatin1Char('|'), 0, 2), QStringLiteral("System|TCP Server|Info"));
        const QStringList errors = rows.filter(QStringLiteral("|Error|"));
        QVERIFY(!errors.isEmpty());
        QCOMPARE(errors.first(), QStringLiteral("System|TCP Server|Error|Accept client error: Too many open files"));
        QCOMPARE(rows.filter(QStringLiteral("Server stopped")), QStringList());
        // Every client's bytes, those that waited past the limit and the late one among them.
        QStringList contents;
        for (const QString &row : rows) {
            if (row.startsWith(QLatin1String("TCP Receive|")))
                contents << row.section(QLatin1Char('|'), 3);
        }
        contents.sort();
        QCOMPARE(contents, (QStringList{QStringLiteral("early-0"), QStringLiteral("early-1"), QStringLiteral("early-2"),
                                        QStringLiteral("early-3"), QStringLiteral("late"), QStringLiteral("warm-up")}));
        QCOMPARE(rows.filter(QRegularExpression(QStringLiteral("^System\\|TCP Server\\|Info\\|Client .* connected$"))).size(), 6);
    }
};

CORVANE_TEST_MAIN(TestMessageLimits)
#include "test_message_limits.moc"
