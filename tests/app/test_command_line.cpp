// The command line: the rule on made-up argument lists, and the real program started without any
// display for --help, --version and an unknown option (exit status, what it prints and where).

#include "app/command_line.h"
#include "test_main.h"

#include <QProcess>

// Checks the command line at two levels. The rows of rule_data go through rule straight into
// app::read_command_line in this process, while the later slots start the built binary with
// run_program and compare its exit code and both output streams. The enum is declared as a
// metatype because addColumn and QFETCH carry it through the QtTest data table. The slots share no
// state, so their order does not matter.
Q_DECLARE_METATYPE(app::CommandLineRequest::Action)

namespace {

// exit_code stays -1 and both texts stay empty when the program did not end normally, so a
// comparison with 0 or 2 fails.
struct Run {
    int exit_code = -1;
    QString out;
    QString err;
};

// The program with no display of any kind: answering must not need one.
Run run_program(const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes as well: a test run under the offscreen platform would otherwise pass
    // that choice to the child and hide a need for a display.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(CORVANE_BINARY), arguments);
    Run run;
    // waitForFinished also returns false when the program could not be started, so a missing
    // binary ends here just like a crash or a run of over 60 seconds.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exit_code = process.exitCode();
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

} // namespace

class CommandLineTest : public QObject
{
    Q_OBJECT

private slots:
    void rule_data()
    {
        using A = app::CommandLineRequest::Action;
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<A>("action");
        QTest::newRow("nothing") << QStringList{} << A::Start;
        QTest::newRow("--help") << QStringList{"--help"} << A::Help;
        QTest::newRow("-h") << QStringList{"-h"} << A::Help;
        QTest::newRow("--version") << QStringList{"--version"} << A::Version;
        QTest::newRow("-v") << QStringList{"-v"} << A::Version;
        QTest::newRow("Qt option with its value") << QStringList{"-platform", "offscreen"} << A::Start;
        QTest::newRow("Qt option, two dashes, value after =") << QStringList{"--style=fusion"} << A::Start;
        QTest::newRow("Qt flag") << QStringList{"-reverse"} << A::Start;
        // -display takes the next argument as its value, so --help is used up and the program
        // starts.
        QTest::newRow("a Qt option's value is not an option") << QStringList{"-display", "--help"} << A::Start;
        // Here fusion is used up by -style, which leaves --help to be read as an option.
        QTest::newRow("help after a Qt option") << QStringList{"-style", "fusion", "--help"} << A::Help;
        QTest::newRow("unknown option") << QStringList{"--verbose"} << A::Refuse;
        QTest::newRow("unknown after a known one") << QStringList{"-reverse", "-x"} << A::Refuse;
        QTest::newRow("Qt option without its value") << QStringList{"-platform"} << A::Refuse;
        QTest::newRow("a flag given a value") << QStringList{"-reverse=1"} << A::Refuse;
        QTest::newRow("a file name") << QStringList{"/dev/ttyUSB0"} << A::Refuse;
        QTest::newRow("a lone dash") << QStringList{"-"} << A::Refuse;
    }
    void rule()
    {
        QFETCH(QStringList, arguments);
        QFETCH(app::CommandLineRequest::Action, action);
        const app::CommandLineRequest request = app::read_command_line(arguments);
        QCOMPARE(request.action, action);
        // Both sides agree only if a refusal carries a message and the other actions carry none.
        QCOMPARE(request.message.isEmpty(), action != app::CommandLineRequest::Action::Refuse);
        QVERIFY(!request.message.contains(QLatin1Char('\n')));
    }

    void help_prints_and_exits_0_without_a_display()
    {
        for (const QString &option : {QStringLiteral("--help"), QStringLiteral("-h")}) {
            const Run run = run_program({option});
            QCOMPARE(run.exit_code, 0);
            QVERIFY2(run.out.startsWith(QLatin1String("Usage: corvane")), qPrintable(run.out));
            QVERIFY(run.out.contains(QLatin1String("--version")));
            QVERIFY(run.out.contains(QLatin1String("Ctrl+Return")));
            QCOMPARE(run.err, QString());
        }
    }

    void version_is_the_project_version()
    {
        const Run run = run_program({QStringLiteral("--version")});
        QCOMPARE(run.exit_code, 0);
        // Adjacent literals are joined at compile time, so the version macro has to be a string
        // literal.
        QCOMPARE(run.out, QStringLiteral("corvane " CORVANE_PROJECT_VERSION "\n"));
        QCOMPARE(run.err, QString());
    }

    void unknown_option_prints_one_line_and_exits_2()
    {
        const Run run = run_program({QStringLiteral("--bogus")});
        QCOMPARE(run.exit_code, 2);
        QCOMPARE(run.out, QString());
        // One newline that is also the last character means exactly one complete line.
        QCOMPARE(run.err.count(QLatin1Char('\n')), 1);
        QVERIFY(run.err.endsWith(QLatin1Char('\n')));
        QVERIFY2(run.err.contains(QLatin1String("'--bogus'")), qPrintable(run.err));
    }
};

CORVANE_TEST_MAIN(CommandLineTest)
#include "test_command_line.moc"
