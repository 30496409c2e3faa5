/*
 * Checks the pure text and byte helpers behind a serial view: escaping for display, echo lines,
 * choosing text or hex for received bytes, cutting data into chunks, adapting the poll size,
 * suffix and reply bytes, port list merging and settings parsing. Nearly all of it is
 * table-driven: a data slot fills rows of inputs and expected results, and Qt Test runs the slot
 * of the matching name once for each row. No port is opened and no state is shared between rows,
 * so their order doesn't matter. The last slot makes its comparisons directly, without a table.
 */
#include "common/hex_text.h"
#include "serial/serial_text.h"
#include "test_main.h"

using namespace serial;

namespace {

// Builds the string for one code point. Above U+FFFF the result holds two QChars, so U+1F600
// becomes the pair D83D DE00, which a single QChar could not hold.
QString u(char32_t code_point)
{
    // The length of 1 is required: the pointer refers to a single value with no terminating zero
    // after it.
    return QString::fromUcs4(&code_point, 1);
}

} // namespace

// Qt Test pairs a slot with its table by name, foo with foo_data, so both must be renamed
// together. QFETCH likewise finds a column by the exact name and type given to addColumn; a
// mismatch shows up at run time, not when compiling.
class TestSerialText : public QObject
{
    Q_OBJECT

private slots:
    void escaped_form_data();
    void escaped_form();
    void echo_line_data();
    void echo_line();
    void chunk_text_data();
    void chunk_text();
    void chunk_cut_data();
    void chunk_cut();
    void next_poll_bound_data();
    void next_poll_bound();
    void suffix_bytes_data();
    void suffix_bytes();
    void auto_reply_bytes_data();
    void auto_reply_bytes();
    void port_list_order_and_merge_data();
    void port_list_order_and_merge();
    void line_ends_and_settings_texts();
};

void TestSerialText::escaped_form_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("control in the middle") << QStringLiteral("A\u0001B") << QStringLiteral("A\\x01B");
    QTest::newRow("backslash, tab, lf, cr") << QStringLiteral("a\\b\tc\nd\re") << QStringLiteral("a\\\\b\\tc\\nd\\re");
    QTest::newRow("nul and del") << QString(QChar(0)) + QStringLiteral("\u007f") << QStringLiteral("\\x00\\x7f");
    QTest::newRow("single quote alone stays") << QStringLiteral("it's\u0001") << QStringLiteral("it's\\x01");
    // A single quote gets a backslash when the text also holds a double quote; the double quote
    // itself stays bare. The rows on either side pin the two cases with one kind of quote, where
    // nothing is escaped.
    QTest::newRow("single with double is escaped") << QStringLiteral("'\"\u0001") << QStringLiteral("\\'\"\\x01");
    QTest::newRow("double quote alone stays") << QStringLiteral("\"q\"") << QStringLiteral("\"q\"");
    QTest::newRow("space stays, other spaces escaped") << QStringLiteral(" \u00a0\u3000") << QStringLiteral(" \\xa0\\u3000");
    QTest::newRow("C1 control, format, line and paragraph separators")
        << QStringLiteral("\u0085\u200b\u2028\u2029") << QStringLiteral("\\x85\\u200b\\u2028\\u2029");
    QTest::newRow("private use and unassigned") << QStringLiteral("\ue000\u0378") << QStringLiteral("\\ue000\\u0378");
    QTest::newRow("printable non-ASCII stays") << QStringLiteral("é中") << QStringLiteral("é中");
    // Outside the BMP the category is that of the code point, not of its two surrogates.
    QTest::newRow("emoji stays") << u(0x1F600) << u(0x1F600);
    QTest::newRow("tag character (Cf) beyond the BMP") << u(0xE0001) << QStringLiteral("\\U000e0001");
    QTest::newRow("unassigned beyond the BMP") << u(0x10FFFF) << QStringLiteral("\\U0010ffff");
    QTest::newRow("private use plane") << u(0xF0000) << QStringLiteral("\\U000f0000");
    // A high surrogate with no partner is not a character, so it is built straight from a QChar
    // and is expected as a four-digit escape of its own unit.
    QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << QStringLiteral("\\ud800");
}

void TestSerialText::escaped_form()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    // The serial:: prefix is needed although the namespace is imported: inside the class the plain
    // name finds the slot itself first. The same holds for the other slots named after the
    // function they test.
    QCOMPARE(serial::escaped_form(text), shown);
}

void TestSerialText::echo_line_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QString>("echo");
    QTest::newRow("plain") << "AT" << false << "[Send] AT\n";
    QTest::newRow("tabs and line breaks are not escaped") << "a\tb\r\nc" << false << "[Send] a\tb\r\nc\n";
    // The U+0001 switches the whole text to the escaped form, so the tab and the backslash, which
    // would otherwise stay as typed, are escaped too. The closing newline is added after escaping
    // and stays a real one.
    QTest::newRow("one control character escapes the whole text")
        << QStringLiteral("a\tb\u0001\\") << false << QStringLiteral("[Send] a\\tb\\x01\\\\\n");
    QTest::newRow("non-printable but not a control character stays") << QStringLiteral("a\u00a0b") << false
                                                                     << QStringLiteral("[Send] a\u00a0b\n");
    // With hex set, even a control character does not trigger escaping: the U+0001 comes back raw.
    QTest::newRow("hex shows the typed text") << QStringLiteral("01 02\n\u0001") << true
                                              << QStringLiteral("[Send] 01 02\n\u0001\n");
}

void TestSerialText::echo_line()
{
    QFETCH(QString, text);
    QFETCH(bool, hex);
    QFETCH(QString, echo);
    QCOMPARE(serial::echo_line(text, hex), echo);
}

void TestSerialText::chunk_text_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QString>("shown");
    // A plain string literal in a row is stored as a QString, which suits this column; a
    // QByteArray column needs the explicit type.
    QTest::newRow("text") << QByteArray("Hello") << false << "Hello";
    QTest::newRow("hex display") << QByteArray("\r\n") << true << "0D 0A";
    QTest::newRow("cr lf as text") << QByteArray("\r\n") << false << "\r\n";
    QTest::newRow("invalid byte") << QByteArray("\xff") << false << "FF";
    QTest::newRow("one bad byte turns the whole chunk to hex") << QByteArray("ok\xff") << false << "6F 6B FF";
    // C3 A9 is one character. When its halves come in separate calls, each is invalid alone and
    // shows as hex; nothing is carried from one call to the next.
    QTest::newRow("first half of a character") << QByteArray("\xc3") << false << "C3";
    QTest::newRow("second half of a character") << QByteArray("\xa9") << false << "A9";
    QTest::newRow("whole character") << QByteArray("\xc3\xa9") << false << QStringLiteral("é");
    QTest::newRow("four-byte character") << QByteArray("\xf0\x9f\x98\x80") << false << u(0x1F600);
    // C0 AF would decode to a slash, which has a one-byte form. A lenient decoder would accept it;
    // here such overlong forms count as invalid and give hex.
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << false << "C0 AF";
    QTest::newRow("overlong three-byte") << QByteArray("\xe0\x80\xaf") << false << "E0 80 AF";
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << false << "ED A0 80";
    // These bytes work out to U+110000, one past the last code point.
    QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false << "F4 90 80 80";
    QTest::newRow("byte-order mark stays") << QByteArray("\xef\xbb\xbfx") << false << QStringLiteral("\ufeffx");
    // The explicit length of 3 keeps the nul and the b; without it the array would end at the
    // first zero byte.
    QTest::newRow("nul is text") << QByteArray("a\0b", 3) << false << QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    // The fault comes after 37 valid bytes, and those must still turn to hex. Each repeated "61 "
    // brings its own separator, so the final 80 follows without a trailing space.
    QTest::newRow("long ascii then a bad byte") << QByteArray(37, 'a') + "\x80" << false
                                                << QStringLiteral("61 ").repeated(37) + QStringLiteral("80");
}

void TestSerialText::chunk_text()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, hex);
    QFETCH(QString, shown);
    QCOMPARE(serial::chunk_text(data, hex), shown);
}

void TestSerialText::chunk_cut_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("cut");
    const QByteArray euro("\xE2\x82\xAC");
    const QByteArray emoji("\xF0\x9F\x98\x80");
    QTest::newRow("fits whole") << QByteArray("abcdef") << 6 << 6;
    QTest::newRow("ASCII cut at the bound") << QByteArray("abcdef") << 4 << 4;
    QTest::newRow("before a three-byte character") << "ab" + euro + "cd" << 2 << 2;
    // The bytes are 61 62 E2 82 AC 63 64. A bound of 3 falls between E2 and 82, so the cut moves
    // back to 2, in front of the whole character.
    QTest::newRow("one byte into it") << "ab" + euro + "cd" << 3 << 2;
    QTest::newRow("two bytes into it") << "ab" + euro + "cd" << 4 << 2;
    QTest::newRow("right after it") << "ab" + euro + "cd" << 5 << 5;
    QTest::newRow("three bytes into a four-byte character") << "a" + emoji + "b" << 4 << 1;
    // The literal is split in two because a hex escape takes every hex digit that follows; joined,
    // the b would become part of \xA9.
    QTest::newRow("two-byte character split") << QByteArray("a\xC3\xA9" "b") << 2 << 1;
    // Moving back to the start of the character would give 0, an empty chunk and no progress, so
    // the bound of 2 is kept.
    QTest::newRow("split sequence at the very start is cut anyway") << euro + euro << 2 << 2;
    // Here the cut moves forward, from between CR and LF to after the LF. The result can therefore
    // exceed max by one, which callers must allow for.
    QTest::newRow("CR LF is kept together") << QByteArray("abc\r\ndef") << 4 << 5;
    QTest::newRow("cut after the LF stays") << QByteArray("abc\r\ndef") << 5 << 5;
    QTest::newRow("cut before the CR stays") << QByteArray("abc\r\ndef") << 3 << 3;
    QTest::newRow("CR alone may end a chunk") << QByteArray("abc\rdef") << 4 << 4;
    // The byte at 6 is a continuation byte, and so are those at 5 and 4; the lead byte at 3 is
    // three steps back, the furthest a four-byte sequence can need.
    QTest::newRow("binary bytes: at most three back") << QByteArray("\xF0\xF0\xF0\xF0\x80\x80\x80\x80") << 6 << 3;
    // Positions 5, 4, 3 and 2 all hold continuation bytes, so no lead byte is found within three
    // steps and the bound itself is used.
    QTest::newRow("continuation bytes only: cut at the bound") << QByteArray(8, '\x80') << 5 << 5;
}

// A cut never makes a chunk show differently from the whole: no split UTF-8 sequence (it would
// show as HEX), no CR LF split in two (it would be two line breaks).
void TestSerialText::chunk_cut()
{
    QFETCH(QByteArray, data);
    QFETCH(int, max);
    QFETCH(int, cut);
    QCOMPARE(serial::chunk_cut(data, max), qint64(cut));
}

void TestSerialText::next_poll_bound_data()
{
    QTest::addColumn<qint64>("bound");
    QTest::addColumn<qint64>("taken");
    QTest::addColumn<qint64>("elapsed_ns");
    QTest::addColumn<qint64>("next");
    const qint64 smallest = serial::kSmallestPoll;
    const qint64 largest = serial::kLargestPoll;
    const qint64 budget = serial::kPollBudgetNs;
    QTest::newRow("full and quick: doubles") << smallest << smallest << budget / 4 << 2 * smallest;
    QTest::newRow("full and quick at the top: stays") << largest << largest << budget / 4 << largest;
    QTest::newRow("part of the bound: stays") << 4 * smallest << smallest << budget / 4 << 4 * smallest;
    // Together with the first row this brackets the growth threshold: a full poll doubles the
    // bound at a quarter of the budget but no longer at three quarters. The exact point between
    // them is not pinned here.
    QTest::newRow("full, within the budget: stays") << 4 * smallest << 4 * smallest << budget * 3 / 4 << 4 * smallest;
    QTest::newRow("over the budget: halves") << 4 * smallest << 4 * smallest << budget * 2 << 2 * smallest;
    QTest::newRow("over the budget at the bottom: stays") << smallest << smallest << budget * 10 << smallest;
    // Shrinking depends on time alone: 10 bytes are far from a full poll, yet taking twice the
    // budget still halves the bound.
    QTest::newRow("over the budget with a small chunk: halves") << largest << qint64(10) << budget * 2 << largest / 2;
    // A chunk may run one byte past its bound to keep CR LF whole, so "full" has to mean at least
    // the bound, not exactly equal to it.
    QTest::newRow("CR LF one byte past a full bound: doubles") << smallest << smallest + 1 << qint64(0) << 2 * smallest;
}

// The poll's bound grows only while showing whole polls is cheap and shrinks as soon as one costs
// more than the budget, within its two limits.
void TestSerialText::next_poll_bound()
{
    QFETCH(qint64, bound);
    QFETCH(qint64, taken);
    QFETCH(qint64, elapsed_ns);
    QFETCH(qint64, next);
    QCOMPARE(serial::next_poll_bound(bound, taken, elapsed_ns), next);
}

void TestSerialText::suffix_bytes_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("default") << "\\r\\n" << QByteArray("\r\n");
    // The field holds a backslash and a t, and both are sent as they are; of the typed escapes
    // here, \r and \n are the ones converted.
    QTest::newRow("tab is not interpreted") << "\\t" << QByteArray("\\t");
    QTest::newRow("empty") << "" << QByteArray();
    QTest::newRow("mixed") << "x\\n\\r\\\\" << QByteArray("x\n\r\\\\");
    QTest::newRow("utf-8") << QStringLiteral("é\\n") << QByteArray("\xc3\xa9\n");
    // \r is replaced first: the backslash of "\\r" pairs with r, the one left stays.
    QTest::newRow("double backslash before r") << "\\\\r" << QByteArray("\\\r");
}

void TestSerialText::suffix_bytes()
{
    QFETCH(QString, field);
    QFETCH(QByteArray, bytes);
    QCOMPARE(serial::suffix_bytes(field), bytes);
}

void TestSerialText::auto_reply_bytes_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("text") << "OK" << false << QByteArray("OK");
    QTest::newRow("hex") << "4F 4b" << true << QByteArray("OK");
    // Spaces are dropped before the digits are paired: "4 F4B" becomes 4F4B, then the bytes 4F and
    // 4B. Pairing within each group would fail on the lone 4.
    QTest::newRow("hex pairs across spaces") << "4 F4B" << true << QByteArray("OK");
    QTest::newRow("not hex falls back to text") << "ZZ" << true << QByteArray("ZZ");
    // Three digits don't make whole bytes, so the entire reply is sent as text rather than the one
    // valid pair.
    QTest::newRow("odd digits fall back") << "4F4" << true << QByteArray("4F4");
    QTest::newRow("a tab is not a space") << "4F\t4B" << true << QByteArray("4F\t4B");
    QTest::newRow("hex text in text mode") << "4F" << false << QByteArray("4F");
}

void TestSerialText::auto_reply_bytes()
{
    QFETCH(QString, reply);
    QFETCH(bool, hex);
    QFETCH(QByteArray, bytes);
    QCOMPARE(serial::auto_reply_bytes(reply, hex), bytes);
}

void TestSerialText::port_list_order_and_merge_data()
{
    QTest::addColumn<QStringList>("patterns");
    QTest::addColumn<QStringList>("library");
    QTest::addColumn<QStringList>("expected");
    // Ports are compared character by character, not by number, so ttyS10 comes before ttyS2.
    QTest::newRow("character-code order")
        << QStringList {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS10", "/dev/ttyS2", "/dev/ttyUSB0", "/dev/ttyACM0", "/dev/ttyV0"}
        << QStringList {}
        << QStringList {"/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS10", "/dev/ttyS2", "/dev/ttyUSB0", "/dev/ttyV0"};
    // Duplicates go both across the two lists (ttyS0) and within one of them (ttyAMA0 twice), and
    // the merged result is sorted as a whole.
    QTest::newRow("listed by both only once") << QStringList {"/dev/ttyUSB0", "/dev/ttyS0"}
                                              << QStringList {"/dev/ttyS0", "/dev/ttyAMA0", "/dev/ttyAMA0"}
                                              << QStringList {"/dev/ttyAMA0", "/dev/ttyS0", "/dev/ttyUSB0"};
    QTest::newRow("library only") << QStringList {} << QStringList {"/dev/rfcomm0"} << QStringList {"/dev/rfcomm0"};
    QTest::newRow("nothing") << QStringList {} << QStringList {} << QStringList {};
    QTest::newRow("upper case before lower case") << QStringList {"/dev/ttyVa", "/dev/ttyVB"} << QStringList {}
                                                  << QStringList {"/dev/ttyVB", "/dev/ttyVa"};
    // By code point, U+FF5E comes before U+1F600 although its UTF-16 unit is larger.
    QTest::newRow("code points beyond the BMP") << QStringList {"/dev/x" + u(0x1F600), "/dev/x" + u(0xFF5E)}
                                                << QStringList {}
                                                << QStringList {"/dev/x" + u(0xFF5E), "/dev/x" + u(0x1F600)};
}

void TestSerialText::port_list_order_and_merge()
{
    QFETCH(QStringList, patterns);
    QFETCH(QStringList, library);
    QFETCH(QStringList, expected);
    QCOMPARE(merged_port_list(patterns, library), expected);
}

void TestSerialText::line_ends_and_settings_texts()
{
    // CR LF counts as one break and a lone CR as another, so the closing CR CR LF gives two
    // newlines, not three.
    QCOMPARE(normalize_line_ends(QStringLiteral("a\r\nb\rc\nd\r\r\n")), QStringLiteral("a\nb\nc\nd\n\n"));
    QCOMPARE(common::hex_form(QByteArray("\r\nA")), QStringLiteral("0D 0A 41"));
    QCOMPARE(common::hex_form(QByteArray()), QString());
    // The offset is that of the lead byte C3 at 3, where the broken sequence starts, not of the
    // bracket at 4 that breaks it. Valid data gives -1.
    QCOMPARE(utf8_error_offset(QByteArray("abc\xc3(")), 3);
    QCOMPARE(utf8_error_offset(QByteArray("abc")), -1);

    QCOMPARE(parity_from_text("NONE"), SerialParity::None);
    QCOMPARE(parity_from_text("EVEN"), SerialParity::Even);
    QCOMPARE(parity_from_text("ODD"), SerialParity::Odd);
    QCOMPARE(parity_from_text("MARK"), SerialParity::Mark);
    QCOMPARE(parity_from_text("SPACE"), SerialParity::Space);
    // Matching is case-sensitive, and unknown text falls back to a default instead of failing:
    // None for parity, One for stop bits.
    QCOMPARE(parity_from_text("even"), SerialParity::None);
    QCOMPARE(stop_bits_from_text("1"), SerialStopBits::One);
    QCOMPARE(stop_bits_from_text("1.5"), SerialStopBits::OneAndHalf);
    QCOMPARE(stop_bits_from_text("2"), SerialStopBits::Two);
    QCOMPARE(stop_bits_from_text("3"), SerialStopBits::One);
}

// The .moc include after this is needed because the Q_OBJECT class is defined in a .cpp file, so
// its generated code has to be compiled here.
CORVANE_TEST_MAIN(TestSerialText)
#include "test_serial_text.moc"
