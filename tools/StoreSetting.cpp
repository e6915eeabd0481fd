/*
 * Writes this user's store setting through Settings and tells the change on the standard output
 * only once it is written.
 */
#include "StoreSetting.h"

#include "Errors.h"
#include "Terminal.h"
#include "platform/Settings.h"

#include <QFileInfo>
#include <QSettings>

#include <cstdio>

using Terminal::print;
using Terminal::printable;

namespace StoreSetting {

bool recordServer(const QString &conninfo)
{
    if (!Settings::setDatabaseServer(conninfo))
        return false;
    print(stdout, QStringLiteral("database server set to %1").arg(printable(conninfo)));
    return true;
}

bool recordFolder(const QString &folder)
{
    const QString absolute = QFileInfo(folder).absoluteFilePath();
    // The folder is read only when no server is set.
    if (!Settings::setDatabaseFolder(absolute) || !Settings::setDatabaseServer(QString()))
        return false;
    print(stdout, QStringLiteral("database folder set to %1").arg(printable(absolute)));
    return true;
}

int notWritten(int status)
{
    return Errors::say(
        QStringLiteral("cannot write the store setting to %1").arg(printable(Settings::open()->fileName())), status);
}

}  // namespace StoreSetting
