// Child programs started without a shell: ones that run beside the tool, and one-off runs for their output.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

// A child program started without a shell. Its standard input, output and error are /dev/null, so
// output that nobody reads can never block it, and it inherits no descriptor of the tool. A watcher
// thread reaps it the moment it ends, so it never lingers as a zombie, and no signal is ever sent
// once it has been reaped (its pid may then belong to someone else).
class ChildProcess
{
public:
    // Starts argv[0] (a full path) with argv. Throws std::runtime_error when it cannot be started.
    static std::shared_ptr<ChildProcess> start(const QStringList &argv);

    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    qint64 pid() const { return pid_; }
    bool has_ended() const;
    // Sends the signal unless the child has already ended; false when it had ended.
    bool send_signal(int signal_number);
    // Waits until the child has ended and been reaped; true when it did within the time.
    bool wait_for_end(std::chrono::milliseconds timeout);
    // Exit status as waitpid reported it; meaningful once has_ended().
    int wait_status() const;

    // Shared with the watcher thread, which outlives this object while the child runs.
    struct State;

private:
    explicit ChildProcess(std::shared_ptr<State> state, qint64 pid);

    std::shared_ptr<State> state_;
    qint64 pid_ = 0;
};

// Runs a program found on PATH with an argument vector, its standard input and error on /dev/null,
// and collects its standard output until it ends; the child is always reaped, whatever its exit
// status. False when the program could not be started or its output could not be read.
bool run_program_output(const QString &program, const QStringList &arguments, QByteArray *output);
