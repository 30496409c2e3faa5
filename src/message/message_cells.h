// The message table's cells: items that read their text from the kept records, and the delegate
// that draws rows past the first kMessageItemRows from the records directly.
#pragma once

#include "message/message_records.h"

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QSize>
#include <QStyledItemDelegate>
#include <QTableWidgetItem>

#include <memory>
#include <unordered_map>
#include <vector>

class MessageTable;
class QStyle;
class QTableWidget;
class QTextLayout;

// Whether style draws item cells with QCommonStyle's own item drawing (which the delegate below
// repeats, and which shows nothing of a hovered cell). A style sheet, a proxy or any other style
// draws its cells itself.
bool draws_items_as_common_style(const QStyle *style);

// Rows of the table that hold QTableWidgetItems. A log of a million rows would need five million
// items, whose making and freeing alone takes a second when a search rebuilds the table; rows
// from this one on show the same texts through the delegate and get an item only when a cell
// is edited.
constexpr int kMessageItemRows = 50000;

// What the table shows: row r is the record rows[r] >> 1, in HEX display if its lowest bit is set.
struct MessageTableSource {
    const MessageRecordList *records = nullptr;
    const std::vector<quint32> *rows = nullptr;

    static quint32 entry(int record, bool hex_display) { return (quint32(record) << 1) | (hex_display ? 1u : 0u); }
    QString text(int row, int column) const
    {
        const quint32 entry = (*rows)[size_t(row)];
        return records->cell_text(int(entry >> 1), column, (entry & 1u) != 0);
    }
};

// A cell of one of the first kMessageItemRows rows. Its text is that of its row and column in the
// table's source, so a rebuild re-targets it without touching it; once edited in place, it shows
// the edit until reset() (the next rebuild).
class MessageCell final : public QTableWidgetItem
{
public:
    MessageCell() : QTableWidgetItem(UserType) {}
    QVariant data(int role) const override;
    void setData(int role, const QVariant &value) override;
    QTableWidgetItem *clone() const override { return new MessageCell; }
    void reset() { edited_ = false; }
    bool edited() const { return edited_; }

private:
    bool edited_ = false;
};

// Draws and edits the cells that have no item from the source; the table's cells all go through
// it. A child of the table.
class MessageCellDelegate final : public QStyledItemDelegate
{
public:
    MessageCellDelegate(QTableWidget *table, const MessageTableSource &source);
    const MessageTableSource &source() const { return source_; }
    // The text that the cell at row, column shows: its item's, or the source's when it has none.
    QString shown_text(int row, int column) const;

    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Draws a cell that shows one line of plain text (elided or not) exactly as the style draws it,
    // from a text layout made once for that text and width, where the style lays the text out
    // five times on every paint; false (nothing drawn) for every other cell. Public for the test
    // that compares it with the style, pixel for pixel.
    bool paint_plain_text(QPainter *painter, const QStyleOptionViewItem &option, const QStyle *style) const;
    // How many cells are kept as images now (for the test that compares the table on screen).
    int kept_cell_images() const;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    // What a kept image of a cell was drawn for.
    struct ImageKey {
        QSize size;
        QPoint origin; // of the text in the cell
        QRgb text = 0;
        QRgb background = 0;
        QImage::Format format = QImage::Format_Invalid;
        int hints = 0;
        bool operator==(const ImageKey &other) const
        {
            return size == other.size && origin == other.origin && text == other.text &&
                   background == other.background && format == other.format && hints == other.hints;
        }
    };
    // A cell text laid out as the style lays it out, kept for the cells that show the same text in
    // the same width (in a log, most cells repeat the ones above them). A text that is drawn on
    // the table's viewport again also keeps the cell as drawn there, background and all, which is
    // then copied in place of drawing the text anew (a log's type, address and time cells repeat
    // row after row).
    struct PlainCell {
        bool one_line = false;              // the style would draw it as one line
        QSize bounds;                       // the style's text bounds, before eliding
        std::shared_ptr<QTextLayout> drawn; // what the style draws: the text, or its elided form
        int viewport_draws = 0;
        QImage image;
        ImageKey image_key;
    };
    struct PlainKey {
        QString text;
        int width;
        int flags;
        bool operator==(const PlainKey &other) const
        {
            return width == other.width && flags == other.flags && text == other.text;
        }
    };
    struct PlainKeyHash {
        size_t operator()(const PlainKey &key) const;
    };
    PlainCell &plain_cell(const QStyleOptionViewItem &option, int width) const;
    // Draws cell from its kept image where the cell lies on the table's viewport, in a paint that
    // draws each of its cells once on the viewport's plain background; false (nothing drawn)
    // elsewhere, and the first time a text is drawn there.
    bool draw_kept_image(QPainter *painter, const QStyleOptionViewItem &option, PlainCell &cell, const QColor &text,
                         const QPoint &origin) const;

    QTableWidget *table_;
    MessageTable *log_table_; // table_, when it is the log's own kind of table
    MessageTableSource source_;
    mutable QFont plain_font_;
    mutable std::unordered_map<PlainKey, PlainCell, PlainKeyHash> plain_cells_;
    mutable qint64 image_bytes_ = 0; // of the kept cells' images
};
