/*
 * Writes candidate-db's error messages to the standard error and hands back the exit status the
 * caller returns.
 */
#include "Errors.h"

#include "Terminal.h"

#include <cstdio>

namespace Errors {

int usage(const QString &command, const QString &text)
{
    // Only `text` is passed through printable; the command name is printed as it stands.
    Terminal::print(stderr, QStringLiteral("candidate-db %1: %2").arg(command, Terminal::printable(text)));
    Terminal::print(stderr, QStringLiteral("Run candidate-db %1 --help for its arguments and options.").arg(command));
    return Exit::kFailed;
}

int say(const QString &text, int status)
{
    Terminal::print(stderr, QStringLiteral("candidate-db: %1").arg(text));
    return status;
}

}  // namespace Errors
