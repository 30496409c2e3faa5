// The text store's line breaks, chunks, edits and wrap against a plain model, and the view over it.
#include "common/log_text_view.h"
#include "common/text_store.h"
#include "test_main.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QClipboard>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

#include <vector>

namespace {

using text_store::normalized_utf8;

// Fixed widths: narrow 64 units, "W" twice that, combining marks nothing; ten narrow
// characters a row, at most sixteen characters a row, tab stops every four narrow characters.
TextMetrics test_metrics(qint64 width = 64 * 10)
{
    TextMetrics m;
    for (int c = 0; c < 128; ++c)
        m.ascii[size_t(c)] = c == 'W' ? 128 : c < 32 ? 0 : 64;
    // A width for each length of UTF-8 sequence, so that a character read from the wrong bytes
    // shows in the rows.
    m.other = [](char32_t cp) -> qint32 {
        if (cp < 0x80)
            return 64 * 7; // never asked: ASCII has its table
        if (cp >= 0x300 && cp < 0x370)
            return 0;
        return cp < 0x800 ? 96 : cp < 0x10000 ? 128 : 192;
    };
    m.tab = 64 * 4;
    m.width = width;
    m.max_row_chars = 16;
    return m;
}

// The wrap rule written out once over the whole text: the start of every row. A character that
// does not fit (a blank may hang past the edge) moves down with the rest of its row after the row's
// last blank or tab; without one it starts the row itself.
std::vector<qint64> model_rows(const QByteArray &text, const TextMetrics &m)
{
    std::vector<qint64> starts {0};
    qint64 x = 0;
    int chars = 0;
    qint64 brk = -1;
    qint64 brk_x = 0;
    int brk_chars = 0;
    const QString s = text_store::decoded(text);
    qint64 pos = 0;
    const auto row_at = [&](qint64 start, qint64 new_x, int new_chars) {
        starts.push_back(start);
        x = new_x;
        chars = new_chars;
        brk = -1;
    };
    for (int i = 0; i < s.size();) {
        const char32_t cp = s.at(i).isHighSurrogate() ? QChar::surrogateToUcs4(s.at(i), s.at(i + 1)) : s.at(i).unicode();
        const int units = cp > 0xFFFF ? 2 : 1;
        // Worked out rather than encoded: an allocation per character made this test take minutes
        // under AddressSanitizer, which records every allocation's stack.
        const qint64 bytes = QChar::isSurrogate(cp) ? s.mid(i, units).toUtf8().size()
                             : cp < 0x80                ? 1
                             : cp < 0x800               ? 2
                             : cp < 0x10000             ? 3
                                                        : 4;
        if (cp == '\n') {
            row_at(pos + 1, 0, 0);
        } else {
            qint64 w = cp == '\t' ? m.tab - x % m.tab : cp < 128 ? m.ascii[size_t(cp)] : m.other(cp);
            const auto too_long = [&] { return (chars > 0 && x + w > m.width && cp != ' ') || chars >= m.max_row_chars; };
            if (too_long() && brk >= 0) {
                row_at(brk, x - brk_x, chars - brk_chars);
                if (cp == '\t')
                    w = m.tab - x % m.tab;
            }
            if (too_long()) {
                row_at(pos, 0, 0);
                if (cp == '\t')
                    w = m.tab;
            }
            x += w;
            ++chars;
            if (cp == ' ' || cp == '\t') {
                brk = pos + bytes;
                brk_x = x;
                brk_chars = chars;
            }
        }
        pos += bytes;
        i += units;
    }
    return starts;
}

// Compares every question the store answers with the model of its text.
bool matches_model(TextStore &store, const QByteArray &text, QString *why)
{
    if (store.size() != text.size() || store.bytes(0, store.size()) != text) {
        *why = QStringLiteral("text differs");
        return false;
    }
    const std::vector<qint64> rows = model_rows(text, store.metrics());
    if (store.row_count() != qint64(rows.size())) {
        *why = QStringLiteral("row count %1, model %2").arg(store.row_count()).arg(rows.size());
        return false;
    }
    // Every row near the start and the end, a spread of rows in between.
    const size_t stride = std::max<size_t>(1, rows.size() / 300);
    for (size_t r = 0; r < rows.size(); ++r) {
        if (r > 100 && r + 100 < rows.size() && r % stride != 0)
            continue;
        if (store.row_start(qint64(r)) != rows[r]) {
            *why = QStringLiteral("row %1 starts at %2, model %3").arg(r).arg(store.row_start(qint64(r))).arg(rows[r]);
            return false;
        }
        const qint64 next = r + 1 < rows.size() ? rows[r + 1] : text.size();
        qint64 end = 0;
        qint64 got_next = 0;
        store.row_bounds(rows[r], &end, &got_next);
        const qint64 model_end = next > rows[r] && r + 1 < rows.size() && text.at(int(next - 1)) == '\n' ? next - 1 : next;
        if (got_next != next || end != model_end) {
            *why = QStringLiteral("row %1 bounds %2..%3, model %4..%5").arg(r).arg(end).arg(got_next).arg(model_end).arg(next);
            return false;
        }
        // The row's first and last characters, and one in between.
        const qint64 last = store.previous_char(next);
        for (qint64 pos : {rows[r], last, store.previous_char(rows[r] + (next - rows[r]) / 2 + 1)}) {
            if (pos < rows[r] || pos >= next)
                continue;
            if (store.row_of(pos) != qint64(r)) {
                *why = QStringLiteral("position %1 in row %2, model %3").arg(pos).arg(store.row_of(pos)).arg(r);
                return false;
            }
        }
    }
    return true;
}

class Random
{
public:
    explicit Random(quint32 seed)
        : state_(seed)
    {
    }
    int below(int n)
    {
        state_ = state_ * 1664525u + 1013904223u;
        return int((state_ >> 8) % quint32(n));
    }

private:
    quint32 state_;
};

QString random_piece(Random &random)
{
    static const QStringList parts = {
        QStringLiteral("abc"), QStringLiteral("W"), QStringLiteral("\n"), QStringLiteral("\t"),
        QStringLiteral("\u00e9"), QStringLiteral("\u4e2d\u6587"), QStringLiteral("e\u0301"),
        QStringLiteral("\U0001F600"), QStringLiteral("0123456789"), QStringLiteral(" "), QString(1, QChar(0))};
    QString piece;
    const int count = 1 + random.below(random.below(8) == 0 ? 2000 : 12);
    for (int i = 0; i < count; ++i)
        piece += parts.at(random.below(parts.size()));
    return piece;
}

} // namespace

class TestLogTextView : public QObject
{
    Q_OBJECT

private slots:
    void line_breaks_data();
    void line_breaks();
    void chunks_keep_every_character();
    void edits_and_wrap_follow_the_model();
    void view_follows_the_end();
    void view_edits_as_typed();
    void view_read_only_selects_and_copies();
    void view_mouse_places_the_cursor();
    void view_middle_click_pastes_the_selection();
    void view_moves_and_deletes_by_words_data();
    void view_moves_and_deletes_by_words();
    void view_menu_acts_on_what_it_was_opened_for();
};

void TestLogTextView::line_breaks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("utf8");
    QTest::newRow("CR LF is one break") << QStringLiteral("a\r\nb") << QByteArray("a\nb");
    QTest::newRow("lone CR") << QStringLiteral("a\rb") << QByteArray("a\nb");
    QTest::newRow("CR CR LF") << QStringLiteral("a\r\r\nb") << QByteArray("a\n\nb");
    QTest::newRow("CR at the end") << QStringLiteral("a\r") << QByteArray("a\n");
    QTest::newRow("LF CR is two") << QStringLiteral("\n\r") << QByteArray("\n\n");
    QTest::newRow("line and paragraph separators") << QStringLiteral("a\u2028b\u2029c") << QByteArray("a\nb\nc");
    QTest::newRow("frame marks") << QStringLiteral("a\ufdd0b\ufdd1") << QByteArray("a\nb\n");
    QTest::newRow("no-break space kept") << QStringLiteral("a\u00a0b") << QByteArray("a\xc2\xa0" "b");
    QTest::newRow("astral") << QStringLiteral("\U0001F600") << QByteArray("\xf0\x9f\x98\x80");
    QTest::newRow("lone surrogate") << QString(QChar(0xD800)) + QLatin1Char('x') << QByteArray("\xef\xbf\xbdx");
    QTest::newRow("NUL and controls kept") << QString::fromLatin1("a\0\x01\t", 4) << QByteArray("a\0\x01\t", 4);
}

void TestLogTextView::line_breaks()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, utf8);
    QCOMPARE(normalized_utf8(text), utf8);
    // Each piece keeps its own breaks: a CR that ends one and an LF that starts the next are two.
    LogTextView view;
    view.append_text(text.left(text.size() / 2));
    view.append_text(text.mid(text.size() / 2));
    QCOMPARE(view.toPlainText(), text_store::decoded(normalized_utf8(text.left(text.size() / 2)) + normalized_utf8(text.mid(text.size() / 2))));
    view.clear();
    view.append_text(QStringLiteral("A\r"));
    view.append_text(QStringLiteral("\nB"));
    QCOMPARE(view.toPlainText(), QStringLiteral("A\n\nB"));
}

void TestLogTextView::chunks_keep_every_character()
{
    TextStore store;
    store.set_metrics(test_metrics());
    Random random(7);
    QByteArray model;
    while (model.size() < 10 * TextStore::kChunk) {
        const QByteArray piece = normalized_utf8(random_piece(random));
        store.append(piece);
        model += piece;
    }
    QVERIFY(store.chunk_count() >= 10);
    // All but the last few chunks are held packed, and read back as they were.
    QVERIFY2(store.packed_count() >= store.chunk_count() - 5, qPrintable(QString::number(store.packed_count())));
    QVERIFY(store.packed_bytes() < model.size() / 2);
    QCOMPARE(store.size(), qint64(model.size()));
    QCOMPARE(store.to_string(), text_store::decoded(model));
    // Stepping by characters lands on every character start and nowhere else.
    int steps = 0;
    for (qint64 pos = 0; pos < store.size(); pos = store.next_char(pos)) {
        QVERIFY((static_cast<unsigned char>(model.at(int(pos))) & 0xC0) != 0x80);
        ++steps;
    }
    QCOMPARE(steps, text_store::decoded(model).toUcs4().size());
    for (qint64 pos = store.size(); pos > 0; pos = store.previous_char(pos))
        --steps;
    QCOMPARE(steps, 0);
    QString why;
    QVERIFY2(matches_model(store, model, &why), qPrintable(why));
}

// Appends, inserts and removals anywhere, across chunk boundaries, with the width changing: after
// each, every row, bound and position agrees with the wrap worked out afresh over the whole text.
void TestLogTextView::edits_and_wrap_follow_the_model()
{
    TextStore store;
    store.set_metrics(test_metrics());
    QByteArray model;
    Random random(2024);
    int most_chunks = 0;
    int most_packed = 0;
    const auto boundary = [&](qint64 pos) {
        while (pos > 0 && pos < model.size() && (static_cast<unsigned char>(model.at(int(pos))) & 0xC0) == 0x80)
            --pos;
        return pos;
    };
    for (int step = 0; step < 400; ++step) {
        const int op = random.below(10);
        if (op < 4 || model.isEmpty()) {
            // Now and then a burst, so that the text spans many chunks and old ones get packed.
            for (int k = random.below(4) == 0 ? 12 : 1; k > 0; --k) {
                const QByteArray piece = normalized_utf8(random_piece(random));
                store.append(piece);
                model += piece;
            }
        } else if (op < 7) {
            const qint64 pos = boundary(random.below(model.size() + 1));
            const QByteArray piece = normalized_utf8(random_piece(random));
            store.insert(pos, piece);
            model.insert(int(pos), piece);
        } else if (op < 9) {
            const qint64 from = boundary(random.below(model.size()));
            const qint64 to = boundary(std::min<qint64>(model.size(), from + 1 + random.below(random.below(8) == 0 ? 40000 : 30)));
            const qint64 end = to > from ? to : model.size();
            store.remove(from, end - from);
            model.remove(int(from), int(end - from));
        } else {
            store.set_width(64 * (3 + random.below(30)));
        }
        most_chunks = std::max(most_chunks, store.chunk_count());
        most_packed = std::max(most_packed, store.packed_count());
        // Queries come after some edits only, as the view asks once per frame.
        if (step % 7 == 0 || step > 390) {
            QString why;
            QVERIFY2(matches_model(store, model, &why), qPrintable(QStringLiteral("step %1: %2").arg(step).arg(why)));
        }
    }
    QVERIFY(most_chunks >= 8);
    QVERIFY(most_packed >= 2); // edits reached into packed chunks too
    store.clear();
    QCOMPARE(store.size(), qint64(0));
    QCOMPARE(store.row_count(), qint64(1));
}

void TestLogTextView::view_follows_the_end()
{
    LogTextView view;
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    for (int i = 0; i < 500; ++i)
        view.append_text(QStringLiteral("line %1\n").arg(i));
    // One endless line wraps into many rows; the end is in view after the frame.
    view.append_text(QString(200000, QLatin1Char('x')));
    QTRY_COMPARE(view.first_visible_row(), view.row_count() - view.visible_rows());
    QVERIFY(view.row_count() > 500 + 200000 / 200);
    QCOMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());

    // Scrolled back by the user, the view stays until the next append brings the end back.
    view.verticalScrollBar()->setValue(10);
    QTest::qWait(2 * LogTextView::kDefaultFrameMs);
    QCOMPARE(view.first_visible_row(), qint64(10));
    view.append_text(QStringLiteral("more"));
    QTRY_COMPARE(view.first_visible_row(), view.row_count() - view.visible_rows());

    // A narrower view wraps into more rows and still shows the end.
    const qint64 rows = view.row_count();
    view.resize(250, 300);
    QTRY_VERIFY(view.row_count() > rows);
    QCOMPARE(view.first_visible_row(), view.row_count() - view.visible_rows());

    // Scrolled back into the long line, the character shown first stays in the first row shown when
    // the width changes (its row number changes).
    view.verticalScrollBar()->setValue(900);
    const qint64 first = view.first_visible_position();
    QVERIFY(first > 500 * 8);
    view.resize(330, 300);
    QTRY_VERIFY(view.first_visible_row() != 900);
    QVERIFY2(view.first_visible_position() <= first && first - view.first_visible_position() < 200,
             qPrintable(QStringLiteral("%1 then %2").arg(first).arg(view.first_visible_position())));
}

void TestLogTextView::view_edits_as_typed()
{
    LogTextView view;
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.append_text(QStringLiteral("hello\nworld"));
    QTest::keyClicks(&view, QStringLiteral("!"));
    QTest::keyClick(&view, Qt::Key_Return);
    QTest::sendKeyEvent(QTest::Click, &view, Qt::Key_Eacute, QStringLiteral("\u00e9"), Qt::NoModifier);
    QTest::keyClicks(&view, QStringLiteral("x"));
    QCOMPARE(view.toPlainText(), QStringLiteral("hello\nworld!\n\u00e9x"));
    QTest::keyClick(&view, Qt::Key_Backspace);
    QTest::keyClick(&view, Qt::Key_Backspace); // a two-byte character goes whole
    QCOMPARE(view.toPlainText(), QStringLiteral("hello\nworld!\n"));

    QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_Delete);
    QTest::keyClick(&view, Qt::Key_Right);
    QTest::keyClick(&view, Qt::Key_End, Qt::ShiftModifier);
    QVERIFY(view.has_selection());
    QCOMPARE(view.selected_text(), QStringLiteral("llo"));
    QTest::keyClicks(&view, QStringLiteral("y"));
    QCOMPARE(view.toPlainText(), QStringLiteral("ey\nworld!\n"));
    QTest::keyClick(&view, Qt::Key_Down);
    QTest::keyClick(&view, Qt::Key_Tab);
    QCOMPARE(view.toPlainText(), QStringLiteral("ey\nwo\trld!\n"));

    // Copy and paste through the clipboard; select all and delete empties the view.
    view.selectAll();
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("ey\nwo\trld!\n"));
    QTest::keyClick(&view, Qt::Key_Delete);
    QCOMPARE(view.toPlainText(), QString());
    QGuiApplication::clipboard()->setText(QStringLiteral("p\r\nq"));
    QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(view.toPlainText(), QStringLiteral("p\nq"));

    // An append drops the selection and puts the cursor at the end.
    view.selectAll();
    view.append_text(QStringLiteral("!"));
    QVERIFY(!view.has_selection());
    QCOMPARE(view.cursor_position(), view.text_size());
}

void TestLogTextView::view_read_only_selects_and_copies()
{
    LogTextView view;
    view.setReadOnly(true);
    QVERIFY(view.isReadOnly());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.append_text(QStringLiteral("abc"));
    QTest::keyClicks(&view, QStringLiteral("xyz"));
    QTest::keyClick(&view, Qt::Key_Backspace);
    QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(view.toPlainText(), QStringLiteral("abc"));
    QTest::keyClick(&view, Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(view.selected_text(), QStringLiteral("c"));
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("c"));
}

void TestLogTextView::view_mouse_places_the_cursor()
{
    LogTextView view;
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.append_text(QStringLiteral("first\nsecond"));
    view.flush();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(1, 2));
    QCOMPARE(view.cursor_position(), qint64(0));
    // Below the text: the end; a drag from the start selects everything in between.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(300, 280));
    QCOMPARE(view.cursor_position(), view.text_size());
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, QPoint(1, 2));
    QCOMPARE(view.selected_text(), QStringLiteral("first\nsecond"));
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, QPoint(8, 2));
    QCOMPARE(view.selected_text(), QStringLiteral("first"));
    // A third click selects the whole line with its line break, as a text edit does.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(8, 2));
    QCOMPARE(view.selected_text(), QStringLiteral("first\n"));
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("first\n"));
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, QPoint(300, 280));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(300, 280));
    QCOMPARE(view.selected_text(), QStringLiteral("second"));
    // A click somewhere else is a click.
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, QPoint(8, 2));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(300, 280));
    QVERIFY(!view.has_selection());
}

// The middle button pastes the X selection where it is clicked, the view's own selection dropped,
// as a text edit does; a read-only view takes nothing. (Run on an X server: the offscreen platform
// has no selection.)
void TestLogTextView::view_middle_click_pastes_the_selection()
{
    if (!QGuiApplication::clipboard()->supportsSelection())
        QSKIP("this platform has no X selection; test_log_text_view_x11 runs this on Xvfb");
    LogTextView view;
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.append_text(QStringLiteral("first\nsecond"));
    view.flush();
    QGuiApplication::clipboard()->setText(QStringLiteral("XY\nZ"), QClipboard::Selection);
    view.set_cursor_position(2);
    view.set_cursor_position(4, true);
    // At the start of the second row.
    const int second_row_y = view.fontMetrics().height() * 3 / 2;
    QTest::mouseClick(view.viewport(), Qt::MiddleButton, {}, QPoint(1, second_row_y));
    QCOMPARE(view.toPlainText(), QStringLiteral("first\nXY\nZsecond"));
    QCOMPARE(view.cursor_position(), qint64(10));
    QVERIFY(!view.has_selection());
    // The left button and a read-only view paste nothing.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(1, 2));
    view.setReadOnly(true);
    QTest::mouseClick(view.viewport(), Qt::MiddleButton, {}, QPoint(1, 2));
    QCOMPARE(view.toPlainText(), QStringLiteral("first\nXY\nZsecond"));
}

// Ctrl with the arrows moves by words, with Shift selects by words, with Backspace and Delete
// deletes a word, as in Qt's own plain text edit given the same keys (the oracle here), whether
// the view's rows wrap or not.
void TestLogTextView::view_moves_and_deletes_by_words_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("one row a line") << 900;
    QTest::newRow("wrapped rows") << 90;
}

void TestLogTextView::view_moves_and_deletes_by_words()
{
    QFETCH(int, width);
    const QString text = QStringLiteral("[08:58:46] AT+CSQ=1, ok  done\n\n\tsecond_line 42 end\nx");
    LogTextView view;
    QPlainTextEdit edit;
    for (QWidget *widget : {static_cast<QWidget *>(&view), static_cast<QWidget *>(&edit)}) {
        widget->resize(width, 300);
        widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(widget));
    }
    view.append_text(text);
    edit.setPlainText(text);
    QVERIFY(width > 200 || view.row_count() > 6);
    // Empty while the two agree on the text, the cursor and the selection.
    const auto differs = [&](const char *step) -> QString {
        const QTextCursor cursor = edit.textCursor();
        QString selected = cursor.selectedText();
        selected.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        if (view.cursor_position() == cursor.position() && view.selected_text() == selected
            && view.toPlainText() == edit.toPlainText())
            return QString();
        return QStringLiteral("%1: view at %2 \"%3\", edit at %4 \"%5\"")
            .arg(QLatin1String(step))
            .arg(view.cursor_position())
            .arg(view.toPlainText())
            .arg(cursor.position())
            .arg(edit.toPlainText());
    };
#define SAME(step) QVERIFY2(differs(step).isEmpty(), qPrintable(differs(step)))
    const auto both = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(&view, key, modifiers);
        QTest::keyClick(&edit, key, modifiers);
    };
    both(Qt::Key_Home, Qt::ControlModifier);
    SAME("start");
    for (int i = 0; i < 16; ++i) {
        both(Qt::Key_Right, Qt::ControlModifier);
        SAME("word right");
    }
    for (int i = 0; i < 16; ++i) {
        both(Qt::Key_Left, Qt::ControlModifier);
        SAME("word left");
    }
    both(Qt::Key_Right, Qt::ControlModifier);
    for (int i = 0; i < 3; ++i) {
        both(Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
        SAME("select word right");
    }
    both(Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
    SAME("select word left");
    both(Qt::Key_End, Qt::ControlModifier);
    for (int i = 0; i < 4; ++i) {
        both(Qt::Key_Backspace, Qt::ControlModifier);
        SAME("delete word back");
    }
    both(Qt::Key_Home, Qt::ControlModifier);
    for (int i = 0; i < 3; ++i) {
        both(Qt::Key_Delete, Qt::ControlModifier);
        SAME("delete word forward");
    }

    // Read-only, words still move the cursor but delete nothing.
    view.setReadOnly(true);
    const QString kept = view.toPlainText();
    QTest::keyClick(&view, Qt::Key_Right, Qt::ControlModifier);
    QVERIFY(view.cursor_position() > 0);
    QTest::keyClick(&view, Qt::Key_Delete, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_Backspace, Qt::ControlModifier);
    QCOMPARE(view.toPlainText(), kept);
#undef SAME
}

// The context menu's actions take the selection the menu was opened on, even when text appended
// meanwhile (a device goes on sending) has dropped the selection: Cut puts on the clipboard what
// it removes, Copy copies it.
void TestLogTextView::view_menu_acts_on_what_it_was_opened_for()
{
    LogTextView view;
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const auto menu_action = [&](const QString &name) -> QAction * {
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 10), view.mapToGlobal(QPoint(20, 10)));
        QCoreApplication::sendEvent(view.viewport(), &event);
        QMenu *menu = view.findChild<QMenu *>();
        if (!menu)
            return nullptr;
        for (QAction *action : menu->actions())
            if (action->text().remove(QLatin1Char('&')).startsWith(name))
                return action;
        return nullptr;
    };
    const auto close_menus = [&] {
        for (QMenu *menu : view.findChildren<QMenu *>())
            menu->close();
        QTRY_VERIFY(view.findChildren<QMenu *>().isEmpty());
    };

    view.append_text(QStringLiteral("first line\nsecond"));
    view.set_cursor_position(0);
    view.set_cursor_position(5, true); // "first"
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QAction *copy = menu_action(QStringLiteral("Copy"));
    QVERIFY(copy);
    QVERIFY(copy->isEnabled());
    view.append_text(QStringLiteral(" more"));
    QVERIFY(!view.has_selection());
    copy->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("first"));
    close_menus();

    view.set_cursor_position(6);
    view.set_cursor_position(10, true); // "line"
    QAction *cut = menu_action(QStringLiteral("Cut"));
    QVERIFY(cut);
    view.append_text(QStringLiteral("!"));
    cut->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("line"));
    QCOMPARE(view.toPlainText(), QStringLiteral("first \nsecond more!"));
    close_menus();

    view.set_cursor_position(0);
    view.set_cursor_position(6, true); // "first "
    QAction *remove = menu_action(QStringLiteral("Delete"));
    QVERIFY(remove);
    view.append_text(QStringLiteral("?"));
    remove->trigger();
    QCOMPARE(view.toPlainText(), QStringLiteral("\nsecond more!?"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("line"));
    close_menus();
}

CORVANE_TEST_MAIN(TestLogTextView)
#include "test_log_text_view.moc"
