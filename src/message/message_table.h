// The message log's table widget: a QTableWidget whose rows added at the bottom cost a repaint of
// only themselves, and its row header, which measures each row label once.
#pragma once

#include <QFont>
#include <QHash>
#include <QHeaderView>
#include <QRect>
#include <QSize>
#include <QTableWidget>

// The row header of the log. Its width follows the widest row label, and Qt measures the labels of
// the first and last hundred rows anew after every insertion (a text layout each); a plain
// numbered label measures the same every time, so its size is kept (until the font or style
// changes). Where every digit of the label font is as wide as every other and no pair of digits
// is kerned, all labels with as many digits measure alike, and one size is kept per digit count.
// Labels of rows that have a header item of their own are measured as usual.
class MessageRowHeader final : public QHeaderView
{
public:
    explicit MessageRowHeader(QTableWidget *table);

protected:
    QSize sectionSizeFromContents(int logical_index) const override;
    bool event(QEvent *event) override;

private:
    bool digits_alike() const;

    QTableWidget *table_;
    mutable QHash<int, QSize> label_sizes_; // by row number, or by digit count when digits are alike
    mutable int digits_alike_ = -1;         // unknown until measured
    mutable QFont label_font_;              // the font and style the kept sizes were measured in
    mutable const QStyle *label_style_ = nullptr;
};

// The log table. QTableView answers every change of its row count with a relayout and a repaint
// of the whole viewport; rows added at the end leave every row on screen as it was, so the table
// only updates its scroll range and repaints the rows that came into view (the scroll to the
// bottom then moves what is on screen instead of drawing it again). Any other change of the row
// count (rows taken away, the table hidden) goes the usual way.
//
// After every scroll QAbstractItemView asks the X server where the pointer is (a round trip) and
// repaints the cell under it as hovered. The styles whose item drawing the log's delegate repeats
// draw nothing for a hovered cell, so with those, and while nothing else listens for the pointer
// entering a cell, the scroll leaves the hover as it was (the next move of the pointer sets it).
class MessageTable final : public QTableWidget
{
public:
    explicit MessageTable(QWidget *parent = nullptr);
    ~MessageTable() override;
    // Adds count empty rows at the bottom, as setRowCount would; the row header then repaints only
    // the new rows' labels, where QHeaderView repaints every label on each insertion.
    void append_rows(int count);
    // The log's delegate calls this with the painter of the table's paint before it draws the
    // first cell. A paint of a region that is one rectangle then clips that painter to the
    // rectangle: the region clips it there anyway, but with a clip of the painter's own the
    // raster engine writes the grid's one-pixel lines straight into the image, where under the
    // region alone it blends them pixel by pixel (which costs more than all the cells' text of a
    // frame). QTableView draws the grid after the cells, with the same painter.
    void clip_to_paint_region(QPainter *painter);
    // Whether the table is painting a region that is one rectangle now (every cell in it is then
    // drawn once, on the viewport's background).
    bool painting_one_rectangle() const { return paint_rect_.isValid(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void verticalScrollbarValueChanged(int value) override;

private:
    void row_count_changed(int old_count, int new_count);
    bool hover_is_drawn() const;

    int entered_receivers_ = 0; // of entered(), as QTableWidget made it
    QRect paint_rect_;          // the region of the paint under way, when it is one rectangle
    bool painter_clipped_ = false;
};
