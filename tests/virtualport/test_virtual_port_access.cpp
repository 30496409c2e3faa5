// Who may open a pair's devices, and pairs that are someone else's: the devices belong to the
// invoking user and the dialout group with mode 0660; another user is kept out while a dialout
// member gets in; a swapped link never turns the change onto a foreign file; the live pair of
// another copy of the tool is left alone; a crashed run's leftovers are removed, also a link whose
// pty number another program has been given since.
#include "test_main.h"
#include "vport_test_support.h"

#include "common/serial_port_handle.h"
#include "virtualport/virtual_port_manager.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vport_test;

namespace {

VirtualPortPlaces places_in(const QString &folder)
{
    VirtualPortPlaces places;
    places.device_folder = folder;
    places.list_serial_ports = [] { return QStringList(); };
    return places;
}

struct stat stat_of(const QString &path)
{
    struct stat info {};
    ::stat(path.toLocal8Bit().constData(), &info);
    return info;
}

bool is_link(const QString &path)
{
    struct stat info {};
    return ::lstat(path.toLocal8Bit().constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Unsets a variable for its lifetime and puts the old value back after.
class EnvRemoval
{
public:
    explicit EnvRemoval(const char *name)
        : name_(name)
        , had_(qEnvironmentVariableIsSet(name))
        , saved_(qgetenv(name))
    {
        qunsetenv(name);
    }
    ~EnvRemoval()
    {
        if (had_)
            qputenv(name_, saved_);
    }

private:
    const char *name_;
    bool had_;
    QByteArray saved_;
};

// Runs argv as the user nobody through runuser, with extra runuser options; exit status and the
// error output.
std::pair<int, QString> run_as_nobody(const QStringList &options, const QStringList &argv)
{
    QProcess process;
    process.setProgram(QStringLiteral("runuser"));
    process.setArguments(QStringList{QStringLiteral("-u"), QStringLiteral("nobody")} + options +
                         QStringList{QStringLiteral("--")} + argv);
    process.start();
    if (!process.waitForFinished(30000))
        return {-1, QStringLiteral("did not finish")};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardError())};
}

// Opening a device for reading and for writing as another user, with plain dd (which any user may
// run): the exit status of each open.
QStringList read_open(const QString &device)
{
    return {QStringLiteral("dd"), QStringLiteral("if=") + device, QStringLiteral("of=/dev/null"),
            QStringLiteral("count=0"), QStringLiteral("iflag=nonblock"), QStringLiteral("status=none")};
}
QStringList write_open(const QString &device)
{
    return {QStringLiteral("dd"), QStringLiteral("if=/dev/null"), QStringLiteral("of=") + device,
            QStringLiteral("count=0"), QStringLiteral("oflag=nonblock"), QStringLiteral("conv=notrunc"),
            QStringLiteral("status=none")};
}

// Bytes written at one end of a pair come out at the other (both ends opened here).
bool carries_bytes(const QString &from, const QString &to)
{
    SerialSettings settings;
    settings.read_timeout_ms = 5000;
    settings.write_timeout_ms = 5000;
    QString error;
    const auto out = SerialPortHandle::open(from, settings, &error);
    const auto in = SerialPortHandle::open(to, settings, &error);
    if (!out || !in)
        return false;
    const QByteArray probe("still mine\n");
    if (out->write(probe, &error) != probe.size())
        return false;
    QByteArray got;
    return in->read(probe.size(), &got, &error) && got == probe;
}

// A socat started by the test itself, as another program would run one, with its two links.
struct ForeignSocat {
    QProcess process;
    ForeignSocat(const QString &first, const QString &second)
    {
        process.setProgram(QStringLiteral("socat"));
        process.setArguments({QStringLiteral("pty,raw,echo=0,link=") + first, QStringLiteral("pty,raw,echo=0,link=") + second});
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start();
    }
    ~ForeignSocat()
    {
        process.kill();
        process.waitForFinished(5000);
    }
};

// The pair holder where another user can run it, wherever the build folder lies (a fresh clone in
// a folder of mode 0700, say): a copy in a folder open to all, with the sanitizers' suppression
// files that its environment names copied beside it.
struct HolderForOthers {
    QTemporaryDir dir;
    QString program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();

    bool ready()
    {
        if (!dir.isValid() || ::chmod(dir.path().toLocal8Bit().constData(), 0755) != 0)
            return false;
        const QFileDevice::Permissions open_to_all = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ReadGroup | QFileDevice::ReadOther;
        program = dir.filePath(QStringLiteral("vport_pair_holder"));
        if (!QFile::copy(pair_holder_program(), program) ||
            !QFile::setPermissions(program, open_to_all | QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                                QFileDevice::ExeOther))
            return false;
        for (const QString &name : {QStringLiteral("LSAN_OPTIONS"), QStringLiteral("TSAN_OPTIONS")}) {
            QStringList options = environment.value(name).split(QLatin1Char(':'), Qt::SkipEmptyParts);
            for (QString &option : options) {
                const QString key = QStringLiteral("suppressions=");
                if (!option.startsWith(key))
                    continue;
                const QString copy = dir.filePath(name + QStringLiteral(".supp"));
                if (!QFile::copy(option.mid(key.size()), copy) || !QFile::setPermissions(copy, open_to_all))
                    return false;
                option = key + copy;
            }
            if (!options.isEmpty())
                environment.insert(name, options.join(QLatin1Char(':')));
        }
        return true;
    }
};

// What a started pair holder says first: its pair's two paths, once it has made them (or what
// it said before it ended).
QByteArray first_line_of(QProcess &holder)
{
    QElapsedTimer clock;
    clock.start();
    QByteArray answer;
    while (!answer.contains('\n') && clock.elapsed() < 30000 && holder.state() == QProcess::Running) {
        holder.waitForReadyRead(1000);
        answer += holder.readAllStandardOutput();
    }
    return answer;
}

} // namespace

class TestVirtualPortAccess : public QObject
{
    Q_OBJECT

private slots:
    void devices_belong_to_the_invoking_user_and_dialout_data();
    void devices_belong_to_the_invoking_user_and_dialout();
    void another_user_kept_out_dialout_member_let_in();
    void devices_of_a_user_who_may_not_use_dialout_stay_its_own_data();
    void devices_of_a_user_who_may_not_use_dialout_stay_its_own();
    void swapped_link_never_changes_a_foreign_file_data();
    void swapped_link_never_changes_a_foreign_file();
    void live_pair_of_another_process_is_kept();
    void crashed_run_leftovers_removed();
};

void TestVirtualPortAccess::devices_belong_to_the_invoking_user_and_dialout_data()
{
    QTest::addColumn<QByteArray>("sudo_uid");
    QTest::addColumn<int>("owner");
    QTest::newRow("started directly") << QByteArray() << int(::getuid());
    // sudo names the user who ran it; the devices are that user's, not root's.
    QTest::newRow("started through sudo") << QByteArray("65534") << 65534;
}

void TestVirtualPortAccess::devices_belong_to_the_invoking_user_and_dialout()
{
    QFETCH(QByteArray, sudo_uid);
    QFETCH(int, owner);
    if (!sudo_uid.isEmpty() && ::geteuid() != 0)
        QSKIP("only root can hand the devices to another user");
    const ExpectedDeviceAccess expected = expected_device_access();
    EnvRemoval no_sudo("SUDO_UID");
    std::unique_ptr<EnvOverride> sudo;
    if (!sudo_uid.isEmpty())
        sudo = std::make_unique<EnvOverride>("SUDO_UID", sudo_uid);

    DeviceFolder folder;
    VirtualPortManager manager(places_in(folder.path()));
    const auto pair = manager.create_virtual_port_pair();
    QCOMPARE(pair.size(), 2);
    for (const auto &end : pair) {
        QVERIFY(is_link(end->com)); // the link stays a link; the device behind it changed
        const struct stat device = stat_of(end->com);
        QVERIFY(S_ISCHR(device.st_mode));
        QCOMPARE(int(device.st_uid), owner);
        if (expected.group)
            QCOMPARE(device.st_gid, *expected.group);
        QCOMPARE(device.st_mode & 07777, expected.mode);
    }
    manager.close_all();
}

void TestVirtualPortAccess::another_user_kept_out_dialout_member_let_in()
{
    if (::geteuid() != 0)
        QSKIP("needs root to act as another user (runuser)");
    if (!dialout_gid())
        QSKIP("this host has no dialout group");
    if (QStandardPaths::findExecutable(QStringLiteral("runuser")).isEmpty())
        QSKIP("runuser is not installed");
    EnvRemoval no_sudo("SUDO_UID");
    DeviceFolder folder;
    VirtualPortManager manager(places_in(folder.path()));
    const auto pair = manager.create_virtual_port_pair();
    QCOMPARE(pair.size(), 2);
    for (const auto &end : pair) {
        for (const QStringList &open : {read_open(end->com), write_open(end->com)}) {
            const auto outsider = run_as_nobody({}, open);
            QVERIFY2(outsider.first != 0, qPrintable(open.join(' ')));
            QVERIFY2(outsider.second.contains(QStringLiteral("Permission denied")), qPrintable(outsider.second));
            // The same user as a member of dialout may open it.
            const auto member = run_as_nobody({QStringLiteral("-G"), QStringLiteral("dialout")}, open);
            QVERIFY2(member.first == 0, qPrintable(member.second));
        }
    }
    manager.close_all();
}

void TestVirtualPortAccess::devices_of_a_user_who_may_not_use_dialout_stay_its_own_data()
{
    QTest::addColumn<QStringList>("runuser_options");
    QTest::addColumn<bool>("member");
    // A user outside dialout may not give a device to it: the pair is that user's alone.
    QTest::newRow("outside dialout") << QStringList() << false;
    QTest::newRow("member of dialout") << QStringList({QStringLiteral("-G"), QStringLiteral("dialout")}) << true;
}

void TestVirtualPortAccess::devices_of_a_user_who_may_not_use_dialout_stay_its_own()
{
    QFETCH(QStringList, runuser_options);
    QFETCH(bool, member);
    if (::geteuid() != 0)
        QSKIP("needs root to run the tool as another user (runuser)");
    const std::optional<gid_t> dialout = dialout_gid();
    if (!dialout)
        QSKIP("this host has no dialout group");
    if (QStandardPaths::findExecutable(QStringLiteral("runuser")).isEmpty())
        QSKIP("runuser is not installed");
    const passwd *nobody = ::getpwnam("nobody");
    QVERIFY(nobody);
    EnvRemoval no_sudo("SUDO_UID");
    DeviceFolder folder;
    const QString devices = folder.file(QStringLiteral("dev"));
    QVERIFY(QDir().mkdir(devices));
    QCOMPARE(::chown(devices.toLocal8Bit().constData(), nobody->pw_uid, static_cast<gid_t>(-1)), 0);

    // A copy of the tool run by that user makes a pair in a folder of its own.
    HolderForOthers program;
    QVERIFY(program.ready());
    QProcess holder;
    holder.setProgram(QStringLiteral("runuser"));
    holder.setArguments(QStringList{QStringLiteral("-u"), QStringLiteral("nobody")} + runuser_options +
                        QStringList{QStringLiteral("--"), program.program, devices});
    holder.setProcessEnvironment(program.environment);
    holder.start();
    QVERIFY(holder.waitForStarted(10000));
    const QByteArray answer = first_line_of(holder);
    const QString v = devices + QStringLiteral("/ttyV");
    QVERIFY2(answer.trimmed() == QStringLiteral("PAIR %1 %2").arg(v + "0", v + "1").toLocal8Bit(),
             answer.constData());
    for (const QString &end : {v + "0", v + "1"}) {
        const struct stat device = stat_of(end);
        QVERIFY(S_ISCHR(device.st_mode));
        QCOMPARE(device.st_uid, nobody->pw_uid);
        QCOMPARE(device.st_mode & 07777, member ? mode_t(0660) : mode_t(0600));
        if (member)
            QCOMPARE(device.st_gid, *dialout);
    }
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(30000));
    QCOMPARE(holder.exitCode(), 0);
}

void TestVirtualPortAccess::swapped_link_never_changes_a_foreign_file_data()
{
    QTest::addColumn<bool>("standin");
    // Deterministic: the child's first link points at the foreign file when the manager looks.
    QTest::newRow("link to a foreign file at the check") << true;
    // The case: a real socat's link replaced by another user during the one-second wait.
    QTest::newRow("link swapped during the wait") << false;
}

void TestVirtualPortAccess::swapped_link_never_changes_a_foreign_file()
{
    QFETCH(bool, standin);
    DeviceFolder folder;
    const QString v = folder.file(QStringLiteral("ttyV"));
    const QString foreign = folder.file(QStringLiteral("foreign"));
    {
        QFile file(foreign);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("secret");
    }
    QVERIFY(QFile::setPermissions(foreign, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const struct stat before = stat_of(foreign);

    BinFolder bin;
    bin.add_link(QStringLiteral("socat"), standin_socat_program());
    std::unique_ptr<PathOverride> path;
    std::unique_ptr<EnvOverride> target;
    if (standin) {
        path = std::make_unique<PathOverride>(bin.path_before_system());
        target = std::make_unique<EnvOverride>("VPORT_STANDIN_FIRST_TARGET", foreign.toLocal8Bit());
    }
    VirtualPortManager manager(places_in(folder.path()));

    std::atomic<bool> swapped {false};
    std::atomic<bool> done {false};
    std::thread swapper;
    if (!standin) {
        swapper = std::thread([&] {
            const QByteArray link = (v + "0").toLocal8Bit();
            const QByteArray spare = folder.file(QStringLiteral("spare")).toLocal8Bit();
            while (!done.load()) {
                if (QFileInfo(v + "0").symLinkTarget().startsWith(QStringLiteral("/dev/pts/"))) {
                    if (::symlink(foreign.toLocal8Bit().constData(), spare.constData()) == 0 &&
                        ::rename(spare.constData(), link.constData()) == 0)
                        swapped.store(true);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    StdoutCapture out;
    const auto pair = manager.create_virtual_port_pair();
    done.store(true);
    if (swapper.joinable())
        swapper.join();

    const struct stat after = stat_of(foreign);
    QCOMPARE(after.st_mode & 07777, mode_t(0600));
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    if (standin) {
        QVERIFY(pair.isEmpty());
        QVERIFY2(out.lines().contains(QStringLiteral("Device creation failed")), qPrintable(out.text()));
        QCOMPARE(manager.map_sizes().total(), size_t(0));
    } else {
        QVERIFY(swapped.load());
        // A swap before the check fails the creation; one that came later (a socat that took all
        // of the second to make its links) found the devices already secured.
        if (pair.isEmpty())
            QVERIFY2(out.lines().contains(QStringLiteral("Device creation failed")), qPrintable(out.text()));
        else
            QCOMPARE(stat_of(pair[1]->com).st_mode & 07777, expected_device_access().mode);
    }
    manager.close_all();
}

void TestVirtualPortAccess::live_pair_of_another_process_is_kept()
{
    DeviceFolder folder;
    const QString v = folder.file(QStringLiteral("ttyV"));
    QProcess holder;
    holder.setProgram(pair_holder_program());
    holder.setArguments({folder.path()});
    holder.setProcessChannelMode(QProcess::SeparateChannels);
    holder.start();
    QVERIFY(holder.waitForStarted(10000));
    const QByteArray answer = first_line_of(holder);
    QCOMPARE(answer.trimmed(), QStringLiteral("PAIR %1 %2").arg(v + "0", v + "1").toLocal8Bit());
    const QString target0 = QFileInfo(v + "0").symLinkTarget();
    const QString target1 = QFileInfo(v + "1").symLinkTarget();

    // This copy's pair takes the next names and leaves the other copy's links as they were.
    VirtualPortManager manager(places_in(folder.path()));
    const auto pair = manager.create_virtual_port_pair();
    QCOMPARE(pair.size(), 2);
    QCOMPARE(pair[0]->com, v + "2");
    QCOMPARE(pair[1]->com, v + "3");
    QCOMPARE(QFileInfo(v + "0").symLinkTarget(), target0);
    QCOMPARE(QFileInfo(v + "1").symLinkTarget(), target1);
    QVERIFY(carries_bytes(v + "0", v + "1"));
    QVERIFY(carries_bytes(v + "2", v + "3"));

    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(30000));
    QCOMPARE(holder.exitCode(), 0);
    manager.close_all();
}

void TestVirtualPortAccess::crashed_run_leftovers_removed()
{
    DeviceFolder folder;
    const QString v = folder.file(QStringLiteral("ttyV"));
    // A live pair of another program at ttyV2 and ttyV3 is someone's.
    ForeignSocat live(v + "2", v + "3");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(v + "2") && QFileInfo::exists(v + "3"), 10000);
    const QString live_target = QFileInfo(v + "2").symLinkTarget();
    // A run that crashed: the links of its socat, killed outright, stay at ttyV0 and ttyV1. One
    // dangles; the other leads to a pty whose number another program has been given since (here
    // the live pair's, which names other links).
    QVERIFY(QFile::link(live_target, v + "0"));
    QVERIFY(QFile::link(folder.file(QStringLiteral("pts-gone")), v + "1"));
    QVERIFY(QFileInfo::exists(v + "0") && is_link(v + "1") && !QFileInfo::exists(v + "1"));

    VirtualPortManager manager(places_in(folder.path()));
    const auto first = manager.create_virtual_port_pair();
    QCOMPARE(first.size(), 2);
    QCOMPARE(first[0]->com, v + "0");
    QCOMPARE(first[1]->com, v + "1");
    QVERIFY(QFileInfo(v + "0").symLinkTarget() != live_target);
    QVERIFY(QFileInfo::exists(v + "1"));
    const auto second = manager.create_virtual_port_pair();
    QCOMPARE(second.size(), 2);
    QCOMPARE(second[0]->com, v + "4");
    QCOMPARE(QFileInfo(v + "2").symLinkTarget(), live_target);
    QVERIFY(carries_bytes(v + "2", v + "3"));
    manager.close_all();
}

CORVANE_TEST_MAIN(TestVirtualPortAccess)
#include "test_virtual_port_access.moc"
