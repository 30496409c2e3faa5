// The display options and clear buttons of the message tab.
#include "app/main_window.h"

#include <QTextEdit>

void EnhancedVorizuZovivede::on_message_hex_display_toggled(bool)
{
    // Every shown row is redrawn under the new display rule.
    filter_messages();
}

void EnhancedVorizuZovivede::on_message_auto_clear_toggled(bool checked)
{
    if (checked)
        clear_message_receive();
}

void EnhancedVorizuZovivede::clear_message_send()
{
    message_send_text->clear();
}
