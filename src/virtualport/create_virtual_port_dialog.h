// The create dialog of the virtual serial tab.
#pragma once

#include <QDialog>
#include <QString>

class EnhancedVorizuZovivede;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// What the create dialog hands back: the name prefix and the parameter text, both as typed.
struct VirtualPortRequest {
    QString name_prefix;
    QString params;
};

// Asks for a new pair's name prefix and line settings and shows which tool is present. Its texts
// come from the main window's catalogue lookup, in the current language.
class CreateVirtualPortDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CreateVirtualPortDialog(EnhancedVorizuZovivede *parent);

    VirtualPortRequest get_virtual_port_info() const;

    void check_tools();
    bool check_tty0tty() const;
    void update_status();

    EnhancedVorizuZovivede *parent;
    bool socat_available = false;
    bool tty0tty_available = false;

    QRadioButton *socat_radio = nullptr;
    QRadioButton *tty0tty_radio = nullptr;
    QLineEdit *name_edit = nullptr;
    QLineEdit *param_edit = nullptr;
    QLabel *status_label = nullptr;
    QPushButton *ok_btn = nullptr;
    QPushButton *cancel_btn = nullptr;
};
