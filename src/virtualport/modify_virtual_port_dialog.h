// The modify dialog of the virtual serial tab.
#pragma once

#include "virtualport/virtual_port_types.h"

#include <QDialog>

class EnhancedVorizuZovivede;
class QLineEdit;
class QPushButton;

// Edits the five shown fields of one row of the virtual port table; the device path is shown
// read-only. Its texts come from the main window's catalogue lookup.
class ModifyVirtualPortDialog : public QDialog
{
    Q_OBJECT

public:
    ModifyVirtualPortDialog(VirtualPortRecordPtr port_info, EnhancedVorizuZovivede *parent);

    // A new record with exactly the five fields name, ip, port, com and params, as the edits hold them.
    VirtualPortRecordPtr get_modified_port_info() const;

    VirtualPortRecordPtr port_info;
    EnhancedVorizuZovivede *parent;

    QLineEdit *name_edit = nullptr;
    QLineEdit *ip_edit = nullptr;
    QLineEdit *port_num_edit = nullptr;
    QLineEdit *com_edit = nullptr;
    QLineEdit *param_edit = nullptr;
    QPushButton *ok_btn = nullptr;
    QPushButton *cancel_btn = nullptr;
};
