// The keyboard's way to a send button: Ctrl+Return in its send box.
#pragma once

class QAbstractButton;
class QWidget;

namespace common {

// Ctrl+Return (and Ctrl+Enter of the keypad) while box has the focus clicks send_button, so the
// key does exactly what the button does, and nothing while the button is disabled.
void add_send_key(QWidget *box, QAbstractButton *send_button);

} // namespace common
