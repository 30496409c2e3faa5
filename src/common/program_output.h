#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Runs a program found on PATH with an argument vector (no shell), its standard input and error on
// /dev/null, and collects its standard output until it ends; the child is always reaped. Uses
// posix_spawn, which, unlike fork, copies nothing of a busy multi-threaded process.
// False when the program could not be started or its output could not be read.
bool run_program_output(const QString &program, const QStringList &arguments, QByteArray *output);
