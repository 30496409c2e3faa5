// The modify dialog: the five shown fields of one row of the virtual port table.
#include "virtualport/modify_virtual_port_dialog.h"

#include "app/main_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Shows one table row in editable fields and hands the result back as a new record. The
// constructor fills the edits from port_info, and get_modified_port_info() reads them into a
// separate object, so a cancelled dialog leaves the row as it was. The caller puts the new record
// in place of the old one after exec() returns Accepted. The record passed in must not be null,
// since its fields are read at once.
ModifyVirtualPortDialog::ModifyVirtualPortDialog(VirtualPortRecordPtr record, EnhancedVorizuZovivede *parent_window)
    : QDialog(parent_window)
    , port_info(std::move(record))
    , parent(parent_window)
{
    setWindowTitle(parent->tr(QStringLiteral("modify_serial_port")));
    setFixedSize(350, 250);
    auto *layout = new QVBoxLayout(this);
    // Adds a label and an edit as one row and returns the edit, so that the caller can keep it in
    // a member. Capturing by reference is enough because the lambda is used only inside this
    // constructor.
    const auto add_row = [&](const QString &label, const char *name, const QString &text) {
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(label, this));
        auto *edit = new QLineEdit(text, this);
        edit->setObjectName(QString::fromLatin1(name));
        row->addWidget(edit);
        layout->addLayout(row);
        return edit;
    };
    const QString colon = QStringLiteral(":");
    name_edit = add_row(parent->tr(QStringLiteral("serial_name")) + colon, "name_edit", port_info->name);
    ip_edit = add_row(parent->tr(QStringLiteral("ip_address_label")), "ip_edit", port_info->ip);
    port_num_edit = add_row(parent->tr(QStringLiteral("port_number_label")), "port_num_edit", port_info->port);
    com_edit = add_row(parent->tr(QStringLiteral("com_port")) + colon, "com_edit", port_info->com);
    // The device path is the key under which panels, timers and the manager's calls find a port,
    // so it goes back into the new record unchanged.
    com_edit->setReadOnly(true);
    // Only a null string gets the default; an empty one is shown empty.
    param_edit = add_row(parent->tr(QStringLiteral("serial_params")) + colon, "param_edit",
                         port_info->params.isNull() ? QStringLiteral("9600,N,8,1") : port_info->params);

    auto *buttons = new QHBoxLayout;
    ok_btn = new QPushButton(parent->tr(QStringLiteral("ok")), this);
    ok_btn->setObjectName(QStringLiteral("ok_btn"));
    connect(ok_btn, &QPushButton::clicked, this, &QDialog::accept);
    cancel_btn = new QPushButton(parent->tr(QStringLiteral("cancel")), this);
    cancel_btn->setObjectName(QStringLiteral("cancel_btn"));
    connect(cancel_btn, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(ok_btn);
    buttons->addWidget(cancel_btn);
    layout->addLayout(buttons);
}

VirtualPortRecordPtr ModifyVirtualPortDialog::get_modified_port_info() const
{
    auto record = std::make_shared<VirtualPortRecord>();
    record->name = name_edit->text();
    record->ip = ip_edit->text();
    record->port = port_num_edit->text();
    record->com = com_edit->text();
    record->params = param_edit->text();
    // Only the five shown fields: no partner, no child.
    record->pair_with.reset();
    record->pair_name.reset();
    return record;
}
