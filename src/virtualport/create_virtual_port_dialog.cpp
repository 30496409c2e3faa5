// The create dialog: a new pair's name prefix and line settings, and which tool is present.
#include "virtualport/create_virtual_port_dialog.h"

#include "app/main_window.h"
#include "virtualport/tool_detection.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

// Builds the form for a new pair and lets OK be pressed when a tool for making pairs is present.
// check_tools() probes for both tools and stores the result in two flags, which update_status()
// turns into the status line and the state of the OK button. The constructor runs check_tools()
// once the radio buttons exist and update_status() last, because each writes to widgets made
// before it. After exec() returns Accepted, the caller reads the typed texts through
// get_virtual_port_info().
CreateVirtualPortDialog::CreateVirtualPortDialog(EnhancedVorizuZovivede *parent_window)
    : QDialog(parent_window)
    , parent(parent_window)
{
    // The member parent hides QObject::parent(), so parent->tr() is the main window's own lookup
    // by key.
    setWindowTitle(parent->tr(QStringLiteral("create_virtual_serial")));
    setFixedSize(500, 400);
    auto *layout = new QVBoxLayout(this);

    auto *tool_group = new QGroupBox(parent->tr(QStringLiteral("virtual_serial_tool")), this);
    auto *tool_layout = new QVBoxLayout(tool_group);
    socat_radio = new QRadioButton(QStringLiteral("socat"), tool_group);
    socat_radio->setObjectName(QStringLiteral("socat_radio"));
    tty0tty_radio = new QRadioButton(QStringLiteral("tty0tty"), tool_group);
    tty0tty_radio->setObjectName(QStringLiteral("tty0tty_radio"));
    // One exclusive group, so that "neither selected" stays possible when both are disabled.
    auto *group = new QButtonGroup(this);
    group->addButton(socat_radio);
    group->addButton(tty0tty_radio);
    tool_layout->addWidget(socat_radio);
    tool_layout->addWidget(tty0tty_radio);
    check_tools();
    layout->addWidget(tool_group);

    auto *name_row = new QHBoxLayout;
    name_row->addWidget(new QLabel(parent->tr(QStringLiteral("serial_name")) + QLatin1Char(':'), this));
    name_edit = new QLineEdit(QStringLiteral("Virtual Serial"), this);
    name_edit->setObjectName(QStringLiteral("name_edit"));
    name_row->addWidget(name_edit);
    layout->addLayout(name_row);

    auto *param_row = new QHBoxLayout;
    param_row->addWidget(new QLabel(parent->tr(QStringLiteral("serial_params")) + QLatin1Char(':'), this));
    param_edit = new QLineEdit(QStringLiteral("9600,N,8,1"), this);
    param_edit->setObjectName(QStringLiteral("param_edit"));
    param_row->addWidget(param_edit);
    layout->addLayout(param_row);

    auto *info_label = new QLabel(parent->tr(QStringLiteral("virtual_serial_info_linux")), this);
    info_label->setStyleSheet(QStringLiteral("color: blue; font-weight: bold;"));
    // The dialog has a fixed width, so a long translated text has to wrap or it would be cut off.
    info_label->setWordWrap(true);
    layout->addWidget(info_label);
    auto *permission_label = new QLabel(parent->tr(QStringLiteral("permission_info_linux")), this);
    permission_label->setStyleSheet(QStringLiteral("color: orange;"));
    permission_label->setWordWrap(true);
    layout->addWidget(permission_label);

    status_label = new QLabel(this);
    status_label->setObjectName(QStringLiteral("status_label"));
    status_label->setStyleSheet(QStringLiteral("color: green;"));
    layout->addWidget(status_label);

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

    update_status();
}

// Probes again on each call and overwrites both flags. It leaves the status line and the OK button
// alone, so a caller that repeats the probe must call update_status() afterwards.
void CreateVirtualPortDialog::check_tools()
{
    socat_available = !find_socat_on_path().isEmpty();
    tty0tty_available = check_tty0tty();
    socat_radio->setEnabled(socat_available);
    tty0tty_radio->setEnabled(tty0tty_available);
    // socat wins when both tools are present. With only tty0tty present the second branch selects
    // that one, and with neither no button is checked.
    if (socat_available)
        socat_radio->setChecked(true);
    else if (tty0tty_available)
        tty0tty_radio->setChecked(true);
}

// Any exception from finding or reading the device folder counts as "not present", so a failed
// probe disables one radio button instead of ending the constructor.
bool CreateVirtualPortDialog::check_tty0tty() const
{
    try {
        return check_tty0tty_in(virtual_device_folder());
    } catch (...) {
        return false;
    }
}

// Works from the stored flags without probing. One tool is enough to enable OK.
void CreateVirtualPortDialog::update_status()
{
    if (socat_available || tty0tty_available) {
        status_label->setText(QStringLiteral("✓ Virtual serial tool found"));
        status_label->setStyleSheet(QStringLiteral("color: green;"));
        ok_btn->setEnabled(true);
    } else {
        status_label->setText(QStringLiteral("✗ Virtual serial tool not found\nPlease install: sudo apt install socat"));
        status_label->setStyleSheet(QStringLiteral("color: red;"));
        ok_btn->setEnabled(false);
    }
}

// Returns the texts untrimmed and unchecked, and does so whether the dialog was accepted or not,
// so the caller has to test the result of exec() first.
VirtualPortRequest CreateVirtualPortDialog::get_virtual_port_info() const
{
    return {name_edit->text(), param_edit->text()};
}
