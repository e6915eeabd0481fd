#include "record/clsDatabaseAccess.h"

#include "db/Recordset.h"
#include "db/ServerConnection.h"
#include "db/StoreLog.h"
#include "platform/Settings.h"

#include <QFileInfo>

#include <algorithm>

clsDatabaseAccess::clsDatabaseAccess()
{
    open(configuredLocation().value_or(StoreLocation::file(configuredPath())));
}

clsDatabaseAccess::clsDatabaseAccess(const QString &path)
{
    open(StoreLocation::file(path));
}

clsDatabaseAccess::clsDatabaseAccess(const StoreLocation &location)
{
    open(location);
}

clsDatabaseAccess::clsDatabaseAccess(std::unique_ptr<dao::Database> opened)
{
    mwsDefault = &dao::DBEngine::instance().Workspaces(0);
    open(std::move(opened), QDeadlineTimer(dao::stationBoundMs()));
}

clsDatabaseAccess::~clsDatabaseAccess()
{
    if (mrsCandidate)
        mrsCandidate->Close();
    mrsCandidate.reset();
    if (mdbLocal)
        mdbLocal->endLogin();
    // A server's connection stays open for the next control of the process.
    if (mwsDefault)
        mwsDefault->release(std::move(mdbLocal));
    else if (mdbLocal)
        mdbLocal->Close();
}

QString clsDatabaseAccess::configuredPath()
{
    const QString folder = Settings::databaseFolder();
    if (const auto path = Paths::findDatabaseFile(folder))
        return *path;
    return folder.trimmed() + QStringLiteral("\\") + Paths::kDatabaseFileName;
}

namespace {

// The setting as a log line names it: which file, and whether it is the system-wide one.
QString settingSource(const Settings::StoreSetting &setting)
{
    return setting.systemWide ? QStringLiteral("the system-wide setting in %1").arg(setting.file)
                              : QStringLiteral("the setting in %1").arg(setting.file);
}

// Why the folder setting leads to no database file; the setting was read from `setting`.
QString missingFileReason(const Settings::StoreSetting &setting)
{
    const QString text = setting.folder.value_or(Settings::kDefaultFolder);
    if (!setting.folder) {
        QStringList files{Settings::userFile()};
        files << Settings::systemFiles();
        return QStringLiteral("no store setting ([database] \"localdb path\" or \"server\") in %1, and the default "
                              "folder %2 (%3) holds no %4")
            .arg(files.join(QStringLiteral(" or ")), text, Paths::localFolder(text).value_or(text),
                 Paths::kDatabaseFileName);
    }
    const auto folder = Paths::localFolder(text);
    const QString source = settingSource(setting);
    if (!folder)
        return QStringLiteral("the folder \"%1\" of %2 is a network share, which this system reaches only as a "
                              "mounted folder: set that folder instead")
            .arg(text, source);
    const QFileInfo info(*folder);
    if (!info.exists())
        return QStringLiteral("the folder %1 (\"%2\", %3) does not exist").arg(*folder, text, source);
    if (!info.isDir())
        return QStringLiteral("%1 (\"%2\", %3) is not a folder").arg(*folder, text, source);
    if (!info.isExecutable())
        return QStringLiteral("this user may not enter the folder %1 (\"%2\", %3)").arg(*folder, text, source);
    return QStringLiteral("the folder %1 (\"%2\", %3) holds no %4")
        .arg(*folder, text, source, Paths::kDatabaseFileName);
}

}  // namespace

std::optional<StoreLocation> clsDatabaseAccess::configuredLocation(Faults faults)
{
    const bool logged = faults == Faults::Logged;
    const Settings::StoreSetting setting = Settings::storeSetting();
    if (logged) {
        for (const QString &unreadable : setting.unreadable)
            qCWarning(lcStore).noquote() << QStringLiteral("cannot read the settings file %1").arg(unreadable);
    }
    if (!setting.server.trimmed().isEmpty()) {
        // Opening refuses it again; the log says which setting it was, shown without its secret.
        if (logged) {
            if (const auto refused = dao::checkConnectionString(setting.server)) {
                const auto shown = dao::connectionStringShown(setting.server);
                qCWarning(lcStore).noquote() << QStringLiteral("the \"server\" of %1 is refused: %2 (%3)")
                                                    .arg(settingSource(setting), *refused,
                                                         shown ? QStringLiteral("as libpq reads it: ") + *shown
                                                               : QStringLiteral("not shown: libpq cannot read it"));
            }
        }
        return StoreLocation::server(setting.server);
    }
    if (const auto path = Paths::findDatabaseFile(setting.folder.value_or(Settings::kDefaultFolder)))
        return StoreLocation::file(*path);
    if (logged)
        qCWarning(lcStore).noquote() << missingFileReason(setting);
    return std::nullopt;
}

void clsDatabaseAccess::prepare()
{
    // Quiet: OK reads the setting again and says what is wrong with it.
    if (const auto location = configuredLocation(Faults::Quiet))
        dao::DBEngine::instance().Workspaces(0).prepare(*location);
}

namespace {

int remainingMs(const QDeadlineTimer &deadline)
{
    return int(std::max<qint64>(0, deadline.remainingTime()));
}

}  // namespace

void clsDatabaseAccess::open(const StoreLocation &location)
{
    const QDeadlineTimer bound(dao::stationBoundMs());
    mwsDefault = &dao::DBEngine::instance().Workspaces(0);
    open(mwsDefault->OpenDatabase(location, bound), bound);
}

void clsDatabaseAccess::open(std::unique_ptr<dao::Database> opened, const QDeadlineTimer &bound)
{
    mdbLocal = std::move(opened);
    try {
        // A kept connection whose server stopped answering while it was idle is found out here.
        dao::Database::Bound checking(*mdbLocal, remainingMs(bound));
        mdbLocal->checkSchema();
    } catch (const dao::DaoError &error) {
        // The engine logs what it failed at; a store that opened but is not a candidate store
        // of this version (a wrong file, a store not yet upgraded) is said here.
        const int code = error.code();
        const bool schema = code == dao::ErrNoTable || code == dao::ErrUnknownField || code == dao::ErrVersion;
        if (schema && error.nativeCode().isEmpty())
            qCWarning(lcStore).noquote() << QStringLiteral("%1 is not a candidate store this station can use: %2")
                                                .arg(mdbLocal->location().describe(), error.text());
        throw;
    }
    mrsCandidate = mdbLocal->OpenRecordset(CandidateSchema::kTable, 2);
    m_openBound = bound;
}

bool clsDatabaseAccess::found()
{
    // The outer bound holds: the look-up's own is nested in it.
    std::optional<dao::Database::Bound> first;
    if (m_openBound) {
        first.emplace(*mdbLocal, remainingMs(*m_openBound));
        m_openBound.reset();
    }
    m_foundRow.reset();
    // BOF and EOF describe the row set's last read: before taking "empty" for an answer, read
    // again, since a rolled-back save may have restored rows.
    if (mrsCandidate->BOF() && mrsCandidate->atEOF())
        mrsCandidate->MoveFirst();
    if (mrsCandidate->BOF() && mrsCandidate->atEOF())
        return false;
    mrsCandidate->MoveFirst();
    mrsCandidate->findFirst(SocialNumber());
    if (mrsCandidate->NoMatch())
        return false;
    m_foundRow = mrsCandidate->currentRow();
    return true;
}

QString clsDatabaseAccess::StudentName() const
{
    const QString first = mrsCandidate->Fields(QStringLiteral("first_name")).toString().trimmed();
    const QString last = mrsCandidate->Fields(QStringLiteral("last_name")).toString().trimmed();
    return first + QLatin1Char(' ') + last;
}

QVariant clsDatabaseAccess::DeletePreExist()
{
    mdbLocal->eraseRows(mstrSocial);
    found();
    return QVariant();
}
