#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// A program the tests run to its end, as a user runs it: what it wrote and how it ended.
struct ProgramRun
{
    int exitCode = -1;  // -1 when it did not exit normally (a crash)
    QByteArray out;
    QByteArray err;
};

struct ProgramSetting
{
    QByteArray input;  // written to its standard input, which is then closed
    QProcessEnvironment environment;  // empty: this process's own
    QString workingDirectory;  // empty: this process's own
    int timeoutMs = 300000;
};

// Ends the test run (qFatal) when the program does not start or does not finish in time: a
// test that went on would only report what a hung program left.
ProgramRun runProgram(const QString &program, const QStringList &arguments, const ProgramSetting &setting = {});

// This process's environment with a home and a settings folder of `home`: a user of the test's own.
QProcessEnvironment environmentWithHome(const QString &home);
