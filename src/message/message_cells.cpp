// The message table's cells and the delegate that draws the rows without items.
#include "message/message_cells.h"

#include <QMetaProperty>
#include <QTableWidget>

namespace {

const MessageCellDelegate *delegate_of(const QTableWidget *table)
{
    return table ? dynamic_cast<const MessageCellDelegate *>(table->itemDelegate()) : nullptr;
}

} // namespace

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
    : QStyledItemDelegate(table), table_(table), source_(source)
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
