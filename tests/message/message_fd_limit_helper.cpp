// Runs the TCP server with the descriptor limit lowered so that only two more connections fit, then
// lets clients queue up past it, frees descriptors and connects one more, printing what the window
// showed at each step and every row at the end.
//
//   message_fd_limit_helper      exit 0 when every step was reached, 3 when one was not in time

#include "test_main.h"

#include "app/main_window.h"
#include "message/message_workers.h"
#include "message_rows.h"
#include "window_fixture.h"

#include <QComboBox>
#include <QEvent>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool descriptor_open(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

// The limit below which exactly free_slots descriptor numbers are unused now.
rlim_t limit_leaving(int free_slots)
{
    int fd = 0;
    for (int found = 0;; ++fd) {
        if (!descriptor_open(fd) && ++found == free_slots)
            return rlim_t(fd) + 1;
    }
}

// Whether one more descriptor can be had now.
bool descriptor_free()
{
    const int fd = ::dup(0);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool connect_and_send(int fd, quint16 port, const QByteArray &message)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 &&
           ::send(fd, message.constData(), size_t(message.size()), MSG_NOSIGNAL) == message.size();
}

quint16 local_port_of(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    return ntohs(address.sin_port);
}

} // namespace

int main(int argc, char *argv[])
{
    corvane_test::prepare_environment();
    CorvaneApplication app(argc, argv);
    auto window = std::make_unique<EnhancedVorizuZovivede>();
    // Whatever the window loads for itself (fonts among it) is loaded before the limit comes down.
    if (!corvane_test::wait_for_startup_refresh(*window)) {
        std::puts("no start-up refresh");
        return 2;
    }
    window->message_local_ip_combo->setEditText(QStringLiteral("127.0.0.1"));
    window->message_local_port_edit->setText(QStringLiteral("0"));
    window->message_conn_btn->click();
    Ipv4Endpoint server;
    if (!window->message_tcp_server || !window->message_tcp_server->local_endpoint(server)) {
        std::puts("server did not start");
        return 2;
    }

    // One client before the limit comes down takes the server's paths once, so that what they set
    // up for the process is done: UBSan's check of an object's type, among it, reads the type's data
    // through a pipe the first time it meets it, and with no descriptor free it would report a
    // sound object as "invalid vptr".
    const auto wait_until = [](const std::function<bool()> &done) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    };
    {
        const int descriptors = corvane_test::open_descriptor_count();
        const int warm = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (!connect_and_send(warm, server.port, "warm-up") ||
            !wait_until([&] { return corvane_test::message_rows_of(*window, QStringLiteral("TCP Receive")).size() == 1; })) {
            std::puts("warm-up client not logged");
            return 2;
        }
        // Two wake-ups of the event relay in a row: the second waits for the relay's timer, whose
        // path is then taken once too.
        for (int i = 0; i < 2; ++i) {
            QCoreApplication::postEvent(window->message_event_relay,
                                        new QEvent(QEvent::Type(MessageEventRelay::wake_event_type())));
        }
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 50)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ::close(warm);
        // Gone from the list, and its descriptor on the server's side closed too.
        if (!wait_until([&] {
                return window->message_client_list->count() == 0 && corvane_test::open_descriptor_count() == descriptors;
            })) {
            std::puts("warm-up client not gone");
            return 2;
        }
    }

    // The clients' own descriptors are made before the limit comes down: what is left is the server's.
    std::vector<int> early(4);
    for (int &fd : early)
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int late = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    rlimit before{};
    ::getrlimit(RLIMIT_NOFILE, &before);
    const rlim_t limit = limit_leaving(2);
    const rlimit lowered{limit, limit};
    if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) {
        std::puts("limit not lowered");
        return 2;
    }
    for (size_t i = 0; i < early.size(); ++i) {
        if (!connect_and_send(early[i], server.port, "early-" + QByteArray::number(int(i)))) {
            std::puts("early client could not connect");
            return 2;
        }
    }

    const auto rows_of = [&](const QString &type) { return corvane_test::message_rows_of(*window, type); };
    const auto errors = [&] { return rows_of(QStringLiteral("System")).filter(QStringLiteral("|Error|")).size(); };
    // Those after the warm-up client's.
    const auto received = [&] { return rows_of(QStringLiteral("TCP Receive")).size() - 1; };
    const auto logged_port = [&](quint16 port) {
        return !rows_of(QStringLiteral("TCP Receive")).filter(QStringLiteral("127.0.0.1:%1|").arg(port)).isEmpty();
    };

    // The steps, each one taken once its condition holds.
    QElapsedTimer episode;
    std::vector<std::pair<std::function<bool()>, std::function<void()>>> steps = {
        // Two clients taken, then the limit: the error is shown once.
        {[&] { return received() == 2 && errors() >= 1; }, [&] { episode.start(); }},
        // The accept thread retries meanwhile (a dozen times in a second and a half).
        {[&] { return episode.elapsed() >= 1500; },
         [&] {
             std::printf("checkpoint errors=%d received=%d listed=%d running=%d\n", int(errors()), int(received()),
                         window->message_client_list->count(), window->message_tcp_server ? 1 : 0);
             // The two logged clients leave: their descriptors free up for the two that wait.
             for (int &fd : early) {
                 if (logged_port(local_port_of(fd))) {
                     ::close(fd);
                     fd = -1;
                 }
             }
         }},
        {[&] { return received() == 4; },
         [&] {
             std::printf("queued clients logged: listed=%d\n", window->message_client_list->count());
             for (int &fd : early) {
                 if (fd >= 0) {
                     ::close(fd);
                     fd = -1;
                     break;
                 }
             }
         }},
        // A new client once a descriptor is free again.
        {[&] { return descriptor_free(); },
         [&] {
             if (!connect_and_send(late, server.port, "late"))
                 std::puts("late client could not connect");
         }},
        {[&] { return logged_port(local_port_of(late)); }, [] {}},
    };
    size_t step = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, window.get(), [&] {
        while (step < steps.size() && steps[step].first()) {
            steps[step].second();
            ++step;
        }
        if (step == steps.size()) {
            poll.stop();
            QCoreApplication::exit(0);
        }
    });
    poll.start(10);
    QTimer::singleShot(60000, &app, [&] {
        std::printf("timed out at step %d\n", int(step));
        QCoreApplication::exit(3);
    });
    const int result = app.exec();
    std::printf("running=%d\n", window->message_tcp_server ? 1 : 0);
    for (const QString &row : corvane_test::message_rows(*window))
        std::printf("row %s\n", qPrintable(row));
    std::fflush(stdout);
    for (const int fd : early)
        if (fd >= 0)
            ::close(fd);
    ::close(late);
    window.reset();
    // The sanitizers' exit work needs descriptors of its own.
    ::setrlimit(RLIMIT_NOFILE, &before);
    std::puts("main returns");
    return result;
}
