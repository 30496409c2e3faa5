// The message tab's text rules: HEX form and display rule, the log filter, port and address
// checks, the local address list, and the HEX send toggle's rewrites.

#include "test_main.h"

#include "common/hex_text.h"
#include "message/message_records.h"
#include "message/message_text.h"

#include <QHostAddress>
#include <QNetworkInterface>

#include <net/if.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

// Checks the message tab's text helpers by feeding them fixed input and comparing the exact
// output. Most checks are table-driven: Qt Test runs a slot once for each row that the slot of the
// same name ending in _data has filled in, and QFETCH reads the row's columns by name. The record
// list is checked against a plain vector filled in step with it, with the single-record filter
// rule as the reference. One check leaves the fixed input behind: a helper thread enters its own
// network namespace, builds interfaces there with the ip program, and the main thread judges the
// lists it brings back.
extern char **environ;

namespace {

// Runs a program with an argument vector on the calling thread (so in that thread's network
// namespace) and returns its exit status.
int run_program(const QStringList &arguments)
{
    // Owns the bytes that argv points into, so it has to stay alive and unchanged until the spawn
    // call has returned.
    QList<QByteArray> storage;
    std::vector<char *> argv;
    for (const QString &argument : arguments)
        storage << argument.toLocal8Bit();
    for (QByteArray &item : storage)
        argv.push_back(item.data());
    // The spawn call finds the end of the vector by this null pointer, as there is no count.
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp looks the program up in PATH and returns an error number instead of setting
    // errno, so any non-zero result means there is no child to wait for.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    // A signal can interrupt the wait before the child has ended; trying again gets the real
    // status and leaves no zombie behind.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit status and gives -1, so a caller that tests for
    // non-zero catches it together with a failed start and a failed command.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// The object has no fields, so each test builds its own data and none depends on what an earlier
// one left behind.
class TestMessageText : public QObject
{
    Q_OBJECT

private slots:
    void hex_form_of_bytes()
    {
        QCOMPARE(common::hex_form(QByteArray()), QString());
        QCOMPARE(common::hex_form(QByteArray("\x41\x0a", 2)), QStringLiteral("41 0A"));
        // The length is given because the first byte is zero; without it the byte array would be
        // taken as empty.
        QCOMPARE(common::hex_form(QByteArray("\x00\xff\x7f", 3)), QStringLiteral("00 FF 7F"));
    }

    void received_bytes_display()
    {
        QCOMPARE(message::received_display_form("Hi", false), QStringLiteral("Hi"));
        QCOMPARE(message::received_display_form("Hi", true), QStringLiteral("48 69"));
        // The first two bytes of U+4E2D, and its last byte alone: both give U+FFFD.
        const QString head = message::received_display_form(QByteArray("a\xe4\xb8", 3), false);
        // The literal is in two parts because b is a hexadecimal digit and would otherwise be read
        // as part of the \xad escape.
        const QString tail = message::received_display_form(QByteArray("\xad" "b", 2), false);
        // Only the presence of U+FFFD is checked, not how many there are, so the decoder may
        // replace a broken sequence as a whole or byte by byte.
        QVERIFY(head.startsWith(QLatin1Char('a')) && head.contains(QChar(0xFFFD)));
        QVERIFY(tail.endsWith(QLatin1Char('b')) && tail.contains(QChar(0xFFFD)));
        // A NUL byte is a character like any other; what follows it is shown too.
        QCOMPARE(message::received_display_form(QByteArray("ab\0cd", 5), false), QString::fromLatin1("ab\0cd", 5));
    }

    void content_display_rule_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("shown");
        QTest::newRow("notice") << "Server stopped" << "53 65 72 76 65 72 20 73 74 6F 70 70 65 64";
        // Content made up only of hexadecimal digits counts as HEX already and stays as it is,
        // instead of becoming 63 61 66 65.
        QTest::newRow("hex-looking word") << "cafe" << "cafe";
        QTest::newRow("upper hex word") << "BEEF" << "BEEF";
        // Pairs with blanks between them are left alone too, so content that was logged in HEX
        // form is not converted a second time.
        QTest::newRow("logged hex") << "48 69 0A" << "48 69 0A";
        QTest::newRow("empty") << "" << "";
        // The conversion works on the UTF-8 bytes: U+00E9 gives C3 A9, not E9.
        QTest::newRow("non-ascii") << QString::fromUtf8("é") << "C3 A9";
        // A blank may stand between digits but a tab may not, so this is converted as text: 4 is
        // 34, 1 is 31, the tab is 09.
        QTest::newRow("tab is not allowed") << "41\t42" << "34 31 09 34 32";
    }

    void content_display_rule()
    {
        QFETCH(QString, content);
        QFETCH(QString, shown);
        QCOMPARE(message::content_display_form(content, true), shown);
        // Each row also runs with the display switched off, where the content has to come back
        // untouched.
        QCOMPARE(message::content_display_form(content, false), content);
    }

    void filter_rules_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("passes");
        QTest::newRow("all") << "System" << "TCP Server" << "All" << "" << true;
        QTest::newRow("tcp keeps receive") << "TCP Receive" << "1.2.3.4:5" << "TCP" << "" << true;
        // The rule looks at the type and not at the source: TCP in the source does not save a
        // record of type System.
        QTest::newRow("tcp hides tcp notices") << "System" << "TCP Client" << "TCP" << "" << false;
        QTest::newRow("udp keeps send") << "UDP Send" << "x" << "UDP" << "" << true;
        QTest::newRow("udp hides tcp") << "TCP Send" << "x" << "UDP" << "" << false;
        QTest::newRow("lower-case type") << "udp thing" << "x" << "UDP" << "" << true;
        QTest::newRow("other rule lets all pass") << "System" << "x" << "" << "" << true;
        QTest::newRow("search any case") << "System" << "TCP Client" << "All" << "client" << true;
        QTest::newRow("search misses") << "System" << "TCP Client" << "All" << "udp" << false;
        // Both conditions have to hold. The search finds "client" in the source, but the type
        // fails the UDP rule.
        QTest::newRow("search and rule") << "TCP Send" << "TCP Client" << "UDP" << "client" << false;
    }

    void filter_rules()
    {
        QFETCH(QString, type);
        QFETCH(QString, source);
        QFETCH(QString, rule);
        QFETCH(QString, search);
        QFETCH(bool, passes);
        // The time, destination and content are fixed and contain none of the search words in the
        // table, so a match can only come from the type or the source.
        const MessageRecord record{QStringLiteral("10:11:12"), type, source, QStringLiteral("Info"),
                                   QStringLiteral("payload")};
        QCOMPARE(message::record_passes_filter(record, rule, QStringLiteral("All"), search), passes);
    }

    void kept_list_reads_back_and_filters_as_the_record_rule_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("search");
        QTest::newRow("everything") << "All" << "";
        QTest::newRow("inside a field") << "All" << "server";
        QTest::newRow("type rule") << "TCP" << "";
        QTest::newRow("rule and search") << "UDP" << "4.5";
        // In Unicode the lower case of U+0130 is two characters, i and a combining dot, so folding
        // case can change a text's length; a search that assumes equal lengths would go wrong
        // here.
        QTest::newRow("dotted capital i") << "All" << QString(QChar(0x0130)).toLower();
        QTest::newRow("sharp s") << "All" << QString::fromUtf8("straße");
        QTest::newRow("latin-1 letter") << "All" << QString::fromUtf8("é");
        QTest::newRow("replacement character") << "All" << QString(QChar(0xFFFD));
        QTest::newRow("hex form") << "All" << "ff 00";
        // Begins like a HEX form but has a character that no HEX form contains, so a shortcut for
        // HEX searches must not take it for one.
        QTest::newRow("hex form, not hex") << "All" << "ff x";
        QTest::newRow("time") << "All" << "10:11";
        QTest::newRow("cjk") << "All" << QString::fromUtf8("中");
        QTest::newRow("missing") << "All" << "nowhere";
    }

    // The compact list hands back every record as it was logged, and its filter (narrowing from
    // an earlier run included) passes exactly the records that the record rule passes.
    void kept_list_reads_back_and_filters_as_the_record_rule()
    {
        QFETCH(QString, rule);
        QFETCH(QString, search);
        MessageRecordList list;
        // The plain reference: every record goes into both containers in the same order, so an
        // index means the same record in each.
        QVector<MessageRecord> expected;
        const auto text = [&](const QString &type, const QString &source, const QString &content) {
            const MessageRecord record{QStringLiteral("10:11:12"), type, source, QStringLiteral("Info"), content};
            list.append(record);
            expected << record;
        };
        // The list is given the raw bytes and the HEX flag, while the reference holds the finished
        // display text; the two agree only if the list produces the same form when it is read.
        const auto received = [&](const QString &type, const QByteArray &bytes, bool hex) {
            list.append_received(QStringLiteral("10:11:13"), type, QStringLiteral("1.2.3.4:5"),
                                 QStringLiteral("127.0.0.1:9"), bytes, hex);
            expected << MessageRecord{QStringLiteral("10:11:13"), type, QStringLiteral("1.2.3.4:5"),
                                      QStringLiteral("127.0.0.1:9"), message::received_display_form(bytes, hex)};
        };
        text(QStringLiteral("System"), QStringLiteral("TCP Server"), QStringLiteral("Server started on 1.2.3.4:5"));
        text(QStringLiteral("TCP Send"), QStringLiteral("a"), QString::fromUtf8("Caf\xc3\xa9 STRASSE"));
        // The literal is split before the last e for the same reason: the letter would be read as
        // part of the \x9f escape.
        text(QStringLiteral("UDP Send"), QStringLiteral("b"), QString::fromUtf8("\xe4\xb8\xad \xc4\xb0 Stra\xc3\x9f" "e"));
        // Half of a surrogate pair has no valid UTF-8 form, so a list that kept its text simply as
        // UTF-8 could not give this content back.
        text(QStringLiteral("System"), QStringLiteral("c"), QString(QChar(0xD800)) + QStringLiteral("lone"));
        text(QStringLiteral("System"), QStringLiteral("d"), QString());
        received(QStringLiteral("UDP Receive"), QByteArray("plain ascii Server"), false);
        received(QStringLiteral("TCP Receive"), QByteArray("\xff\x00\x80\x41\xc3", 5), false);
        received(QStringLiteral("TCP Receive"), QByteArray("\xe4\xb8\xad\xc3\x89"), false);
        received(QStringLiteral("UDP Receive"), QByteArray("\xff\x00\x41", 3), true);
        received(QStringLiteral("UDP Receive"), QByteArray(), false);

        // Comes before the loop because QCOMPARE leaves the test on failure, which keeps the index
        // within both containers.
        QCOMPARE(list.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(list.at(i).time, expected[i].time);
            QCOMPARE(list.at(i).type, expected[i].type);
            QCOMPARE(list.at(i).source, expected[i].source);
            QCOMPARE(list.at(i).destination, expected[i].destination);
            QCOMPARE(list.at(i).content, expected[i].content);
        }
        // Collected in rising order, so the list's filter has to return its indices in that order
        // as well.
        std::vector<quint32> want;
        for (int i = 0; i < expected.size(); ++i) {
            if (message::record_passes_filter(expected[i], rule, QStringLiteral("All"), search))
                want.push_back(quint32(i));
        }
        QCOMPARE(list.filter(rule, QStringLiteral("All"), search), want);
        // Narrowing: from the records that passed a shorter search, and the ones added since.
        const std::vector<quint32> wider = list.filter(rule, QStringLiteral("All"), search.left(1), nullptr);
        // A record that contains the whole search also contains its first character, so the wider
        // result holds every record that can still pass. The last argument tells how many records
        // that result covers; here it is all of them, so nothing is left to look at afresh.
        QCOMPARE(list.filter(rule, QStringLiteral("All"), search, &wider, list.size()), want);
        const std::vector<quint32> earlier = list.filter(rule, QStringLiteral("All"), search.left(1), nullptr);
        std::vector<quint32> head;
        for (quint32 i : earlier) {
            if (i < 4)
                head.push_back(i);
        }
        // Here the earlier result covers only records 0 to 3, so 4 to 9 must be tested from
        // scratch. With "server", the search for "s" passes 0 to 3, narrowing leaves 0, and the
        // fresh part adds 5, giving 0 and 5.
        QCOMPARE(list.filter(rule, QStringLiteral("All"), search, &head, 4), want);

        list.clear();
        QVERIFY(list.isEmpty());
        QVERIFY(list.filter(rule, QStringLiteral("All"), search).empty());
    }

    void search_looks_at_kept_content_and_time()
    {
        const MessageRecord record{QStringLiteral("10:11:12"), QStringLiteral("System"), QStringLiteral("UDP"),
                                   QStringLiteral("Info"), QStringLiteral("Bound To 1.2.3.4")};
        QVERIFY(message::record_passes_filter(record, QStringLiteral("All"), QStringLiteral("All"), QStringLiteral("bound to")));
        QVERIFY(message::record_passes_filter(record, QStringLiteral("All"), QStringLiteral("All"), QStringLiteral("11:12")));
    }

    void port_text_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint64>("port");
        QTest::newRow("plain") << "8080" << true << qint64(8080);
        QTest::newRow("blanks") << "  80 \t" << true << qint64(80);
        // Parsing accepts any whole number, 0 and negatives included; whether it is a usable port
        // is left to the caller.
        QTest::newRow("zero") << "0" << true << qint64(0);
        QTest::newRow("negative") << "-1" << true << qint64(-1);
        // The 23 digits do not fit in 64 bits. The result is pinned to 2^40, still far above
        // 65535, so a range check afterwards sees a number that is too big and not one that has
        // wrapped round into range.
        QTest::newRow("too big stays big") << "99999999999999999999999" << true << (qint64(1) << 40);
        QTest::newRow("trailing letter") << "80a" << false << qint64(0);
        QTest::newRow("blank only") << "  " << false << qint64(0);
        QTest::newRow("inner blank") << "8 0" << false << qint64(0);
        QTest::newRow("hex") << "0x50" << false << qint64(0);
    }

    void port_text()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(qint64, port);
        qint64 value = 0;
        QString reason;
        QCOMPARE(message::parse_port_text(text, value, &reason), ok);
        // The value matters only on success. On failure the reason has to quote the text as typed,
        // blanks included.
        if (ok)
            QCOMPARE(value, port);
        else
            QVERIFY(reason.contains(text));
    }

    void ipv4_text_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::newRow("dotted") << "127.0.0.1" << true;
        QTest::newRow("short form") << "127.1" << true;
        QTest::newRow("one number") << "2130706433" << true;
        QTest::newRow("hex part") << "0x7f.1" << true;
        QTest::newRow("host name") << "localhost" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("out of range") << "256.0.0.1" << false;
        QTest::newRow("trailing dot text") << "1.2.3.4x" << false;
    }

    void ipv4_text()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QCOMPARE(message::is_ipv4_text(text), ok);
    }

    void local_address_selection()
    {
        const QHostAddress loop(QStringLiteral("127.0.0.1"));
        const QHostAddress other_loop(QStringLiteral("127.0.1.1"));
        const QHostAddress a(QStringLiteral("192.168.1.5"));
        const QHostAddress b(QStringLiteral("10.0.0.7"));
        const QHostAddress link(QStringLiteral("169.254.3.4"));
        const QHostAddress v6(QStringLiteral("fe80::1"));
        QCOMPARE(message::select_local_ipv4({}), QStringList{QStringLiteral("127.0.0.1")});
        QCOMPARE(message::select_local_ipv4({{loop, v6}, {other_loop}}), QStringList{QStringLiteral("127.0.0.1")});
        QCOMPARE(message::select_local_ipv4({{loop}, {a, v6, link}, {b, a}}),
                 (QStringList{QStringLiteral("192.168.1.5"), QStringLiteral("169.254.3.4"), QStringLiteral("10.0.0.7"),
                              QStringLiteral("192.168.1.5")}));
    }

    // The real interface listing, in a network namespace of this test's own (the namespace is per
    // thread, so only a helper thread moves into it).
    void local_addresses_of_a_namespace()
    {
        QStringList before_links;
        QStringList with_links;
        // Qt's check macros return from the function they stand in, so the thread only notes what
        // went wrong and the test's own thread judges it after the join.
        QString failure;
        bool a_first = true;
        std::thread worker([&] {
            // Needs a privilege the test may not have. The wording of this message matters: its
            // beginning is what later turns the failure into a skip.
            if (unshare(CLONE_NEWNET) != 0) {
                failure = QStringLiteral("no network namespace: %1").arg(QString::fromLocal8Bit(strerror(errno)));
                return;
            }
            const auto list_now = [] {
                QList<QList<QHostAddress>> by_interface;
                for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
                    QList<QHostAddress> addresses;
                    for (const QNetworkAddressEntry &entry : interface.addressEntries())
                        addresses << entry.ip();
                    by_interface << addresses;
                }
                return message::select_local_ipv4(by_interface);
            };
            // A new namespace has only a loopback interface that is still down, so this listing
            // has to give the fallback.
            before_links = list_now();
            // Linux allows 15 characters for an interface name; the prefix, a process id of up to
            // seven digits and the letter take 11.
            const QString a = QStringLiteral("cvm%1a").arg(getpid());
            const QString b = QStringLiteral("cvm%1b").arg(getpid());
            if (run_program({QStringLiteral("ip"), QStringLiteral("link"), QStringLiteral("add"), a,
                             QStringLiteral("type"), QStringLiteral("veth"), QStringLiteral("peer"),
                             QStringLiteral("name"), b}) != 0) {
                failure = QStringLiteral("ip link add failed");
                return;
            }
            const QList<QStringList> steps = {
                {QStringLiteral("ip"), QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")},
                {QStringLiteral("ip"), QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("10.77.1.1/24"), QStringLiteral("dev"), a},
                {QStringLiteral("ip"), QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("10.88.8.8/32"), QStringLiteral("dev"), a},
                {QStringLiteral("ip"), QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("10.77.1.2/24"), QStringLiteral("dev"), b},
                {QStringLiteral("ip"), QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("10.88.8.8/32"), QStringLiteral("dev"), b},
            };
            for (const QStringList &step : steps) {
                if (run_program(step) != 0) {
                    failure = QStringLiteral("%1 failed").arg(step.join(QLatin1Char(' ')));
                    return;
                }
            }
            // This listing and the index lookup after it have to run on this thread, since the new
            // interfaces do not exist in the namespace of the main thread.
            with_links = list_now();
            // Interfaces come in index order; a veth's peer may be made first.
            a_first = if_nametoindex(a.toLocal8Bit().constData()) < if_nametoindex(b.toLocal8Bit().constData());
        });
        // The variables captured by reference are read only after this, so they need no lock.
        worker.join();
        if (failure.startsWith(QLatin1String("no network namespace")))
            QSKIP(qPrintable(failure));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(before_links, QStringList{QStringLiteral("127.0.0.1")});
        const QStringList on_a{QStringLiteral("10.77.1.1"), QStringLiteral("10.88.8.8")};
        const QStringList on_b{QStringLiteral("10.77.1.2"), QStringLiteral("10.88.8.8")};
        QCOMPARE(with_links, a_first ? on_a + on_b : on_b + on_a);
    }

    void hex_send_on_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<QString>("result");
        QTest::newRow("digits are paired") << "48656C6C6F" << true << "48 65 6C 6C 6F";
        QTest::newRow("case kept, breaks dropped") << "4865\r\n6c6C" << true << "48 65 6c 6C";
        QTest::newRow("text gives code points") << "Hello" << true << "48 65 6C 6C 6F";
        QTest::newRow("spaced pairs stay") << "48 65 6C" << false << "";
        // Three digits cannot be split into pairs, so the box is taken as text although every
        // character is a hexadecimal digit.
        QTest::newRow("odd digits are text") << "ABC" << true << "41 42 43";
        QTest::newRow("blank and break as code points") << "x y\n" << true << "78 20 79 0A";
        QTest::newRow("tab is kept as text") << "41\t42" << true << "34 31 09 34 32";
        QTest::newRow("only blanks stay") << "  \n" << false << "";
        // Text is written as code points and not as UTF-8, which would be E4 B8 AD.
        QTest::newRow("wide character") << QString(QChar(0x4E2D)) << true << "4E2D";
        // One code point gives one number; the two UTF-16 halves, D83D and DE00, must not appear.
        QTest::newRow("outside the BMP") << QString::fromUcs4(U"\U0001F600") << true << "1F600";
        QTest::newRow("empty box") << "" << false << "";
    }

    void hex_send_on()
    {
        QFETCH(QString, box);
        QFETCH(bool, changed);
        QFETCH(QString, result);
        const message::HexToggleResult out = message::hex_send_turned_on(box);
        QCOMPARE(out.changed, changed);
        if (changed)
            QCOMPARE(out.text, result);
    }

    void hex_send_off_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("error");
        QTest::newRow("utf-8 back to text") << "48 65 6C 6C 6F" << true << "Hello" << false;
        QTest::newRow("code point read as bytes") << "4E2D" << true << "N-" << false;
        // Bytes that do not decode stay in HEX form. The result still counts as changed, although
        // the text is the same as before.
        QTest::newRow("not utf-8 stays paired") << "FF FE" << true << "FF FE" << false;
        // C0 AF is an overlong form of the slash, which strict UTF-8 forbids, so the digits are
        // only paired.
        QTest::newRow("unpaired digits get paired") << "C0AF\n41" << true << "C0 AF 41" << false;
        QTest::newRow("utf-8 of a wide character") << "E4 B8 AD" << true << QString(QChar(0x4E2D)) << false;
        QTest::newRow("surrogate is not utf-8") << "EDA080" << true << "ED A0 80" << false;
        QTest::newRow("NUL byte kept") << "41 00 42" << true << QString::fromLatin1("A\0B", 3) << false;
        // Three digits leave half a byte over: the box is left alone and, unlike text that is not
        // HEX, this reports no error.
        QTest::newRow("odd count stays") << "48 6" << false << "" << false;
        QTest::newRow("not hex") << "zz yy" << false << "" << true;
        QTest::newRow("empty") << "" << false << "" << false;
    }

    void hex_send_off()
    {
        QFETCH(QString, box);
        QFETCH(bool, changed);
        QFETCH(QString, result);
        QFETCH(bool, error);
        const message::HexToggleResult out = message::hex_send_turned_off(box);
        QCOMPARE(out.changed, changed);
        QCOMPARE(!out.error.isEmpty(), error);
        if (changed)
            QCOMPARE(out.text, result);
    }

    void wide_character_round_trip()
    {
        const message::HexToggleResult on = message::hex_send_turned_on(QString(QChar(0x4E2D)));
        QCOMPARE(on.text, QStringLiteral("4E2D"));
        // Switching on and off again is not a round trip for wide characters: on writes the code
        // point 4E2D, off reads it as the bytes 4E and 2D, which are N and a hyphen.
        QCOMPARE(message::hex_send_turned_off(on.text).text, QStringLiteral("N-"));
    }
};

CORVANE_TEST_MAIN(TestMessageText)
#include "test_message_text.moc"
