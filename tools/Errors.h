#pragma once

#include "Exit.h"

#include <QString>

// How every command says that it could not do what was asked, on the standard error.
namespace Errors {

// Says what went wrong with the arguments of `command` and where to read about them; returns
// Exit::kFailed.
int usage(const QString &command, const QString &text);
// "candidate-db: TEXT" on the standard error; returns `status`. The caller has escaped what
// came from outside.
int say(const QString &text, int status = Exit::kFailed);

}  // namespace Errors
