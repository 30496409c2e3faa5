// The message table's cells and the delegate that draws the rows without items.
#include "message/message_cells.h"

#include "message/message_table.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMetaProperty>
#include <QPaintEngine>
#include <QPainter>
#include <QStyle>
#include <QTableWidget>
#include <QTextLayout>

#include <algorithm>
#include <functional>

namespace {

const MessageCellDelegate *delegate_of(const QTableWidget *table)
{
    return table ? dynamic_cast<const MessageCellDelegate *>(table->itemDelegate()) : nullptr;
}

// Laid-out cell texts kept by the delegate; past this many they start over.
constexpr size_t kKeptPlainCells = 256;
// The kept cells' images take no more than this (a few hundred cells of a wide column).
constexpr qint64 kKeptImageBytes = qint64(8) << 20;

// Text that lays out as one run of one font, left to right, with no line breaks, tabs or
// invisible characters: printable Latin-1.
bool plain_latin1(const QString &text)
{
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u < 0xA0) || u == 0xAD || u > 0xFF)
            return false;
    }
    return true;
}

// Lays text out as the style's item drawing does: one line after another at the given width.
// True if it took exactly one line; line then holds it.
bool lay_out_one_line(QTextLayout &layout, const QTextOption &option, int width, QTextLine &line)
{
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    line = layout.createLine();
    if (line.isValid()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, 0));
    }
    const bool one = line.isValid() && !layout.createLine().isValid();
    layout.endLayout();
    return one;
}

} // namespace

bool draws_items_as_common_style(const QStyle *style)
{
    const char *name = style->metaObject()->className();
    return qstrcmp(name, "QFusionStyle") == 0 || qstrcmp(name, "QWindowsStyle") == 0 ||
           qstrcmp(name, "QCommonStyle") == 0;
}

QVariant MessageCell::data(int role) const
{
    if ((role == Qt::DisplayRole || role == Qt::EditRole) && !edited_) {
        QTableWidget *table = tableWidget();
        if (const MessageCellDelegate *delegate = delegate_of(table)) {
            const int r = table->row(this);
            const int c = table->column(this);
            if (r >= 0 && size_t(r) < delegate->source().rows->size())
                return delegate->source().text(r, c);
        }
    }
    return QTableWidgetItem::data(role);
}

void MessageCell::setData(int role, const QVariant &value)
{
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        edited_ = true;
    QTableWidgetItem::setData(role, value);
}

MessageCellDelegate::MessageCellDelegate(QTableWidget *table, const MessageTableSource &source)
    : QStyledItemDelegate(table), table_(table), log_table_(dynamic_cast<MessageTable *>(table)), source_(source)
{
}

QString MessageCellDelegate::shown_text(int row, int column) const
{
    if (const QTableWidgetItem *item = table_->item(row, column))
        return item->text();
    if (row >= 0 && size_t(row) < source_.rows->size())
        return source_.text(row, column);
    return QString();
}

void MessageCellDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (!table_->item(index.row(), index.column()) && size_t(index.row()) < source_.rows->size()) {
        option->text = source_.text(index.row(), index.column());
        option->features |= QStyleOptionViewItem::HasDisplay;
    }
}

void MessageCellDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (table_->item(index.row(), index.column()) || size_t(index.row()) >= source_.rows->size()) {
        QStyledItemDelegate::setEditorData(editor, index);
        return;
    }
    // A cell without an item starts its edit from the text it shows.
    const QByteArray name = editor->metaObject()->userProperty().name();
    if (!name.isEmpty())
        editor->setProperty(name.constData(), source_.text(index.row(), index.column()));
}

void MessageCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (log_table_)
        log_table_->clip_to_paint_region(painter);
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget *widget = opt.widget;
    const QStyle *style = widget ? widget->style() : QApplication::style();
    if (!paint_plain_text(painter, opt, style))
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
}

size_t MessageCellDelegate::PlainKeyHash::operator()(const PlainKey &key) const
{
    return size_t(qHash(key.text)) ^ (std::hash<int>()(key.width) * 31u) ^ (std::hash<int>()(key.flags) << 7);
}

MessageCellDelegate::PlainCell &MessageCellDelegate::plain_cell(const QStyleOptionViewItem &opt, int width) const
{
    if (!(opt.font == plain_font_)) {
        plain_cells_.clear();
        image_bytes_ = 0;
        plain_font_ = opt.font;
    }
    const bool wrap = (opt.features & QStyleOptionViewItem::WrapText) != 0;
    PlainKey key{opt.text, width, int(opt.displayAlignment) | (int(opt.textElideMode) << 16) | (wrap ? 1 << 24 : 0)};
    const auto found = plain_cells_.find(key);
    if (found != plain_cells_.end())
        return found->second;
    if (plain_cells_.size() >= kKeptPlainCells) {
        plain_cells_.clear();
        image_bytes_ = 0;
    }

    // As the style does: the text laid out in the width; if its one line is too wide, the elided
    // text laid out anew and drawn where the whole text would have been.
    QTextOption text_option;
    text_option.setWrapMode(wrap ? QTextOption::WordWrap : QTextOption::ManualWrap);
    text_option.setTextDirection(opt.direction);
    text_option.setAlignment(QStyle::visualAlignment(opt.direction, opt.displayAlignment));
    PlainCell cell;
    auto layout = std::make_shared<QTextLayout>(opt.text, opt.font);
    QTextLine line;
    cell.one_line = lay_out_one_line(*layout, text_option, width, line);
    cell.bounds = layout->boundingRect().size().toSize();
    if (cell.one_line && line.naturalTextWidth() > width) {
        const QString elided = QFontMetrics(opt.font).elidedText(opt.text, opt.textElideMode, width);
        layout = std::make_shared<QTextLayout>(elided, opt.font);
        cell.one_line = lay_out_one_line(*layout, text_option, width, line);
    }
    cell.drawn = std::move(layout);
    return plain_cells_.emplace(std::move(key), std::move(cell)).first->second;
}

bool MessageCellDelegate::paint_plain_text(QPainter *painter, const QStyleOptionViewItem &opt,
                                           const QStyle *style) const
{
    // Selection, focus and editing are drawn by the style; so is anything but a plain text.
    if (opt.state & (QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_Editing))
        return false;
    if (opt.features & (QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration))
        return false;
    if (opt.backgroundBrush.style() != Qt::NoBrush || opt.direction != Qt::LeftToRight ||
        !opt.showDecorationSelected || !draws_items_as_common_style(style) || !plain_latin1(opt.text))
        return false;

    // The style gives the text the whole cell less a margin on either side.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, opt.widget) + 1;
    const QRect text_rect = opt.rect.adjusted(margin, 0, -margin, 0);
    PlainCell *cell = nullptr;
    if (!opt.text.isEmpty()) {
        cell = &plain_cell(opt, text_rect.width());
        if (!cell->one_line)
            return false;
    }
    QColor text;
    QPoint origin;
    if (cell) {
        QPalette::ColorGroup group = (opt.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
        if (group == QPalette::Normal && !(opt.state & QStyle::State_Active))
            group = QPalette::Inactive;
        text = opt.palette.color(group, QPalette::Text);
        const QRect aligned = QStyle::alignedRect(Qt::LayoutDirectionAuto, opt.displayAlignment, cell->bounds, text_rect);
        origin = QPoint(text_rect.x(), aligned.top());
        if (draw_kept_image(painter, opt, *cell, text, origin))
            return true;
    }

    painter->save();
    painter->setClipRect(opt.rect);
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, opt.widget);
    if (cell) {
        painter->setPen(text);
        cell->drawn->draw(painter, origin);
    }
    painter->restore();
    return true;
}

int MessageCellDelegate::kept_cell_images() const
{
    return int(std::count_if(plain_cells_.begin(), plain_cells_.end(),
                             [](const auto &entry) { return !entry.second.image.isNull(); }));
}

bool MessageCellDelegate::draw_kept_image(QPainter *painter, const QStyleOptionViewItem &opt, PlainCell &cell,
                                          const QColor &text, const QPoint &origin) const
{
    // Only on the table's own viewport, in a paint that draws each cell once, where all that lies
    // under a cell that is neither selected nor alternate is the viewport's background (and the
    // style's item panel draws nothing).
    if (!log_table_ || !log_table_->painting_one_rectangle() || painter->device() != table_->viewport() ||
        (opt.features & QStyleOptionViewItem::Alternate) || painter->compositionMode() != QPainter::CompositionMode_SourceOver ||
        painter->opacity() != 1.0)
        return false;
    const QWidget *port = table_->viewport();
    if (!port->autoFillBackground() || port->testAttribute(Qt::WA_OpaquePaintEvent) ||
        port->testAttribute(Qt::WA_NoSystemBackground))
        return false;
    const QBrush &background = port->palette().brush(port->backgroundRole());
    if (background.style() != Qt::SolidPattern || !background.isOpaque())
        return false;
    // Copied pixel for pixel only into an image of the same kind, at whole pixels.
    QPaintEngine *engine = painter->paintEngine();
    QPaintDevice *target = engine ? engine->paintDevice() : nullptr;
    if (!engine || engine->type() != QPaintEngine::Raster || !target || target->devType() != QInternal::Image)
        return false;
    const QImage::Format format = static_cast<const QImage *>(target)->format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied)
        return false;
    const QTransform placed = painter->deviceTransform();
    if (placed.type() > QTransform::TxTranslate || placed.dx() != qRound(placed.dx()) ||
        placed.dy() != qRound(placed.dy()) || target->devicePixelRatioF() != 1.0)
        return false;

    ImageKey key;
    key.size = opt.rect.size();
    key.origin = origin - opt.rect.topLeft();
    key.text = text.rgba();
    key.background = background.color().rgba();
    key.format = format;
    key.hints = int(painter->renderHints());
    if (cell.image.isNull() || !(cell.image_key == key)) {
        // A text drawn here for the first time is drawn as usual: most never come again.
        if (++cell.viewport_draws < 2)
            return false;
        const qint64 bytes = qint64(key.size.width()) * key.size.height() * 4;
        image_bytes_ -= cell.image.sizeInBytes();
        cell.image = QImage();
        if (key.size.isEmpty() || image_bytes_ + bytes > kKeptImageBytes)
            return false;
        QImage image(key.size, format);
        image.fill(background.color());
        {
            QPainter drawing(&image);
            drawing.setRenderHints(drawing.renderHints(), false);
            drawing.setRenderHints(painter->renderHints());
            drawing.setPen(text);
            cell.drawn->draw(&drawing, key.origin);
        }
        cell.image = std::move(image);
        cell.image_key = key;
        image_bytes_ += cell.image.sizeInBytes();
    }
    painter->drawImage(opt.rect.topLeft(), cell.image);
    return true;
}
