#include "record/clsDatabaseAccess.h"

#include "db/Recordset.h"
#include "platform/Settings.h"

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

std::optional<StoreLocation> clsDatabaseAccess::configuredLocation()
{
    const QString server = Settings::databaseServer();
    if (!server.trimmed().isEmpty())
        return StoreLocation::server(server);
    if (const auto path = Paths::findDatabaseFile(Settings::databaseFolder()))
        return StoreLocation::file(*path);
    return std::nullopt;
}

void clsDatabaseAccess::prepare()
{
    if (const auto location = configuredLocation())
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
    {
        // A kept connection whose server stopped answering while it was idle is found out here.
        dao::Database::Bound checking(*mdbLocal, remainingMs(bound));
        mdbLocal->checkSchema();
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
