/*
 * Tests the translation catalogue, which load_translations returns as one table of key to text per
 * language, and the functions that read it. The first tests compare whole tables with the key
 * lists at the top, then check chosen texts word for word. The later ones run lookup_text,
 * fill_placeholders and normalized_language on small inputs. Tests share no changing state and can
 * run in any order. A new catalogue key must also enter one of the lists, and its placeholder list
 * too if its text holds {}.
 */
#include "common/catalogue.h"
#include "test_main.h"

#include <QRegularExpression>
#include <QSet>

namespace {

// Drops the texts and keeps the keys as a set, so that two tables compare equal whatever their
// hash order or language.
QSet<QString> keys_of(const QHash<QString, QString> &table)
{
    QSet<QString> keys;
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        keys.insert(it.key());
    return keys;
}

// Keys that the serial tab's line control, modem lines, status bar and background sends added to the
// 170 of the catalogue; those with one placeholder are listed again below.
const QStringList kSerialAdditions = {
    "data_bits", "flow_control", "dtr", "rts", "send_break", "modem_line_on", "modem_line_off",
    "modem_line_unavailable", "no_modem_lines", "modem_control_failed", "invalid_baud_rate", "settings_refused",
    "flow_none", "port_state_open", "port_state_closed", "port_state_gone", "send_progress", "stop_send",
    "send_stopped", "send_no_progress", "bytes_written"};
// A subset of the list above: these keys are repeated here, and only the full list counts towards
// the table size.
const QStringList kSerialAdditionsWithPlaceholder = {
    "modem_line_on", "modem_line_off", "modem_line_unavailable", "modem_control_failed", "invalid_baud_rate",
    "settings_refused", "send_progress", "send_stopped", "send_no_progress", "bytes_written"};
// Keys that the serial tab's receive logging and send-box loading added to the 170 of the catalogue;
// those with one placeholder are listed again below.
const QStringList kDisplayAdditions = {"log_to_file", "log_file_title", "log_file_error", "load_not_regular_file",
                                       "load_file_too_large"};
const QStringList kDisplayAdditionsWithPlaceholder = {"log_file_error", "load_file_too_large"};
// The key that the message tab's count of datagrams dropped by the system added; it has one placeholder.
const QStringList kMessageAdditions = {"udp_dropped"};
const QStringList kMessageAdditionsWithPlaceholder = {"udp_dropped"};
// Keys that the window's keys (named in tooltips) and the missing-font notice added.
const QStringList kShellAdditions = {"exit_key_tip", "chinese_font_missing", "send_key_tip", "search_key_tip"};

// English of the rows that only give a Chinese text: the key's words with initial capitals, "IP" upper case.
QString english_by_rule(const QString &key)
{
    // For example, "local_ip" splits into "local" and "ip" and comes back as "Local IP". Only a
    // whole word "ip" goes to upper case.
    QStringList words = key.split(QLatin1Char('_'));
    for (QString &word : words)
        word = word == QLatin1String("ip") ? QStringLiteral("IP") : word.left(1).toUpper() + word.mid(1);
    return words.join(QLatin1Char(' '));
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data supplies the rows
// for the slot of the same name without the ending. Renaming one of such a pair means renaming
// both.
class CatalogueTest : public QObject
{
    Q_OBJECT

private slots:
    void both_languages_hold_the_same_keys()
    {
        const Catalogue catalogue = load_translations();
        QCOMPARE(catalogue.keys().size(), 2);
        // The sum is 170 + 21 + 5 + 1 + 4 = 201. A key named in two lists would be counted twice
        // and fail here.
        QCOMPARE(catalogue.value(QStringLiteral("en")).size(),
                 170 + kSerialAdditions.size() + kDisplayAdditions.size() + kMessageAdditions.size() +
                     kShellAdditions.size());
        // The total alone would still match if one key had replaced another; this loop names the
        // key that is gone.
        for (const QString &key : kSerialAdditions + kDisplayAdditions + kMessageAdditions + kShellAdditions)
            QVERIFY2(catalogue.value(QStringLiteral("en")).contains(key), qPrintable(key));
        // Equal sets also carry the size check over to the Chinese table.
        QCOMPARE(keys_of(catalogue.value(QStringLiteral("en"))), keys_of(catalogue.value(QStringLiteral("zh"))));
        // Lower-case words joined by single underscores: "send_count" passes, while a digit, a
        // capital or a doubled underscore fails.
        for (const QString &key : keys_of(catalogue.value(QStringLiteral("en"))))
            QVERIFY2(QRegularExpression(QStringLiteral("^[a-z]+(_[a-z]+)*$")).match(key).hasMatch(), qPrintable(key));
    }

    void exactly_eleven_keys_carry_one_placeholder()
    {
        // The eleven belong to the 170 base keys. The additions bring 10 + 2 + 1 more, so 24 keys
        // are compared below.
        const QSet<QString> expected = {
            "send_count", "receive_count", "rate", "serial_open_failed", "read_serial_error", "save_file_error",
            "load_file_error", "send_failed", "discovery_error", "discovery_completed", "confirm_delete_message"};
        QSet<QString> with_additions = expected;
        // The shell additions are left out, so a placeholder in one of their texts fails the
        // comparison.
        for (const QString &key :
             kSerialAdditionsWithPlaceholder + kDisplayAdditionsWithPlaceholder + kMessageAdditionsWithPlaceholder)
            with_additions.insert(key);
        const Catalogue catalogue = load_translations();
        for (const QString language : {"en", "zh"}) {
            QSet<QString> found;
            // A named copy lets cbegin and cend come from the same table object.
            const auto table = catalogue.value(language);
            for (auto it = table.cbegin(); it != table.cend(); ++it) {
                const int count = it.value().count(QStringLiteral("{}"));
                // With two placeholders and a single argument, fill_placeholders would hand the
                // text back unfilled.
                QVERIFY2(count <= 1, qPrintable(it.key()));
                if (count == 1)
                    found.insert(it.key());
            }
            // Fails both for a placeholder lost in translation and for an extra one, so a key
            // takes the same arguments in either language.
            QCOMPARE(found, with_additions);
        }
    }

    void texts_stand_as_written()
    {
        const Catalogue c = load_translations();
        const auto en = c.value(QStringLiteral("en"));
        const auto zh = c.value(QStringLiteral("zh"));
        QCOMPARE(en.value("confirm_delete_message"),
                 QStringLiteral("Delete virtual port '{}'?\nThis will also delete the paired port."));
        QCOMPARE(zh.value("confirm_delete_message"),
                 QStringLiteral("确定要删除虚拟串口 '{}' 吗？\n注意：这将删除配对的另一个端口。"));
        // Full-width and ASCII colons differ on purpose.
        QCOMPARE(zh.value("filter_rule"), QStringLiteral("过滤规则："));
        QCOMPARE(zh.value("type_label"), QStringLiteral("连接方式:"));
        QCOMPARE(zh.value("send_interval"), QStringLiteral("发送间隔（毫秒）"));
        QCOMPARE(zh.value("discovery_completed"), QStringLiteral("接口发现完成，共发现 {} 个接口"));
        // The names of the two languages do not change when the language does.
        QCOMPARE(en.value("chinese"), zh.value("chinese"));
        QCOMPARE(en.value("english"), zh.value("english"));
        // The "missing key" row of the lookup test relies on this key being absent.
        QVERIFY(!en.contains(QStringLiteral("confirm")));
    }

    void rule_rows_read_as_their_words()
    {
        const QStringList rule_keys = {
            "added_serial_ports", "baud_rate", "stop_bit", "data_send", "open_file_source", "load_file",
            "loop_count", "auto_reply", "custom_reply", "send", "data_receive", "data_statistics", "clear_stats",
            "local_ip", "local_port", "target_ip", "target_port", "message_send", "auto_send", "clear",
            "auto_clear", "time", "type", "source", "content", "discovery_settings", "netmask", "status",
            "refresh", "delete", "delete_virtual_serial", "virtual_serial_ports"};
        const auto en = load_translations().value(QStringLiteral("en"));
        // A key missing from the table yields a null string, which cannot equal its words, so it
        // fails too.
        for (const QString &key : rule_keys)
            QCOMPARE(en.value(key), english_by_rule(key));
        // A fixed text checks the rule itself, since the loop would accept a mistake made alike in
        // the helper and the table.
        QCOMPARE(en.value("local_ip"), QStringLiteral("Local IP"));
    }

    void lookup_fills_placeholders_data()
    {
        // Each row streams its values in the order of these columns, and QFETCH must name the same
        // types.
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        // An unknown key comes back as its own name, and arguments given with it are dropped.
        QTest::newRow("missing key") << "en" << "confirm" << QStringList() << "confirm";
        QTest::newRow("missing key with args") << "en" << "no_such_key" << QStringList{"x"} << "no_such_key";
        // Without arguments the raw text is returned, braces included.
        QTest::newRow("no args keeps braces") << "en" << "send_count" << QStringList() << "Send: {} bytes";
        QTest::newRow("one arg") << "en" << "send_count" << QStringList{"5"} << "Send: 5 bytes";
        QTest::newRow("extra args ignored") << "en" << "rate" << QStringList{"7", "8"} << "Rate: 7 B/s";
        QTest::newRow("chinese") << "zh" << "send_count" << QStringList{"5"} << "发送: 5 字节";
        QTest::newRow("arg with braces not re-filled") << "en" << "send_failed" << QStringList{"{}"}
                                                        << "Send failed: {}";
        QTest::newRow("two lines") << "en" << "confirm_delete_message" << QStringList{"ttyV0"}
                                   << "Delete virtual port 'ttyV0'?\nThis will also delete the paired port.";
    }

    void lookup_fills_placeholders()
    {
        QFETCH(QString, language);
        QFETCH(QString, key);
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        QCOMPARE(lookup_text(load_translations(), language, key, args), expected);
    }

    void fill_failures_return_the_text_unfilled_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        // Filling is all or nothing: one argument for two placeholders gives the text back whole,
        // not "a and {}".
        QTest::newRow("too few args") << "{} and {}" << QStringList{"a"} << "{} and {}";
        QTest::newRow("stray open brace") << "a { b {}" << QStringList{"x"} << "a { b {}";
        // The stray brace comes after a valid placeholder, so a replacement already made must be
        // discarded: the result is not "x }".
        QTest::newRow("stray close brace") << "{} }" << QStringList{"x"} << "{} }";
        QTest::newRow("named field") << "{name}" << QStringList{"x"} << "{name}";
        // Arguments go in from left to right; this row and the last show calls that succeed.
        QTest::newRow("two filled") << "{}+{}" << QStringList{"1", "2"} << "1+2";
        // The brace is the last character, so there is no next one to look at.
        QTest::newRow("brace at end") << "x {" << QStringList{"1"} << "x {";
        QTest::newRow("no placeholder") << "plain" << QStringList{"1"} << "plain";
    }

    void fill_failures_return_the_text_unfilled()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        QCOMPARE(fill_placeholders(text, args), expected);
    }

    void only_known_languages_pass()
    {
        QCOMPARE(normalized_language("zh"), QStringLiteral("zh"));
        QCOMPARE(normalized_language("en"), QStringLiteral("en"));
        // Other codes fall back to English, and the match is case-sensitive, so "ZH" does too.
        QCOMPARE(normalized_language("fr"), QStringLiteral("en"));
        QCOMPARE(normalized_language("ZH"), QStringLiteral("en"));
        QCOMPARE(normalized_language(""), QStringLiteral("en"));
    }
};

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// after it; without it the meta-object code would be missing at link time.
CORVANE_TEST_MAIN(CatalogueTest)
#include "test_catalogue.moc"
