/*
 * Runs an external program to completion for tests and returns its exit code and both output
 * streams. environmentWithHome builds an environment whose HOME and XDG_CONFIG_HOME both point at
 * one folder, for use as ProgramSetting::environment.
 */
#include "support/Program.h"

#include <QProcess>
#include <QtGlobal>

ProgramRun runProgram(const QString &program, const QStringList &arguments, const ProgramSetting &setting)
{
    QProcess process;
    if (!setting.environment.isEmpty())
        process.setProcessEnvironment(setting.environment);
    if (!setting.workingDirectory.isEmpty())
        process.setWorkingDirectory(setting.workingDirectory);
    process.start(program, arguments);
    if (!process.waitForStarted(setting.timeoutMs))
        qFatal("cannot start %s", qPrintable(program));
    // The input is written in full and then the write channel is closed, so a program that reads
    // until end of input is not left waiting.
    process.write(setting.input);
    process.closeWriteChannel();
    if (!process.waitForFinished(setting.timeoutMs))
        qFatal("%s %s did not finish", qPrintable(program), qPrintable(arguments.join(QLatin1Char(' '))));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

QProcessEnvironment environmentWithHome(const QString &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home);
    return environment;
}
