/*
 * Finds the numbered SQL step files compiled into the program's resources, one engine folder at a
 * time, and reads the text of any file there. readSteps lists a folder, keeps the names that match
 * the numbered pattern and sorts them by number. steps lists each folder only once and hands out a
 * cached list under a mutex. currentVersion and scriptText both work from that resource folder.
 */
#include "db/Migrations.h"

#include "db/Error.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>

#include <algorithm>
#include <map>

// The SQL files are compiled in (prjdaro_sql.qrc); naming its initialiser keeps the linker from
// leaving them out of a static library.
static void initialiseSqlResources()
{
    // The lambda runs once, even when threads call at the same time, because a function-local
    // static is initialised only once.
    static const bool done = [] {
        Q_INIT_RESOURCE(prjdaro_sql);
        return true;
    }();
    (void)done;
}

namespace dao::Migrations {

namespace {

QString folderPath(const QString &folder)
{
    return QStringLiteral(":/prjdaro/sql/") + folder;
}

std::vector<Step> readSteps(const QString &folder)
{
    initialiseSqlResources();
    // Example: "003_station_functions.sql" gives version 3 and title "station functions";
    // "3_x.sql" or "notes.txt" does not match and is skipped.
    static const QRegularExpression numbered(QStringLiteral("^(\\d{3})_(\\w+)\\.sql$"));
    std::vector<Step> found;
    for (const QString &file : QDir(folderPath(folder)).entryList(QDir::Files, QDir::Name)) {
        const QRegularExpressionMatch match = numbered.match(file);
        if (!match.hasMatch())
            continue;
        found.push_back(
            {match.captured(1).toInt(), file, match.captured(2).replace(QLatin1Char('_'), QLatin1Char(' '))});
    }
    // The sort goes by the parsed number, not the name, so the step list and currentVersion follow
    // the numbers.
    std::sort(found.begin(), found.end(), [](const Step &a, const Step &b) { return a.version < b.version; });
    return found;
}

}  // namespace

const std::vector<Step> &steps(const QString &folder)
{
    static QMutex mutex;
    // A map's elements stay where they are: the reference handed out outlives later insertions.
    static std::map<QString, std::vector<Step>> byFolder;
    QMutexLocker lock(&mutex);
    auto found = byFolder.find(folder);
    if (found == byFolder.end())
        found = byFolder.emplace(folder, readSteps(folder)).first;
    return found->second;
}

int currentVersion(const QString &folder)
{
    const std::vector<Step> &all = steps(folder);
    // A folder with no matching file gives version 0.
    return all.empty() ? 0 : all.back().version;
}

QString scriptText(const QString &folder, const QString &file)
{
    initialiseSqlResources();
    QFile script(folderPath(folder) + QLatin1Char('/') + file);
    // A file that is missing from the resources throws ErrQuery, with the folder and file named.
    if (!script.open(QIODevice::ReadOnly))
        throw DaoError(ErrQuery, QStringLiteral("this program holds no SQL file %1/%2").arg(folder, file));
    return QString::fromUtf8(script.readAll());
}

}  // namespace dao::Migrations
