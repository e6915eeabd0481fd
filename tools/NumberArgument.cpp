/*
 * Resolves the NUMBER argument of show and erase: the argument as typed, or with "-" one line read
 * from the standard input, and then holds it to the stored form ###-##-####.
 */
#include "NumberArgument.h"

#include "record/StoredForms.h"

#include <cstdio>
#include <unistd.h>

namespace NumberArgument {

bool take(const QString &arg, QString &number, QString &fault)
{
    number = arg;
    if (arg == QLatin1String("-")) {
        if (::isatty(STDIN_FILENO) == 1) {
            std::fputs("Number (###-##-####): ", stderr);
            std::fflush(stderr);
        }
        // At most 63 bytes are read; anything beyond stays unread on the standard input.
        char line[64] = {};
        if (!std::fgets(line, sizeof line, stdin)) {
            fault = QStringLiteral("no NUMBER on the standard input");
            return false;
        }
        number = QString::fromUtf8(line);
        while (number.endsWith(QLatin1Char('\n')) || number.endsWith(QLatin1Char('\r')))
            number.chop(1);
    }
    if (!StoredForms::isStoredNumber(number)) {
        fault = QStringLiteral("NUMBER must be of the form ###-##-####");
        return false;
    }
    return true;
}

}  // namespace NumberArgument
