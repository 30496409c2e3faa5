// The message log's table widget and its row header.
#include "message/message_table.h"

#include "message/message_cells.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QMetaMethod>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

// Row labels measured and kept; past this many the kept sizes start over (a long log only ever
// asks for its first and last hundred).
constexpr int kKeptLabelSizes = 4096;

} // namespace

MessageRowHeader::MessageRowHeader(QTableWidget *table) : QHeaderView(Qt::Vertical, table), table_(table)
{
    setObjectName(QStringLiteral("message_table_row_header"));
    // As the header that QTableView makes for itself.
    setSectionsClickable(true);
    setHighlightSections(true);
}

QSize MessageRowHeader::sectionSizeFromContents(int logical_index) const
{
    if (isSortIndicatorShown() || table_->verticalHeaderItem(logical_index))
        return QHeaderView::sectionSizeFromContents(logical_index);
    if (label_style_ != style() || !(label_font_ == font())) {
        label_sizes_.clear();
        digits_alike_ = -1;
        label_font_ = font();
        label_style_ = style();
    }
    // Without an item of its own the label is the row number, and nothing else of the row counts.
    int label = logical_index + 1;
    if (digits_alike()) {
        int digits = 1;
        for (int rest = label / 10; rest > 0; rest /= 10)
            ++digits;
        label = -digits;
    }
    const auto found = label_sizes_.constFind(label);
    if (found != label_sizes_.constEnd())
        return *found;
    const QSize size = QHeaderView::sectionSizeFromContents(logical_index);
    if (label_sizes_.size() >= kKeptLabelSizes)
        label_sizes_.clear();
    label_sizes_.insert(label, size);
    return size;
}

bool MessageRowHeader::digits_alike() const
{
    if (digits_alike_ >= 0)
        return digits_alike_ == 1;
    // The labels are drawn and measured in the header's font made bold.
    QFont font = this->font();
    font.setBold(true);
    const QFontMetricsF metrics(font);
    const qreal one = metrics.horizontalAdvance(QStringLiteral("0"));
    bool alike = one > 0;
    for (char a = '0'; alike && a <= '9'; ++a) {
        alike = metrics.horizontalAdvance(QString(QLatin1Char(a))) == one;
        for (char b = '0'; alike && b <= '9'; ++b) {
            const QString pair = QString(QLatin1Char(a)) + QLatin1Char(b);
            alike = metrics.horizontalAdvance(pair) == 2 * one;
        }
    }
    digits_alike_ = alike ? 1 : 0;
    return alike;
}

bool MessageRowHeader::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::ApplicationFontChange:
    case QEvent::LayoutDirectionChange:
    case QEvent::ScreenChangeInternal:
        label_sizes_.clear();
        digits_alike_ = -1;
        break;
    default:
        break;
    }
    return QHeaderView::event(event);
}

MessageTable::MessageTable(QWidget *parent) : QTableWidget(parent)
{
    entered_receivers_ = receivers(SIGNAL(entered(QModelIndex)));
    setVerticalHeader(new MessageRowHeader(this));
    // The header's count changes come here instead of to QTableView's own handler (however that
    // was connected).
    disconnect(verticalHeader(), &QHeaderView::sectionCountChanged, this, nullptr);
    connect(verticalHeader(), &QHeaderView::sectionCountChanged, this,
            [this](int old_count, int new_count) { row_count_changed(old_count, new_count); });
    // The scroll bar changes with every row added. Filled before the style draws it, it is known to
    // cover what lies below, which then need not be drawn first (the group box and its title,
    // the tab page, the table's frame).
    verticalScrollBar()->setAutoFillBackground(true);
}

MessageTable::~MessageTable()
{
    // The base classes reset the header as they take the model down, and this is no longer a
    // MessageTable by then.
    disconnect(verticalHeader(), &QHeaderView::sectionCountChanged, this, nullptr);
}

void MessageTable::paintEvent(QPaintEvent *event)
{
    const QRegion &region = event->region();
    paint_rect_ = region.rectCount() == 1 ? region.boundingRect() : QRect();
    painter_clipped_ = false;
    QTableWidget::paintEvent(event);
    paint_rect_ = QRect();
}

void MessageTable::clip_to_paint_region(QPainter *painter)
{
    if (!paint_rect_.isValid() || painter_clipped_ || painter->device() != viewport())
        return;
    // Intersected, so that a painter that is clipped already (a grab, a render) stays within that.
    painter->setClipRect(paint_rect_, Qt::IntersectClip);
    painter_clipped_ = true;
}

bool MessageTable::hover_is_drawn() const
{
    // The table's own delegate or a plain one, with a style that draws nothing for a hovered cell.
    const QAbstractItemDelegate *delegate = itemDelegate();
    if (!delegate || delegate->metaObject() != &QStyledItemDelegate::staticMetaObject ||
        !draws_items_as_common_style(style()))
        return true;
    // QTableWidget itself listens for entered(), to emit its item and cell signals.
    return receivers(SIGNAL(entered(QModelIndex))) > entered_receivers_ ||
           isSignalConnected(QMetaMethod::fromSignal(&QTableWidget::itemEntered)) ||
           isSignalConnected(QMetaMethod::fromSignal(&QTableWidget::cellEntered)) ||
           isSignalConnected(QMetaMethod::fromSignal(&QAbstractItemView::viewportEntered));
}

void MessageTable::verticalScrollbarValueChanged(int value)
{
    if (hover_is_drawn()) {
        QTableWidget::verticalScrollbarValueChanged(value);
        return;
    }
    // What QAbstractItemView does here besides the hover.
    QAbstractItemModel *items = model();
    if (items && verticalScrollBar()->maximum() == value && items->canFetchMore(rootIndex()))
        items->fetchMore(rootIndex());
}

void MessageTable::row_count_changed(int old_count, int new_count)
{
    if (new_count <= old_count || !isVisible() || !updatesEnabled()) {
        rowCountChanged(old_count, new_count);
        return;
    }
    // The scroll range and the row header's width, now; then only the rows that came into view.
    // Scrolling by items, a table at its bottom shows its last row at the bottom edge; with the
    // new range its scroll value is short of the end, and QTableView would show that row at the
    // top edge, moving every row by the rest of a row without moving what is on screen. The rows
    // stay where they are instead (until the next scroll, which moves them from there).
    const int offset = verticalHeader()->offset();
    updateGeometries();
    if (verticalHeader()->offset() != offset)
        verticalHeader()->setOffset(offset);
    QWidget *port = viewport();
    const int top = rowViewportPosition(old_count);
    if (top < port->height())
        port->update(0, std::max(0, top), port->width(), port->height() - std::max(0, top));
}

void MessageTable::append_rows(int count)
{
    QHeaderView *header = verticalHeader();
    QWidget *labels = header->viewport();
    const int old_count = rowCount();
    const bool quiet = count > 0 && isVisible() && header->isVisible() && labels->updatesEnabled();
    if (!quiet) {
        setRowCount(old_count + count);
        return;
    }
    // The header's own update on insertion is held back for this call only (the attribute is what
    // updatesEnabled() reports; setting it directly, unlike setUpdatesEnabled(), repaints nothing
    // when it is cleared).
    const QSize size_before = labels->size();
    labels->setAttribute(Qt::WA_UpdatesDisabled, true);
    setRowCount(old_count + count);
    labels->setAttribute(Qt::WA_UpdatesDisabled, false);
    if (labels->size() != size_before) {
        labels->update();
        return;
    }
    const int top = std::max(0, header->sectionViewportPosition(old_count));
    if (top < labels->height())
        labels->update(0, top, labels->width(), labels->height() - top);
}
