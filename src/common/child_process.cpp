// Child programs started without a shell: long-lived ones watched and reaped, short ones run for their output.
#include "common/child_process.h"

#include <QByteArray>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

struct ChildProcess::State {
    std::mutex lock;
    std::condition_variable ended_changed;
    bool ended = false;
    int status = 0;
    pid_t pid = 0;
};

namespace {

// The one place that starts a child. The argument vector goes to the program as it stands (no
// shell); a name without a slash is looked up on PATH. Standard input and error are /dev/null,
// standard output is stdout_fd or /dev/null when it is -1; no other descriptor of the tool (open
// ports, sockets) stays open in the child, and its signal mask and dispositions start afresh.
// posix_spawn copies nothing of a busy multi-threaded process, unlike fork. Returns 0 or an errno.
int spawn_program(const QStringList &argv, int stdout_fd, pid_t *pid)
{
    std::vector<QByteArray> storage;
    storage.reserve(static_cast<size_t>(argv.size()));
    for (const QString &arg : argv)
        storage.push_back(arg.toLocal8Bit());
    std::vector<char *> args;
    for (QByteArray &arg : storage)
        args.push_back(arg.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (stdout_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t no_signals;
    sigemptyset(&no_signals);
    sigset_t all_signals;
    sigfillset(&all_signals);
    sigdelset(&all_signals, SIGKILL);
    sigdelset(&all_signals, SIGSTOP);
    posix_spawnattr_setsigmask(&attributes, &no_signals);
    posix_spawnattr_setsigdefault(&attributes, &all_signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const int rc = ::posix_spawnp(pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return rc;
}

void reap(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Waits without reaping, then reaps under the lock, so that a signal sent under the same lock can
// never reach a recycled pid.
void watch_child(const std::shared_ptr<ChildProcess::State> &state)
{
    siginfo_t info;
    for (;;) {
        std::memset(&info, 0, sizeof info);
        if (::waitid(P_PID, static_cast<id_t>(state->pid), &info, WEXITED | WNOWAIT) == 0)
            break;
        if (errno != EINTR)
            break; // ECHILD: someone else reaped it; treat it as ended all the same
    }
    std::lock_guard<std::mutex> guard(state->lock);
    int status = 0;
    pid_t reaped;
    do {
        reaped = ::waitpid(state->pid, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    state->status = status;
    state->ended = true;
    state->ended_changed.notify_all();
}
} // namespace

std::shared_ptr<ChildProcess> ChildProcess::start(const QStringList &argv)
{
    if (argv.isEmpty())
        throw std::runtime_error("no program given");

    pid_t pid = 0;
    const int rc = spawn_program(argv, -1, &pid);
    if (rc != 0)
        throw std::runtime_error(std::string("cannot start ") + argv.front().toLocal8Bit().constData() + ": " +
                                 std::strerror(rc));

    auto state = std::make_shared<State>();
    state->pid = pid;
    try {
        std::thread(watch_child, state).detach();
    } catch (...) {
        // Without a watcher nobody would reap it: end it here and now.
        ::kill(pid, SIGKILL);
        reap(pid);
        throw;
    }
    return std::shared_ptr<ChildProcess>(new ChildProcess(state, pid));
}

ChildProcess::ChildProcess(std::shared_ptr<State> state, qint64 pid)
    : state_(std::move(state))
    , pid_(pid)
{
}

// The watcher keeps the state alive and reaps the child whenever it ends.
ChildProcess::~ChildProcess() = default;

bool ChildProcess::has_ended() const
{
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->ended;
}

bool ChildProcess::send_signal(int signal_number)
{
    std::lock_guard<std::mutex> guard(state_->lock);
    if (state_->ended)
        return false;
    if (::kill(state_->pid, signal_number) != 0)
        throw std::runtime_error(std::string("kill: ") + std::strerror(errno));
    return true;
}

bool ChildProcess::wait_for_end(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> guard(state_->lock);
    return state_->ended_changed.wait_for(guard, timeout, [this] { return state_->ended; });
}

int ChildProcess::wait_status() const
{
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->status;
}

bool run_program_output(const QString &program, const QStringList &arguments, QByteArray *output)
{
    output->clear();
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        return false;
    pid_t pid = -1;
    const int spawned = spawn_program(QStringList{program} + arguments, pipe_fds[1], &pid);
    ::close(pipe_fds[1]);
    if (spawned != 0) {
        ::close(pipe_fds[0]);
        return false;
    }

    bool read_ok = true;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (n > 0) {
            output->append(buffer, static_cast<int>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            read_ok = false;
            break;
        }
    }
    ::close(pipe_fds[0]);
    reap(pid);
    return read_ok;
}
