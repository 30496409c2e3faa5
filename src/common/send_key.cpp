// The keyboard's way to a send button: Ctrl+Return in its send box.
#include "common/send_key.h"

#include <QAbstractButton>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

namespace common {

void add_send_key(QWidget *box, QAbstractButton *send_button)
{
    for (const QKeySequence &keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto *shortcut = new QShortcut(keys, box);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(shortcut, &QShortcut::activated, send_button, &QAbstractButton::click);
    }
}

} // namespace common
