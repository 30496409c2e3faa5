// LogTextView: an editable text view over an append-mostly store that lays out only the rows it shows.
#pragma once

#include "common/text_store.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QTimer>

class QTextLayout;

// A receive display for streams of any shape and length. The text lives in a TextStore (about one
// byte per character); only the rows on screen are laid out, each frame, so appending costs the
// bytes appended whatever the display holds, and one endless line costs no more than short ones.
// Long lines wrap at the view's width, anywhere (between any two characters).
//
// Appends go in at once; the scroll to the end and the repaint happen once per frame (frame_ms),
// not once per append. The user may select, copy and (unless read-only) edit the text; an append
// moves the cursor to the end and drops the selection, as a text edit's append does.
class LogTextView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    static constexpr int kDefaultFrameMs = 30;

    explicit LogTextView(QWidget *parent = nullptr);
    ~LogTextView() override;

    // Appends text at the end, its line breaks as a text edit's insert takes them.
    void append_text(const QString &text);
    // The same for text already normalized (text_store::normalized_utf8).
    void append_utf8(const QByteArray &utf8);
    void clear();

    QString toPlainText() const { return store_.to_string(); }
    // The text as UTF-8, lines ended by LF; false if the device fails.
    bool write_to(QIODevice *device) const { return store_.write_to(device); }
    qint64 text_size() const { return store_.size(); }

    bool isReadOnly() const { return read_only_; }
    void setReadOnly(bool read_only);

    void selectAll();
    bool has_selection() const { return cursor_ != anchor_; }
    QString selected_text() const;
    // Cursor and selection as byte offsets into the UTF-8 text.
    qint64 cursor_position() const { return cursor_; }
    void set_cursor_position(qint64 pos, bool keep_anchor = false);

    // Lays out, scrolls and repaints now what the next frame would.
    void flush();
    void set_frame_ms(int ms) { frame_.setInterval(ms); }

    // Rows of the wrapped text at the current width, and the first one shown.
    qint64 row_count();
    qint64 first_visible_row() const;
    // Byte offset of the first character shown.
    qint64 first_visible_position();
    int visible_rows() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Row {
        qint64 start = 0;
        qint64 end = 0;  // before the row's LF
        qint64 next = 0; // start of the next row
        QByteArray bytes;
        QString text;
    };

    void ensure_metrics();
    void update_scroll_range();
    Row row_at(qint64 row);
    void lay_out_row(QTextLayout &layout, const QString &text) const;
    qint64 caret_row();
    qreal caret_x();
    qint64 position_in_row(qint64 row, qreal x, bool *at_wrapped_end);
    qint64 position_at(const QPoint &point, bool *at_wrapped_end);
    // Where Ctrl with an arrow goes from pos: the start of the next or the previous word, across
    // a line break as one step, as a text edit does.
    qint64 word_boundary(qint64 pos, bool forward);
    void move_cursor(qint64 pos, bool keep_anchor, bool upstream = false);
    void ensure_cursor_visible();
    void replace_selection(const QString &text);
    void copy_selection() const;
    void copy_range(qint64 from, qint64 to) const;
    void paste();
    void delete_range(qint64 from, qint64 to);
    void restart_blink();

    TextStore store_;
    qint64 cursor_ = 0;
    qint64 anchor_ = 0;
    // The cursor sits at the end of a wrapped row rather than at the start of the next.
    bool upstream_ = false;
    bool read_only_ = false;
    bool follow_end_ = false;
    bool metrics_dirty_ = true;
    bool selecting_ = false;
    bool caret_on_ = true;
    qreal preferred_x_ = -1;
    int line_height_ = 1;
    int margin_ = 4;
    qreal tab_px_ = 80;
    // A press this soon after a double-click, near it, is a triple click: it selects the line.
    QElapsedTimer triple_click_;
    QPoint triple_click_point_;
    QTimer frame_;
    QTimer pack_;
    QTimer blink_;
};
