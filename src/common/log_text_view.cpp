// LogTextView: painting, scrolling, selection and editing over a TextStore.
#include "common/log_text_view.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextLayout>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Shows and edits a text held as UTF-8 in store_, where painting lays out only the rows in view.
// Positions are byte offsets, and cursor_ and anchor_ span the selection; each row is decoded to
// UTF-16 for a short-lived QTextLayout, with indexes converted both ways. Widths go to the store
// in 1/64 pixel, and ensure_metrics must run before row numbers are used. Appends only change
// state and start frame_, whose flush updates the scroll range and repaints, while edits and key
// moves end in move_cursor, which brings the caret into view. follow_end_ records whether the view
// sticks to the end.
qint32 to_units(qreal px)
{
    return qint32(std::lround(px * 64));
}

// The shortcut follows a tab, which QMenu shows as its shortcut column. UnknownKey yields no
// shortcut, so the text stays as it is.
QString menu_text(const char *text, QKeySequence::StandardKey key)
{
    // The texts (and their translations) of Qt's own text edits.
    QString out = QCoreApplication::translate("QWidgetTextControl", text);
    const QString shortcut = QKeySequence(key).toString(QKeySequence::NativeText);
    if (!shortcut.isEmpty())
        out += QLatin1Char('\t') + shortcut;
    return out;
}

// Marks count as part of a word so that a letter followed by a combining accent is not split.
bool is_word_char(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c.isMark();
}

} // namespace

LogTextView::LogTextView(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    // Rows are wrapped to the viewport width, so there is nothing to scroll sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, true);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    // One shot per frame: the first append starts it and later ones join the same repaint.
    frame_.setSingleShot(true);
    frame_.setInterval(kDefaultFrameMs);
    connect(&frame_, &QTimer::timeout, this, [this] { flush(); });
    pack_.setSingleShot(true);
    pack_.setInterval(kDefaultFrameMs);
    // Each run gets a limited budget and starts the timer again while pack_cold returns false,
    // which spreads a backlog over many turns of the event loop.
    connect(&pack_, &QTimer::timeout, this, [this] {
        if (!store_.pack_cold(TextStore::kPackBudgetUs))
            pack_.start();
    });
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    // The flash time covers a shown and a hidden phase, so one toggle takes half of it: 1000 ms
    // gives 500. The fallback keeps the timer off an interval of 0.
    blink_.setInterval(flash > 0 ? flash / 2 : 500);
    connect(&blink_, &QTimer::timeout, this, [this] {
        caret_on_ = !caret_on_;
        viewport()->update();
    });
    // Scrolling by the user and by code both end up here. Code that changes the range therefore
    // saves follow_end_ first and puts it back afterwards.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { follow_end_ = value >= verticalScrollBar()->maximum(); });
}

LogTextView::~LogTextView() = default;

void LogTextView::append_text(const QString &text)
{
    append_utf8(text_store::normalized_utf8(text));
}

// The bytes are stored as given, so they must already be in the form normalized_utf8 produces.
// Rows are not laid out here, which keeps many small appends cheap.
void LogTextView::append_utf8(const QByteArray &utf8)
{
    if (utf8.isEmpty())
        return;
    store_.append(utf8);
    // The caret moves to the new end and any selection is dropped.
    cursor_ = anchor_ = store_.size();
    upstream_ = false;
    follow_end_ = true;
    // A running timer is left alone; restarting it on each append would put the frame off for as
    // long as text keeps coming.
    if (!frame_.isActive())
        frame_.start();
}

void LogTextView::clear()
{
    store_.clear();
    cursor_ = anchor_ = 0;
    upstream_ = false;
    // A pending frame has nothing left to do, as the range and the repaint are handled right
    // below.
    frame_.stop();
    update_scroll_range();
    viewport()->update();
}

void LogTextView::setReadOnly(bool read_only)
{
    read_only_ = read_only;
    setAttribute(Qt::WA_InputMethodEnabled, !read_only);
    viewport()->setCursor(read_only ? Qt::ArrowCursor : Qt::IBeamCursor);
    viewport()->update();
}

void LogTextView::selectAll()
{
    anchor_ = 0;
    // Set directly rather than through move_cursor, so the view stays where it is instead of
    // scrolling to the end.
    cursor_ = store_.size();
    upstream_ = false;
    viewport()->update();
}

QString LogTextView::selected_text() const
{
    const qint64 lo = std::min(cursor_, anchor_);
    return store_.text(lo, std::max(cursor_, anchor_) - lo);
}

// Clamps pos to the text, but does not move it to a character boundary; the caller must pass the
// byte offset of one.
void LogTextView::set_cursor_position(qint64 pos, bool keep_anchor)
{
    move_cursor(std::max<qint64>(0, std::min(pos, store_.size())), keep_anchor);
}

void LogTextView::flush()
{
    // Showing the view and changing its font call this directly, so a timeout still pending is
    // dropped to avoid a second pass.
    frame_.stop();
    // Chunks a flood left unpacked are packed a little at a time, between frames.
    if (!store_.pack_cold(TextStore::kPackBudgetUs))
        pack_.start();
    if (!isVisible())
        return; // laid out when shown
    // The range has to grow before the bar is moved, or setValue would stop at the old maximum.
    update_scroll_range();
    if (follow_end_)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    viewport()->update();
}

qint64 LogTextView::row_count()
{
    ensure_metrics();
    return store_.row_count();
}

qint64 LogTextView::first_visible_row() const
{
    // One scroll step is one row, so the bar's value is itself a row number.
    return verticalScrollBar()->value();
}

qint64 LogTextView::first_visible_position()
{
    ensure_metrics();
    return store_.row_start(first_visible_row());
}

int LogTextView::visible_rows() const
{
    // Counts whole rows only: 192 px between the margins and 18 px lines give 10. The result is at
    // least 1, so paging always has a distance to move.
    return std::max(1, (viewport()->height() - 2 * margin_) / std::max(1, line_height_));
}

// Hands the present width to the store on each call, but measures the font only while
// metrics_dirty_ is set.
void LogTextView::ensure_metrics()
{
    const qint64 width = to_units(std::max(1, viewport()->width() - 2 * margin_));
    if (!metrics_dirty_) {
        store_.set_width(width);
        return;
    }
    metrics_dirty_ = false;
    const QFont shown = font();
    const QFontMetricsF fm(shown);
    TextMetrics metrics;
    for (int c = 0; c < 128; ++c)
        metrics.ascii[size_t(c)] = to_units(fm.horizontalAdvance(QChar(c)));
    // The font is captured by value, because a reference to the local would dangle if the store
    // calls this after the method has returned.
    metrics.other = [shown](char32_t cp) {
        const QFontMetricsF m(shown);
        return to_units(m.horizontalAdvance(QString::fromUcs4(&cp, 1)));
    };
    // The store wraps with this tab width and lay_out_row paints with it. If the two differed,
    // rows would break at other places than the painted text suggests.
    tab_px_ = 80;
    metrics.tab = to_units(tab_px_);
    metrics.width = width;
    // Rounded up so that rows do not overlap, and at least 1 because position_at divides by it.
    line_height_ = std::max(1, int(std::ceil(fm.height())));
    store_.set_metrics(metrics);
}

void LogTextView::update_scroll_range()
{
    ensure_metrics();
    const qint64 rows = store_.row_count();
    const int visible = visible_rows();
    // The highest top row that still fills the view: 100 rows with 10 visible give 90, and a text
    // that fits gives 0.
    const qint64 top_max = std::max<qint64>(0, rows - visible);
    QScrollBar *bar = verticalScrollBar();
    // A shrinking range can move the bar's value and fire valueChanged, which would overwrite
    // follow_end_.
    const bool follow = follow_end_;
    bar->setPageStep(visible);
    bar->setSingleStep(1);
    // The scroll bar works in int, so a larger row number is cut to INT_MAX.
    bar->setRange(0, int(std::min<qint64>(top_max, INT_MAX)));
    follow_end_ = follow;
}

LogTextView::Row LogTextView::row_at(qint64 row)
{
    Row r;
    r.start = store_.row_start(row);
    // end is where the row's own text stops and next is where the following row starts. A line
    // break lies between them; they are equal when the row ends by wrapping or at the end of the
    // text.
    store_.row_bounds(r.start, &r.end, &r.next);
    r.bytes = store_.bytes(r.start, r.end - r.start);
    r.text = text_store::decoded(r.bytes);
    return r;
}

void LogTextView::lay_out_row(QTextLayout &layout, const QString &text) const
{
    layout.setText(text);
    layout.setFont(font());
    layout.setCacheEnabled(true);
    QTextOption option;
    // The caller has already chosen what belongs on this line, so Qt must not wrap it again. The
    // very large line width below serves the same purpose.
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(tab_px_);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setLineWidth(1e6);
        line.setPosition(QPointF(0, 0));
    }
    layout.endLayout();
}

qint64 LogTextView::caret_row()
{
    qint64 row = store_.row_of(cursor_);
    // The offset at a wrap is both the end of one row and the start of the next, and upstream_
    // chooses the earlier. With rows 0-80 and 80-160 and the cursor at 80, row_of gives row 1 and
    // the flag makes it row 0. After a line break the offset belongs to the new row alone, so the
    // flag is ignored.
    if (upstream_ && row > 0 && cursor_ > 0 && store_.byte_at(cursor_ - 1) != '\n' && store_.row_start(row) == cursor_)
        --row;
    return row;
}

qreal LogTextView::caret_x()
{
    ensure_metrics();
    const Row r = row_at(caret_row());
    QTextLayout layout;
    lay_out_row(layout, r.text);
    // The cursor counts bytes and the layout UTF-16 units: after a single "é" the offset is 2 but
    // the index is 1. The minimum keeps the index out of the line break.
    const int index = text_store::utf16_length(r.bytes.constData(), std::min<qint64>(cursor_, r.end) - r.start);
    return layout.lineCount() > 0 ? layout.lineAt(0).cursorToX(index) : 0;
}

qint64 LogTextView::position_in_row(qint64 row, qreal x, bool *at_wrapped_end)
{
    const qint64 rows = store_.row_count();
    row = std::max<qint64>(0, std::min(row, rows - 1));
    const Row r = row_at(row);
    QTextLayout layout;
    lay_out_row(layout, r.text);
    int index = 0;
    if (layout.lineCount() > 0)
        index = layout.lineAt(0).xToCursor(x);
    // Converts the layout's index back to bytes. The flag below is set when x falls at the end of
    // a wrapped row; callers pass it on as upstream so that the caret stays on that row.
    const qint64 pos = r.start + text_store::utf8_length_of_units(r.bytes.constData(), r.bytes.size(), index);
    *at_wrapped_end = pos >= r.end && r.end == r.next && r.next < store_.size();
    return std::min(pos, r.end);
}

qint64 LogTextView::position_at(const QPoint &point, bool *at_wrapped_end)
{
    ensure_metrics();
    const int y = point.y() - margin_;
    // Integer division would turn -5 / 18 into 0, so points above the margin get -1 explicitly. In
    // a scrolled view that is the row just above the top one.
    const qint64 row = first_visible_row() + (y < 0 ? -1 : y / line_height_);
    if (row < 0) {
        *at_wrapped_end = false;
        return 0;
    }
    if (row >= store_.row_count()) {
        *at_wrapped_end = false;
        return store_.size();
    }
    return position_in_row(row, point.x() - margin_, at_wrapped_end);
}

qint64 LogTextView::word_boundary(qint64 pos, bool forward)
{
    // The words are those of pos's line as a text layout finds them, looked for within reach of
    // pos, so that an endless line costs no more than a short one (a longer word ends there).
    constexpr qint64 kReach = 4096;
    const qint64 from = std::max<qint64>(0, pos - kReach);
    QByteArray bytes = store_.bytes(from, std::min(store_.size(), pos + kReach) - from);
    const auto continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
    // The window may begin inside a multi-byte character. UTF-8 continuation bytes have the form
    // 10xxxxxx and are skipped up to the next lead byte.
    int first = 0; // the first whole character
    while (from > 0 && first < bytes.size() && continuation(bytes.at(first)))
        ++first;
    int last = int(bytes.size()); // a sequence cut short at the far end is left out
    // Finds the last lead byte and checks that its whole sequence fits. If the window ends in E2
    // 82, the start of a three-byte character, lead is last - 2 and lead + 3 exceeds last, so last
    // moves back to lead.
    for (int lead = last - 1; lead >= std::max(first, last - 4); --lead) {
        if (continuation(bytes.at(lead)))
            continue;
        const auto b = static_cast<unsigned char>(bytes.at(lead));
        const int length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        if (lead + length > last)
            last = lead;
        break;
    }
    const int at = int(pos - from);
    // lastIndexOf takes a start of -1 as the last byte, so at 0 must not reach it or the whole
    // window would be searched.
    const int lf_before = at > first ? bytes.lastIndexOf('\n', at - 1) : -1;
    const int line_from = lf_before >= first ? lf_before + 1 : first;
    const int lf_after = bytes.indexOf('\n', at);
    const int line_to = lf_after >= 0 && lf_after < last ? lf_after : last;
    // At the end of a line the next word is the next line's start, at its start the previous
    // line's end.
    if (forward && at >= line_to)
        return store_.next_char(pos);
    if (!forward && at <= line_from)
        return store_.previous_char(pos);
    bytes = bytes.mid(line_from, line_to - line_from);
    QTextLayout layout;
    lay_out_row(layout, text_store::decoded(bytes));
    // The layout holds only this line, so the index is counted from line_from.
    const int index = text_store::utf16_length(bytes.constData(), at - line_from);
    const int to = forward ? layout.nextCursorPosition(index, QTextLayout::SkipWords)
                           : layout.previousCursorPosition(index, QTextLayout::SkipWords);
    // Adds up byte offsets of the window, the line in it and the boundary in the line: 1000, 10
    // and 5 give 1015.
    return from + line_from + text_store::utf8_length_of_units(bytes.constData(), bytes.size(), to);
}

// Without keep_anchor the anchor follows the cursor, which drops the selection. preferred_x_ is
// not touched here, so horizontal moves and edits reset it themselves.
void LogTextView::move_cursor(qint64 pos, bool keep_anchor, bool upstream)
{
    cursor_ = pos;
    if (!keep_anchor)
        anchor_ = pos;
    upstream_ = upstream;
    restart_blink();
    ensure_cursor_visible();
    viewport()->update();
}

void LogTextView::ensure_cursor_visible()
{
    if (!isVisible())
        return;
    update_scroll_range();
    const qint64 row = caret_row();
    const qint64 top = first_visible_row();
    const int visible = visible_rows();
    QScrollBar *bar = verticalScrollBar();
    // Scrolls no further than needed: a row above becomes the top one, a row below the last whole
    // one. With 10 rows visible, row 25 below the view makes row 16 the top.
    if (row < top)
        bar->setValue(int(std::min<qint64>(row, INT_MAX)));
    else if (row >= top + visible)
        bar->setValue(int(std::min<qint64>(row - visible + 1, INT_MAX)));
}

void LogTextView::replace_selection(const QString &text)
{
    if (read_only_)
        return;
    const QByteArray utf8 = text_store::normalized_utf8(text);
    // The lower end is the one that removing the selection does not shift, so both the insertion
    // and the new caret are counted from it.
    const qint64 lo = std::min(cursor_, anchor_);
    const qint64 hi = std::max(cursor_, anchor_);
    if (hi > lo)
        store_.remove(lo, hi - lo);
    store_.insert(lo, utf8);
    // A negative value means that no column is remembered, and the next vertical move takes the
    // caret's x afresh.
    preferred_x_ = -1;
    move_cursor(lo + utf8.size(), false);
}

void LogTextView::delete_range(qint64 from, qint64 to)
{
    // Empty and reversed ranges do nothing, so callers need not check whether there is anything to
    // delete.
    if (read_only_ || to <= from)
        return;
    store_.remove(from, to - from);
    preferred_x_ = -1;
    move_cursor(from, false);
}

void LogTextView::copy_selection() const
{
    copy_range(std::min(cursor_, anchor_), std::max(cursor_, anchor_));
}

void LogTextView::copy_range(qint64 from, qint64 to) const
{
    // A range kept by an open menu may reach past the end if the text has shrunk since.
    to = std::min(to, store_.size());
    if (to > from)
        QGuiApplication::clipboard()->setText(store_.text(from, to - from));
}

void LogTextView::paste()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (data && data->hasText())
        replace_selection(data->text());
}

void LogTextView::restart_blink()
{
    // The caret shows at once after a move, and start() restarts a running timer, so it stays on
    // for a full phase.
    caret_on_ = true;
    if (hasFocus() && !read_only_)
        blink_.start();
}

bool LogTextView::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // Keys the view acts on are not taken by the window's shortcuts.
        auto *key = static_cast<QKeyEvent *>(event);
        if (key == QKeySequence::Copy || key == QKeySequence::SelectAll || key == QKeySequence::Cut
            || key == QKeySequence::Paste || key == QKeySequence::MoveToStartOfDocument
            || key == QKeySequence::MoveToEndOfDocument
            || (!key->text().isEmpty() && key->text().at(0).isPrint()
                && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))) {
            // Accepting the override makes Qt deliver the key as a normal key press instead of
            // triggering a shortcut.
            event->accept();
            return true;
        }
    } else if (event->type() == QEvent::KeyPress && !read_only_) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Tab is typed into the text rather than moving the focus.
        if (key->key() == Qt::Key_Tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            keyPressEvent(key);
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void LogTextView::paintEvent(QPaintEvent *)
{
    ensure_metrics();
    QPainter painter(viewport());
    const qint64 rows = store_.row_count();
    const qint64 lo = std::min(cursor_, anchor_);
    const qint64 hi = std::max(cursor_, anchor_);
    const bool draw_caret = !read_only_ && hasFocus() && caret_on_;
    // -1 matches no row, so a caret that is off or unfocused is not looked up or drawn.
    const qint64 caret = draw_caret ? caret_row() : -1;
    const QPalette pal = palette();
    painter.setPen(pal.color(QPalette::Text));
    qint64 row = first_visible_row();
    // Only the first row start is looked up by number; each later one is the next of the row
    // before it.
    qint64 start = store_.row_start(row);
    for (int y = margin_; row < rows && y < viewport()->height(); ++row, y += line_height_) {
        Row r;
        r.start = start;
        store_.row_bounds(start, &r.end, &r.next);
        r.bytes = store_.bytes(r.start, r.end - r.start);
        r.text = text_store::decoded(r.bytes);
        QTextLayout layout;
        lay_out_row(layout, r.text);
        QVector<QTextLayout::FormatRange> selections;
        // The selection is cut to this row's text. A row outside it ends up with to <= from and
        // gets no highlight.
        const qint64 from = std::max(lo, r.start);
        const qint64 to = std::min(hi, r.end);
        if (hi > lo && to > from) {
            QTextLayout::FormatRange range;
            range.start = text_store::utf16_length(r.bytes.constData(), from - r.start);
            // Measured from the first selected byte, because the format range wants a length in
            // UTF-16 units.
            range.length = text_store::utf16_length(r.bytes.constData() + (from - r.start), to - from);
            range.format.setBackground(pal.brush(QPalette::Highlight));
            range.format.setForeground(pal.brush(QPalette::HighlightedText));
            selections << range;
        }
        layout.draw(&painter, QPointF(margin_, y), selections);
        if (row == caret) {
            const int index = text_store::utf16_length(r.bytes.constData(), std::min<qint64>(cursor_, r.end) - r.start);
            layout.drawCursor(&painter, QPointF(margin_, y), index, 1);
        }
        start = r.next;
    }
}

void LogTextView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (!isVisible())
        return;
    // The first shown character stays first shown (or the end stays in view).
    const bool follow = follow_end_ || first_visible_row() >= verticalScrollBar()->maximum();
    // Found at the width the rows were laid out for, before the new one applies.
    const qint64 top_pos = metrics_dirty_ ? 0 : store_.row_start(first_visible_row());
    // From here on row numbers refer to the new wrapping. top_pos is a byte offset and stays
    // valid, while the old row number may now name other text.
    ensure_metrics();
    update_scroll_range();
    if (follow)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    else
        verticalScrollBar()->setValue(int(std::min<qint64>(store_.row_of(top_pos), INT_MAX)));
    // The setValue calls above may have changed the flag through valueChanged.
    follow_end_ = follow;
    viewport()->update();
}

void LogTextView::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    // flush skips the row work while the view is hidden, so it is caught up here.
    flush();
}

void LogTextView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // Only marked here; the font is measured by the next ensure_metrics, so a hidden view does
        // no work yet.
        metrics_dirty_ = true;
        if (isVisible())
            flush();
    }
}

void LogTextView::keyPressEvent(QKeyEvent *event)
{
    ensure_metrics();
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const qint64 lo = std::min(cursor_, anchor_);
    const qint64 hi = std::max(cursor_, anchor_);

    if (event == QKeySequence::Copy) {
        copy_selection();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        selectAll();
        return;
    }
    // Shared by Up, Down and paging. The x where a run of vertical moves began is kept, so a short
    // row in between does not pull the caret left for good: starting at 300 and crossing a row 50
    // wide, the next long row is entered at 300 again. Targets outside the text go to its start or
    // end.
    const auto vertical = [&](qint64 delta) {
        if (preferred_x_ < 0)
            preferred_x_ = caret_x();
        const qreal x = preferred_x_;
        const qint64 target = caret_row() + delta;
        bool wrapped_end = false;
        qint64 pos;
        if (target < 0)
            pos = 0;
        else if (target >= store_.row_count())
            pos = store_.size();
        else
            pos = position_in_row(target, x, &wrapped_end);
        move_cursor(pos, shift, wrapped_end);
        preferred_x_ = x;
    };
    // Tested before the switch, whose Left and Right cases do not look at Ctrl and would move by
    // one character.
    if (event->modifiers() & Qt::ControlModifier
        && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)) {
        preferred_x_ = -1;
        move_cursor(word_boundary(cursor_, event->key() == Qt::Key_Right), shift);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Left:
        preferred_x_ = -1;
        // Without Shift, a selection collapses to its near edge instead of moving a character on
        // from the cursor; Right does the same with hi.
        move_cursor(!shift && hi > lo ? lo : store_.previous_char(cursor_), shift);
        return;
    case Qt::Key_Right:
        preferred_x_ = -1;
        move_cursor(!shift && hi > lo ? hi : store_.next_char(cursor_), shift);
        return;
    case Qt::Key_Up:
        vertical(-1);
        return;
    case Qt::Key_Down:
        vertical(1);
        return;
    case Qt::Key_PageUp:
        vertical(-visible_rows());
        return;
    case Qt::Key_PageDown:
        vertical(visible_rows());
        return;
    case Qt::Key_Home:
        preferred_x_ = -1;
        if (event->modifiers() & Qt::ControlModifier)
            move_cursor(0, shift);
        else
            move_cursor(store_.row_start(caret_row()), shift);
        return;
    case Qt::Key_End: {
        preferred_x_ = -1;
        if (event->modifiers() & Qt::ControlModifier) {
            move_cursor(store_.size(), shift);
        } else {
            qint64 end = 0;
            qint64 next = 0;
            store_.row_bounds(store_.row_start(caret_row()), &end, &next);
            // On a wrapped row the end is also the next row's start, so upstream is set to keep
            // the caret here. A row with a line break stops before it and needs no flag.
            move_cursor(end, shift, end == next && next < store_.size());
        }
        return;
    }
    default:
        break;
    }
    // The keys handled so far only move, select or copy, so they work in a read-only view too. The
    // rest are ignored, which lets the parent widget have them.
    if (read_only_) {
        event->ignore();
        return;
    }
    if (event == QKeySequence::Cut) {
        copy_selection();
        delete_range(lo, hi);
        return;
    }
    if (event == QKeySequence::Paste) {
        paste();
        return;
    }
    // Here and in the deletions below, an existing selection is removed as it is and no
    // neighbouring position is looked up.
    if (event == QKeySequence::DeleteStartOfWord) {
        delete_range(hi > lo ? lo : word_boundary(cursor_, false), hi > lo ? hi : cursor_);
        return;
    }
    if (event == QKeySequence::DeleteEndOfWord) {
        delete_range(hi > lo ? lo : cursor_, hi > lo ? hi : word_boundary(cursor_, true));
        return;
    }
    switch (event->key()) {
    case Qt::Key_Backspace:
        delete_range(hi > lo ? lo : store_.previous_char(cursor_), hi > lo ? hi : cursor_);
        return;
    case Qt::Key_Delete:
        delete_range(hi > lo ? lo : cursor_, hi > lo ? hi : store_.next_char(cursor_));
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        replace_selection(QStringLiteral("\n"));
        return;
    case Qt::Key_Tab:
        replace_selection(QStringLiteral("\t"));
        return;
    default:
        break;
    }
    const QString text = event->text();
    // Characters outside the basic plane arrive as surrogate pairs, whose first unit isPrint()
    // rejects, so they are let in separately.
    if (!text.isEmpty() && !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))
        && (text.at(0).isPrint() || text.at(0).isSurrogate())) {
        replace_selection(text);
        return;
    }
    event->ignore();
}

void LogTextView::inputMethodEvent(QInputMethodEvent *event)
{
    if (read_only_) {
        event->ignore();
        return;
    }
    // Only text the input method has committed enters the store; its preedit text is not read.
    if (!event->commitString().isEmpty())
        replace_selection(event->commitString());
    event->accept();
}

QVariant LogTextView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled:
        return !read_only_;
    case Qt::ImFont:
        return font();
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    case Qt::ImCursorRectangle:
        return QRect(margin_, margin_, 1, line_height_);
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void LogTextView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    bool wrapped_end = false;
    const qint64 pos = position_at(event->pos(), &wrapped_end);
    preferred_x_ = -1;
    // Qt reports the third press of a triple click as an ordinary press. It is recognised by
    // coming soon after the double click and close to it.
    const bool triple = triple_click_.isValid()
                        && triple_click_.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval()
                        && (event->pos() - triple_click_point_).manhattanLength()
                               < QGuiApplication::styleHints()->startDragDistance();
    // Used up by this press, so a fourth one starts a normal selection again.
    triple_click_.invalidate();
    if (triple) {
        // The whole line with its line break.
        const qint64 end = store_.line_end(pos);
        move_cursor(store_.line_start(pos), false);
        // The last line has no line break to take in, so its end is used unchanged.
        move_cursor(end < store_.size() ? end + 1 : end, true);
        return;
    }
    // Dragging extends the selection only once this is set. A triple click returns before it, so a
    // slight movement does not undo the line selection.
    selecting_ = true;
    move_cursor(pos, event->modifiers() & Qt::ShiftModifier, wrapped_end);
}

void LogTextView::mouseMoveEvent(QMouseEvent *event)
{
    if (!selecting_ || !(event->buttons() & Qt::LeftButton))
        return;
    QScrollBar *bar = verticalScrollBar();
    // Beyond an edge each move event scrolls one row. The bar moves first, so that position_at
    // already counts from the new top row.
    if (event->pos().y() < 0)
        bar->setValue(bar->value() - 1);
    else if (event->pos().y() > viewport()->height())
        bar->setValue(bar->value() + 1);
    bool wrapped_end = false;
    const qint64 pos = position_at(event->pos(), &wrapped_end);
    // The anchor stays where the press put it. The cursor is set directly, as move_cursor would
    // scroll to it as well.
    cursor_ = pos;
    upstream_ = wrapped_end;
    viewport()->update();
}

void LogTextView::mouseReleaseEvent(QMouseEvent *event)
{
    selecting_ = false;
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Platforms without a separate mouse selection report false here, and the ordinary clipboard
    // is left alone.
    if (event->button() == Qt::LeftButton && has_selection() && clipboard->supportsSelection())
        clipboard->setText(selected_text(), QClipboard::Selection);
    // The middle button pastes the X selection where it was clicked, as in any text edit.
    if (event->button() == Qt::MiddleButton && !read_only_ && clipboard->supportsSelection()) {
        const QMimeData *data = clipboard->mimeData(QClipboard::Selection);
        if (data && data->hasText()) {
            bool wrapped_end = false;
            const qint64 pos = position_at(event->pos(), &wrapped_end);
            // replace_selection writes at the cursor, so it is moved first. Dropping the selection
            // also keeps the old selected text from being replaced.
            move_cursor(pos, false, wrapped_end);
            replace_selection(data->text());
        }
    }
}

void LogTextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    triple_click_.start();
    triple_click_point_ = event->pos();
    bool wrapped_end = false;
    const qint64 pos = position_at(event->pos(), &wrapped_end);
    const Row r = row_at(store_.row_of(pos));
    const int index = text_store::utf16_length(r.bytes.constData(), pos - r.start);
    int from = index;
    int to = index;
    // Grows in both directions from the clicked place: in "foo bar" index 5 gives from 4 and to 7,
    // which is "bar".
    while (from > 0 && is_word_char(r.text.at(from - 1)))
        --from;
    while (to < r.text.size() && is_word_char(r.text.at(to)))
        ++to;
    // No word character on either side, so the cursor and selection stay as they are.
    if (to == from)
        return;
    anchor_ = r.start + text_store::utf8_length_of_units(r.bytes.constData(), r.bytes.size(), from);
    cursor_ = r.start + text_store::utf8_length_of_units(r.bytes.constData(), r.bytes.size(), to);
    upstream_ = false;
    viewport()->update();
}

void LogTextView::contextMenuEvent(QContextMenuEvent *event)
{
    // popup() returns at once, so the menu has to outlive this method and deletes itself on
    // closing. For the same reason the actions capture lo and hi by value.
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const qint64 lo = std::min(cursor_, anchor_);
    const qint64 hi = std::max(cursor_, anchor_);
    if (!read_only_) {
        // The range the menu was opened on: an append meanwhile drops the selection.
        QAction *cut = menu->addAction(menu_text("Cu&t", QKeySequence::Cut), this, [this, lo, hi] {
            copy_range(lo, hi);
            // The end is cut to the present size. If lo lies beyond that too, the range is
            // reversed and delete_range does nothing.
            delete_range(lo, std::min(hi, store_.size()));
        });
        cut->setEnabled(hi > lo);
    }
    menu->addAction(menu_text("&Copy", QKeySequence::Copy), this, [this, lo, hi] { copy_range(lo, hi); })
        ->setEnabled(hi > lo);
    if (!read_only_) {
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        menu->addAction(menu_text("&Paste", QKeySequence::Paste), this, [this] { paste(); })
            ->setEnabled(data && data->hasText());
        menu->addAction(menu_text("Delete", QKeySequence::UnknownKey), this,
                        [this, lo, hi] { delete_range(lo, std::min(hi, store_.size())); })
            ->setEnabled(hi > lo);
    }
    menu->addSeparator();
    menu->addAction(menu_text("Select All", QKeySequence::SelectAll), this, [this] { selectAll(); })
        ->setEnabled(!store_.isEmpty());
    menu->popup(event->globalPos());
}

void LogTextView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    restart_blink();
    viewport()->update();
}

void LogTextView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    // An unfocused view draws no caret, so the timer would only cause repaints; focusInEvent
    // starts it again.
    blink_.stop();
    viewport()->update();
}

void LogTextView::scrollContentsBy(int, int)
{
    // The distances are in rows, not pixels, and each paint starts from the bar's value, so the
    // viewport is repainted whole instead of being shifted.
    viewport()->update();
}
