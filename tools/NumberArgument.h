#pragma once

#include <QString>

// The NUMBER argument of show and erase.
namespace NumberArgument {

// The number `arg` names, or with "-" the first line of the standard input (a number on the
// command line can be read by every local user, /proc/PID/cmdline); false with the reason in
// `fault` when there is none or it is not of the form ###-##-####.
bool take(const QString &arg, QString &number, QString &fault);

}  // namespace NumberArgument
