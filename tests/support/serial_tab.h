// SerialTab: a real window whose serial tab has one end of a socat pair chosen; the test plays the device.
#pragma once

#include "app/main_window.h"
#include "dialog_recorder.h"
#include "socat_pair.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace corvane_test {

struct SerialTab {
    DialogRecorder dialogs;
    SocatPair pair;
    EnhancedVorizuZovivede window;
    std::unique_ptr<RawPty> peer;

    SerialTab();

    // Puts port in the port box (as an item) and makes it current.
    void choose(const QString &port);
    // Clicks the open button's handler; true if the port is open afterwards.
    bool open();
    // The receive display's text with everything appended so far.
    QString shown();
    QStringList lines();
    // Sends bytes from the device and waits until the tab has read all of them.
    bool feed(const QByteArray &bytes);
    // Waits until no send of the tab is on its way any more.
    bool wait_for_sends(int timeout_ms = 30000);
};

} // namespace corvane_test
