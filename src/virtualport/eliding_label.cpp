// The label that shows a long text cut short.
#include "virtualport/eliding_label.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>

namespace {

// Widest text the hints ask room for, in average characters: a title of a usual length fits.
const int kHintChars = 40;

} // namespace

ElidingLabel::ElidingLabel(QWidget *parent)
    : QLabel(parent)
{
    // Plain text keeps a name such as "<b>x</b>" from being read as markup, so it is measured and
    // shown character by character.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void ElidingLabel::set_text_with_tail(const QString &text, const QString &tail)
{
    // A tail that does not end the text is dropped, because shown_text() cuts tail_.size()
    // characters off the end and would otherwise remove the wrong ones.
    tail_ = text.endsWith(tail) ? tail : QString();
    setText(text);
    setToolTip(text);
    // QLabel knows nothing of tail_, which affects both the size hint and the painting, so both
    // are asked for here.
    updateGeometry();
    update();
}

QSize ElidingLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int whole = metrics.horizontalAdvance(text());
    // With an average character of 8 pixels and a tail of 80, the cap is 8 * 40 + 80 = 400: a text
    // of 900 pixels asks for 400, one of 120 for 120.
    const int cap = metrics.averageCharWidth() * kHintChars + metrics.horizontalAdvance(tail_);
    const QMargins margins = contentsMargins();
    return QSize(std::min(whole, cap) + margins.left() + margins.right() + 2 * margin(),
                 metrics.height() + margins.top() + margins.bottom() + 2 * margin());
}

// Room for the ellipsis alone, so a layout may squeeze the label far below its preferred width.
QSize ElidingLabel::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    return QSize(metrics.horizontalAdvance(QStringLiteral("…")) + margins.left() + margins.right() + 2 * margin(),
                 metrics.height() + margins.top() + margins.bottom() + 2 * margin());
}

QString ElidingLabel::shown_text(int width) const
{
    const QFontMetrics metrics(font());
    const QString whole = text();
    if (metrics.horizontalAdvance(whole) <= width)
        return whole;
    const QString head = whole.left(whole.size() - tail_.size());
    const int tail_width = metrics.horizontalAdvance(tail_);
    // No room is left for the head, so here the tail may be cut as well.
    if (tail_width >= width)
        return metrics.elidedText(whole, Qt::ElideMiddle, width);
    return metrics.elidedText(head, Qt::ElideRight, width - tail_width) + tail_;
}

void ElidingLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Takes off the same margins that the size hints add, so a label given its uncapped hint shows
    // the whole text.
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    QStyleOption option;
    option.initFrom(this);
    style()->drawItemText(&painter, area, static_cast<int>(alignment()), option.palette, isEnabled(),
                          shown_text(area.width()), foregroundRole());
}
