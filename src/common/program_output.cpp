/*
 * Spawns the child with a pipe as its standard output, reads the pipe to its end on the calling
 * thread, then reaps the child. The call has no timeout, and the child's exit status does not
 * affect the result.
 */
#include "common/program_output.h"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

bool run_program_output(const QString &program, const QStringList &arguments, QByteArray *output)
{
    output->clear();
    int pipe_fds[2];
    // Close-on-exec keeps both ends out of the spawned program; the copy that dup2 makes as its
    // standard output lacks the flag and stays open.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        return false;

    std::vector<QByteArray> storage;
    storage.push_back(program.toLocal8Bit());
    for (const QString &argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    // argv only points into storage, which must therefore outlive the spawn call.
    for (QByteArray &item : storage)
        argv.push_back(item.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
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
            // End of file can come only because the parent closed its own write end above.
            break;
        } else if (errno != EINTR) {
            read_ok = false;
            break;
        }
    }
    ::close(pipe_fds[0]);
    int status = 0;
    // Waiting before reading could deadlock, with the child blocked on a full pipe.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return read_ok;
}
