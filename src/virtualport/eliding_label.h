// A label that shows a text too long for it cut short, never asking for more room than a short one.
#pragma once

#include <QLabel>
#include <QString>

// text() stays the whole text and the tooltip shows it; what is painted is cut short in the
// middle of the text with an ellipsis where the label is too narrow, the kept tail (the port path
// of a panel's title, say) always whole. Its size hints are those of a short text, so a long name
// never widens the layout it stands in, nor the window.
class ElidingLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidingLabel(QWidget *parent = nullptr);

    // Sets the whole text, of which tail is the end that is never cut.
    void set_text_with_tail(const QString &text, const QString &tail);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The text as it is painted at the given width.
    QString shown_text(int width) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString tail_;
};
