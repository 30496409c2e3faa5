// A second copy of the tool in tests: a manager of its own that makes one pair in the folder given
// as its argument, prints "PAIR {first} {second}" (or "FAILED"), keeps the pair until its standard
// input closes, and then closes everything.
#include "virtualport/virtual_port_manager.h"

#include <QCoreApplication>
#include <QStringList>

#include <csignal>
#include <cstdio>

#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
    // Never outlive the test that started it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    // The manager's own lines go to standard error; standard output carries only the answer.
    const int answer = ::dup(1);
    ::dup2(2, 1);
    VirtualPortPlaces places;
    places.device_folder = QString::fromLocal8Bit(argv[1]);
    places.list_serial_ports = [] { return QStringList(); };
    VirtualPortManager manager(places);
    const auto pair = manager.create_virtual_port_pair();
    const QByteArray line = pair.size() == 2
        ? QStringLiteral("PAIR %1 %2\n").arg(pair[0]->com, pair[1]->com).toLocal8Bit()
        : QByteArray("FAILED\n");
    if (::write(answer, line.constData(), static_cast<size_t>(line.size())) != line.size())
        return 3;
    char byte = 0;
    while (::read(0, &byte, 1) > 0) {
    }
    manager.close_all();
    return pair.size() == 2 ? 0 : 1;
}
