// The manager's registry without socat pairs: parameter texts, name allocation, the listing, tool
// detection, and the tty0tty way on a folder of real linked ptys that stand in for the module's.
#include "test_main.h"
#include "vport_test_support.h"

#include "virtualport/virtual_port_manager.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>

#include <limits>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vport_test;

// Lets a LineSettings travel in a QVariant, which the test table needs: addColumn, the row stream
// and QFETCH all look the type up by its metatype. The macro specialises a Qt template, so it has
// to stay at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(LineSettings)

namespace {

// Swaps the host's serial-port listing for a fixed list, so a port plugged into the test machine
// cannot shift the expected names. The lambda keeps its own copy of the list, as the manager calls
// it long after the argument is gone.
VirtualPortPlaces places_in(const QString &folder, QStringList listed = {})
{
    VirtualPortPlaces places;
    places.device_folder = folder;
    places.list_serial_ports = [listed] { return listed; };
    return places;
}

// Builds the expected value for a table row; a field not set here keeps the default that
// LineSettings gives it.
LineSettings settings(qint64 baud, LineParity parity, int bits, LineStopBits stop)
{
    LineSettings s;
    s.baud = baud;
    s.parity = parity;
    s.data_bits = bits;
    s.stop_bits = stop;
    return s;
}

// Reads the mode through stat, so a link answers with the mode of its target. The mask drops the
// file-type bits and keeps the permission, set-id and sticky bits.
int mode_of(const QString &path)
{
    // Zeroed because the result of stat is not looked at: a path that cannot be read then gives
    // mode 0 and not whatever lay on the stack.
    struct stat info {};
    ::stat(path.toLocal8Bit().constData(), &info);
    return info.st_mode & 07777;
}

} // namespace

// Each test makes its own device folder and manager, so no registry entry passes from one test to
// the next. What they do share is process-wide: PATH, standard output and the file-system user id.
// A manager looks for its tools and reports them while it is being constructed, so a PATH change
// must come before it, and a capture comes before or after it depending on whether those lines are
// wanted.
class TestVirtualPortRegistry : public QObject
{
    Q_OBJECT

private slots:
    void parse_params_data();
    void parse_params();
    void name_allocation();
    void name_allocation_counts_listed_ports();
    void listing_and_status_records();
    void no_tool_found();
    void tty0tty_found_only_in_module_list();
    void tty0tty_pairs_in_sorted_order();
    void tty0tty_mode_change_refused();
    void tty0tty_delete_frees_devices();
};

// A row marked as failing expects a default LineSettings and one error line; the others expect the
// given values and silence. The parser reads syntax only, so values that no port could use still
// count as a success here.
void TestVirtualPortRegistry::parse_params_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<LineSettings>("expected");
    QTest::addColumn<bool>("fails");
    const auto N = LineParity::None;
    QTest::newRow("default") << "9600,N,8,1" << settings(9600, N, 8, LineStopBits::One) << false;
    QTest::newRow("lower-case parity") << "9600,n,8,1" << settings(9600, N, 8, LineStopBits::One) << false;
    QTest::newRow("even 7 two") << "115200,E,7,2" << settings(115200, LineParity::Even, 7, LineStopBits::Two) << false;
    // Blanks around a field are dropped before it is read, and 1.5 is the one stop-bit text with a
    // fraction.
    QTest::newRow("blanks, odd, 1.5") << "19200 , o , 8 , 1.5"
                                      << settings(19200, LineParity::Odd, 8, LineStopBits::OneAndHalf) << false;
    QTest::newRow("mark") << "1200,M,8,1" << settings(1200, LineParity::Mark, 8, LineStopBits::One) << false;
    QTest::newRow("space") << "1200,s,8,1" << settings(1200, LineParity::Space, 8, LineStopBits::One) << false;
    QTest::newRow("fifth field ignored") << "9600,N,8,1,x" << settings(9600, N, 8, LineStopBits::One) << false;
    // An unknown letter or stop count is no failure: X falls back to no parity and 3 to one stop
    // bit, without a message. Only the two numeric fields and a missing field can make the parse
    // fail.
    QTest::newRow("unknown parity and stop") << "9600,X,8,3" << settings(9600, N, 8, LineStopBits::One) << false;
    QTest::newRow("signed baud") << "+4800,N,8,1" << settings(4800, N, 8, LineStopBits::One) << false;
    QTest::newRow("negative baud passes the parser") << "-5,N,8,1" << settings(-5, N, 8, LineStopBits::One) << false;
    QTest::newRow("nine data bits parse") << "9600,N,9,1" << settings(9600, N, 9, LineStopBits::One) << false;
    // 99999999999 is above 4294967295, the largest unsigned 32-bit value, so this row breaks if
    // the baud is ever narrowed on its way through the parser.
    QTest::newRow("baud beyond 32 bits") << "99999999999,N,8,1" << settings(99999999999LL, N, 8, LineStopBits::One)
                                         << false;
    // The number does not fit in 64 bits either. It must be clamped to the lowest int, neither
    // wrapped round nor reported as an error.
    QTest::newRow("bits beyond any width") << "9600,N,-99999999999999999999,1"
                                           << settings(9600, N, std::numeric_limits<int>::min(), LineStopBits::One)
                                           << false;
    // A sign is accepted before digits, as in the +4800 row, but without a digit there is no
    // number.
    QTest::newRow("sign alone") << "+,N,8,1" << LineSettings {} << true;
    QTest::newRow("three fields") << "9600,N,8" << LineSettings {} << true;
    QTest::newRow("baud not a number") << "abc,E,7,2" << LineSettings {} << true;
    // Baud and parity are readable here, yet the result is the full default: a failure in a later
    // field must not leave a half-filled LineSettings with 38400 and even parity.
    QTest::newRow("bits not a number") << "38400,E,x,2" << LineSettings {} << true;
    QTest::newRow("empty") << "" << LineSettings {} << true;
}

void TestVirtualPortRegistry::parse_params()
{
    QFETCH(QString, text);
    QFETCH(LineSettings, expected);
    QFETCH(bool, fails);
    DeviceFolder folder;
    VirtualPortManager manager(places_in(folder.path()));
    // Starts after the manager is built, otherwise its tool-detection lines would be counted with
    // the parser's output.
    StdoutCapture out;
    const LineSettings got = manager._parse_serial_params(text);
    QVERIFY(got == expected);
    const QStringList lines = out.lines();
    if (fails) {
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.at(0).startsWith(QStringLiteral("Parse serial params failed: ")), qPrintable(lines.at(0)));
        // The wording of the cause is left open; the line only has to be longer than the prefix,
        // so that some cause follows it.
        QVERIFY(lines.at(0).size() > QStringLiteral("Parse serial params failed: ").size());
    } else {
        QCOMPARE(lines, QStringList());
    }
}

// Names are handed out in pairs of an even number and the next odd one. With ttyV1 taken, 0/1 is
// dropped as a whole although ttyV0 is free, and the search moves on to 2/3.
void TestVirtualPortRegistry::name_allocation()
{
    DeviceFolder folder;
    const QString v = folder.file(QStringLiteral("ttyV"));
    VirtualPortManager manager(places_in(folder.path(), {v + "1", v + "4"}));
    // ttyV1 is listed: the first free even/odd pair is 2/3; with 4 listed too, 2/3 still.
    QCOMPARE(manager.find_available_port_names(v + "0", v + "1"), std::make_pair(v + "2", v + "3"));
    // A path outside the ttyV family is taken as it is when nothing uses it...
    const QString other1 = folder.file(QStringLiteral("other1"));
    const QString other2 = folder.file(QStringLiteral("other2"));
    QCOMPARE(manager.find_available_port_names(other1, other2), std::make_pair(other1, other2));
    // ...and replaced by the lowest free ttyV pair when either is in use.
    QCOMPARE(manager.find_available_port_names(other1, v + "4"), std::make_pair(v + "2", v + "3"));
    // A file on disk that nobody lists does not count as used.
    QFile leftover(v + "2");
    QVERIFY(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    QCOMPARE(manager.find_available_port_names(v + "0", v + "1"), std::make_pair(v + "2", v + "3"));
    // Being in use follows the injected listing and the registry, not the disk: ttyV2 exists as a
    // plain file at this point and is still free.
    QVERIFY(manager.is_port_in_use(v + "1"));
    QVERIFY(!manager.is_port_in_use(v + "2"));
}

void TestVirtualPortRegistry::name_allocation_counts_listed_ports()
{
    // The real port listing of this host: whatever it lists counts as used.
    QStringList listed;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        listed << info.systemLocation();
    if (listed.isEmpty())
        QSKIP("the serial-port library lists no port on this host");
    DeviceFolder folder;
    // list_serial_ports is left as it is by default, so this manager asks the real serial-port
    // library; the other tests replace that function through places_in.
    VirtualPortPlaces places;
    places.device_folder = folder.path();
    VirtualPortManager manager(places);
    QVERIFY(manager.get_all_used_ports().contains(listed.first()));
    const QString v = folder.file(QStringLiteral("ttyV"));
    // The first wish is in use, so both wishes are dropped, including the free one. The folder is
    // new and none of its names is listed, which makes 0/1 the lowest pair.
    QCOMPARE(manager.find_available_port_names(listed.first(), folder.file("x")), std::make_pair(v + "0", v + "1"));
}

void TestVirtualPortRegistry::listing_and_status_records()
{
    VPORT_SKIP_WITHOUT_TNT_DEVICES();
    DeviceFolder folder;
    TntDevices tnt(folder.path(), 2);
    QVERIFY(tnt.started());
    VirtualPortManager manager(places_in(folder.path()));
    const QString t0 = folder.file("tnt0"), t1 = folder.file("tnt1");

    // A status query for an unknown path answers the defaults and stores nothing.
    const PortStatus none = manager.get_port_status(QStringLiteral("/nowhere"));
    QVERIFY(!none.connected && none.send_count == 0 && none.receive_count == 0);
    // The lookup must not insert a record as a map's index operator would, or every query for a
    // wrong path would make the registry grow.
    QCOMPARE(manager.map_sizes().port_status, size_t(0));
    // An update creates the record when there is none and changes only what it is given. With
    // nullopt the connected flag stays false; the later call without a count sets the flag and
    // leaves the 5 sent bytes alone.
    manager.update_port_status(QStringLiteral("/nowhere"), std::nullopt, 5);
    QCOMPARE(manager.get_port_status(QStringLiteral("/nowhere")).send_count, qint64(5));
    QCOMPARE(manager.get_port_status(QStringLiteral("/nowhere")).connected, false);
    manager.update_port_status(QStringLiteral("/nowhere"), true);
    QCOMPARE(manager.get_port_status(QStringLiteral("/nowhere")).send_count, qint64(5));
    QCOMPARE(manager.get_port_status(QStringLiteral("/nowhere")).connected, true);

    const auto pair = manager.create_virtual_port_pair(QString(), QString(), QStringLiteral("Dev"));
    QCOMPARE(pair.size(), 2);
    StdoutCapture out;
    manager.list_ports();
    // The listing goes by the registered ports, not by the status records: /nowhere has a record
    // by now and must not appear.
    const QStringList expected = {QString(),
                                  QStringLiteral("=== Current Virtual Ports ==="),
                                  QStringLiteral("  %1: %2 (paired: %3)").arg(t0, pair[0]->name, t1),
                                  QStringLiteral("  %1: %2 (paired: %3)").arg(t1, pair[1]->name, t0),
                                  QStringLiteral("============================"),
                                  QString()};
    QCOMPARE(out.lines(), expected);

    // Statistics of a never-opened end: closed, zero counts, the default baud.
    const auto stats = manager.get_statistics(t0);
    QVERIFY(stats.has_value());
    QCOMPARE(stats->connected, false);
    QCOMPARE(stats->baudrate, 9600);
    QCOMPARE(stats->com_port, t0);
    QVERIFY(!manager.get_statistics(QStringLiteral("/nowhere")).has_value());

    // Stopping a port that was never opened writes only the first and the last line.
    out.reset();
    manager.stop_monitor(t0);
    // messages() gives the text without the debug mark and time, which makes exact comparison
    // possible. The mark and the time are checked on the raw line afterwards.
    QCOMPARE(out.messages(), QStringList({QStringLiteral("[%1] Stopping monitor...").arg(t0),
                                          QStringLiteral("[%1] Stop monitor completed").arg(t0)}));
    QVERIFY(out.lines().at(0).contains(QRegularExpression(QStringLiteral("^\\[DEBUG\\] \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\["))));
}

void TestVirtualPortRegistry::no_tool_found()
{
    BinFolder bin; // empty: no socat, no lsmod
    PathOverride path(bin.path());
    DeviceFolder folder;
    StdoutCapture out;
    // The search for tools runs in this constructor, so both the emptied PATH and the capture have
    // to be in place already.
    VirtualPortManager manager(places_in(folder.path()));
    QCOMPARE(out.messages(), QStringList({QStringLiteral("Socat path: None"), QStringLiteral("tty0tty available: False")}));
    QVERIFY(!manager.is_available());
    out.reset();
    QVERIFY(manager.create_virtual_port_pair().isEmpty());
    // Compared as a raw line, because this error is written without the debug mark and time.
    QCOMPARE(out.lines(), QStringList({QStringLiteral("Error: Cannot find virtual serial tool (socat or tty0tty)")}));
    QCOMPARE(manager.map_sizes().total(), size_t(0));
}

void TestVirtualPortRegistry::tty0tty_found_only_in_module_list()
{
    BinFolder bin;
    bin.add_lsmod_listing({QStringLiteral("snd"), QStringLiteral("tty0tty")});
    PathOverride path(bin.path_before_system()); // the real socat stays on PATH
    DeviceFolder folder;
    StdoutCapture out;
    VirtualPortManager manager(places_in(folder.path()));
    QVERIFY(manager.socat_path().has_value());
    QVERIFY(manager.tty0tty_available());
    // The detection reports socat first and tty0tty second, hence index 1. The socat path depends
    // on the host and is not compared.
    QCOMPARE(out.messages().at(1), QStringLiteral("tty0tty available: True"));
    out.reset();
    // tty0tty wins, fails for want of devices, and socat is not tried.
    QVERIFY(manager.create_virtual_port_pair().isEmpty());
    QCOMPARE(out.lines(), QStringList({QStringLiteral("Insufficient tty0tty devices")}));
    QCOMPARE(manager.map_sizes().total(), size_t(0));

    // A module list without it: not available (and socat would be used).
    BinFolder other;
    // This listing still answers when asked, so the manager has to look for the module's name in
    // it; an lsmod that merely runs is not enough.
    other.add_lsmod_listing({QStringLiteral("snd")});
    PathOverride path2(other.path());
    VirtualPortManager without(places_in(folder.path()));
    QVERIFY(!without.tty0tty_available());
}

void TestVirtualPortRegistry::tty0tty_pairs_in_sorted_order()
{
    VPORT_SKIP_WITHOUT_TNT_DEVICES();
    DeviceFolder folder;
    // Twelve nodes are the fewest pairs of numbers that reach tnt10 and tnt11, where sorting as
    // text and sorting by number part ways.
    TntDevices tnt(folder.path(), 12);
    QVERIFY(tnt.started());
    VirtualPortManager manager(places_in(folder.path()));
    QVERIFY(manager.tty0tty_available());
    // Sorted as text, so tnt10 and tnt11 come right after tnt1. Neighbours in this order make a
    // pair: for i = 1 the indexes 2 and 3 give tnt10 and tnt11. Taking them by number would give
    // tnt2 and tnt3 here.
    const QStringList expected_pairs = {"tnt0", "tnt1", "tnt10", "tnt11", "tnt2", "tnt3",
                                        "tnt4", "tnt5", "tnt6",  "tnt7",  "tnt8", "tnt9"};
    StdoutCapture out;
    for (int i = 0; i < 6; ++i) {
        const auto pair = manager.create_virtual_port_pair(QString(), QString(), QString());
        QCOMPARE(pair.size(), 2);
        const QString a = folder.file(expected_pairs.at(2 * i)), b = folder.file(expected_pairs.at(2 * i + 1));
        QCOMPARE(pair[0]->com, a);
        QCOMPARE(pair[1]->com, b);
        QCOMPARE(*pair[0]->pair_with, b);
        QCOMPARE(*pair[1]->pair_with, a);
        // The kernel module joins the two ends, so there is no child process to own, and the
        // process map stays empty below.
        QVERIFY(!pair[0]->process);
        QCOMPARE(mode_of(a), int(expected_device_access().mode));
        QCOMPARE(mode_of(b), int(expected_device_access().mode));
        // An empty prefix leaves a leading blank; both ends share one time.
        QVERIFY2(QRegularExpression(QStringLiteral("^ A \\d{6}$")).match(pair[0]->name).hasMatch(),
                 qPrintable(pair[0]->name));
        // mid(3) cuts the leading " A " and leaves the six digits: " A 101502" becomes "101502",
        // so the other end must be " B 101502".
        QCOMPARE(pair[1]->name, QStringLiteral(" B ") + pair[0]->name.mid(3));
        QCOMPARE(*pair[0]->pair_name, pair[1]->name);
        QCOMPARE(pair[0]->params, QStringLiteral("9600,N,8,1"));
        QCOMPARE(out.lines().last(), QStringLiteral("Virtual serial pair created: %1 <-> %2").arg(a, b));
    }
    const auto sizes = manager.map_sizes();
    QCOMPARE(sizes.virtual_ports, size_t(12));
    QCOMPARE(sizes.port_status, size_t(12));
    QCOMPARE(sizes.socat_processes, size_t(0));
    out.reset();
    // The seventh request finds all twelve nodes registered. It has to fail without touching the
    // six pairs already there.
    QVERIFY(manager.create_virtual_port_pair().isEmpty());
    QCOMPARE(out.lines(), QStringList({QStringLiteral("No available tty0tty device pairs")}));
    QCOMPARE(manager.map_sizes().virtual_ports, size_t(12));
}

void TestVirtualPortRegistry::tty0tty_mode_change_refused()
{
    if (::geteuid() != 0)
        QSKIP("needs root to lose the right to change modes for one call");
    VPORT_SKIP_WITHOUT_TNT_DEVICES();
    DeviceFolder folder;
    TntDevices tnt(folder.path(), 2);
    QVERIFY(tnt.started());
    // Built while still acting as root, so that only the creation itself runs with the reduced
    // rights.
    VirtualPortManager manager(places_in(folder.path()));
    StdoutCapture out;
    // The devices belong to root; a caller acting as another user may not change their mode.
    ::setfsuid(65534);
    // setfsuid changes just the identity used for file access, so the effective user stays root
    // and can switch back. The switch back comes before the first check because a failing QVERIFY
    // returns at once and would leave the later tests running as the other user.
    const auto pair = manager.create_virtual_port_pair();
    ::setfsuid(0);
    QVERIFY(pair.isEmpty());
    QCOMPARE(out.lines().size(), 1);
    QVERIFY2(out.lines().at(0).startsWith(QStringLiteral("Create with tty0tty failed: ")), qPrintable(out.text()));
    QVERIFY(out.lines().at(0).contains(QStringLiteral("Operation not permitted")));
    // The refusal comes before anything is registered, so no map may hold an entry for either end.
    QCOMPARE(manager.map_sizes().total(), size_t(0));
}

void TestVirtualPortRegistry::tty0tty_delete_frees_devices()
{
    VPORT_SKIP_WITHOUT_TNT_DEVICES();
    DeviceFolder folder;
    TntDevices tnt(folder.path(), 4);
    QVERIFY(tnt.started());
    // The delete path unlinks symbolic links and leaves other nodes alone. If the folder held
    // links to ptys, the checks on skipping the unlink would say nothing.
    QVERIFY(tnt.nodes_are_devices());
    VirtualPortManager manager(places_in(folder.path()));
    const auto first = manager.create_virtual_port_pair();
    const auto second = manager.create_virtual_port_pair();
    QCOMPARE(second.size(), 2);
    // Four nodes carry two pairs. This failure shows that they are used up, so the success further
    // down can only come from the deletion.
    QVERIFY(manager.create_virtual_port_pair().isEmpty());

    StdoutCapture out;
    const QString t0 = folder.file("tnt0"), t1 = folder.file("tnt1");
    // Deleting by the second end takes the whole pair.
    QVERIFY(manager.delete_virtual_port(t1));
    const QStringList m = out.messages();
    QVERIFY(m.contains(QStringLiteral("Deleting port: %1 (%1), paired with: %2").arg(t1, t0)));
    QVERIFY(m.contains(QStringLiteral("Stopping monitor for paired port: %1").arg(t0)));
    QVERIFY(m.contains(QStringLiteral("%1 is not a symlink, skipping unlink").arg(t1)));
    QVERIFY(m.contains(QStringLiteral("Waiting for process to exit...")));
    // There is no child behind these ports, so deletion must pass over the terminate step while
    // still running the waits around it.
    for (const QString &line : m)
        QVERIFY2(!line.startsWith(QStringLiteral("Terminating socat")), qPrintable(line));
    QVERIFY(QFileInfo::exists(t1)); // a device node is never removed
    QCOMPARE(manager.map_sizes().virtual_ports, size_t(2));
    QCOMPARE(manager.map_sizes().port_status, size_t(2));

    // The first pair is free again and sorts before tnt2 and tnt3, which are still taken, so the
    // same two nodes come back in the same order.
    const auto again = manager.create_virtual_port_pair();
    QCOMPARE(again.size(), 2);
    QCOMPARE(again[0]->com, t0);
    QCOMPARE(again[1]->com, t1);

    out.reset();
    // An unknown path ends the deletion right after its opening line: no monitor is stopped, no
    // wait is run and no closing line is written.
    QVERIFY(!manager.delete_virtual_port(QStringLiteral("/nowhere")));
    QCOMPARE(out.messages(), QStringList({QStringLiteral("=== DELETE VIRTUAL PORT START: /nowhere ==="),
                                          QStringLiteral("Error: Port /nowhere does not exist")}));
}

// The class with Q_OBJECT is defined in this .cpp, so its moc file has to be included here, after
// the class, or the test's meta-object would be missing at link time.
CORVANE_TEST_MAIN(TestVirtualPortRegistry)
#include "test_virtual_port_registry.moc"
