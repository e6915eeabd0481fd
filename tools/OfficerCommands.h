#pragma once

#include <QString>
#include <QStringList>

// The training officer's commands of candidate-db: list, show, export, import, erase.
namespace OfficerCommands {

bool handles(const QString &command);
// Runs `command` with the arguments that follow it; returns the exit status.
int run(const QString &command, const QStringList &args);
QString usage();

}  // namespace OfficerCommands
