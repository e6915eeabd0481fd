/*
 * Computes the station facts once per process and caches them in function-local statics, so
 * changes to the environment after the first call are not seen.
 */
#include "db/Station.h"

#include <QSysInfo>

#include <pwd.h>
#include <unistd.h>

namespace dao {

int busyTimeoutMs()
{
    static const int timeout = [] {
        bool ok = false;
        const int fromEnv = qEnvironmentVariableIntValue("PRJDARO_BUSY_TIMEOUT_MS", &ok);
        // A value that is negative or is not a number falls back to 5000 ms.
        return ok && fromEnv >= 0 ? fromEnv : 5000;
    }();
    return timeout;
}

QString stationName()
{
    static const QString name = [] {
        QString user = qEnvironmentVariable("USER");
        // The account name of the effective user replaces $USER whenever getpwuid finds one.
        if (const passwd *account = ::getpwuid(::geteuid()))
            user = QString::fromLocal8Bit(account->pw_name);
        return user + QLatin1Char('@') + QSysInfo::machineHostName();
    }();
    return name;
}

int stationBoundMs()
{
    return 10000;
}

}  // namespace dao
