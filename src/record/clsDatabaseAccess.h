#pragma once

#include "db/Database.h"
#include "db/Recordset.h"
#include "db/Station.h"
#include "db/Workspace.h"

#include <QDeadlineTimer>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

// The candidate store: opens the local candidate database, finds a trainee by number and
// removes a trainee's rows before a changed registration is written again, each a call of one
// of the data-access layer's operations (the number bound, never written into a statement).
class clsDatabaseAccess
{
public:
    // Opens the store named by the setting (configuredLocation()). Throws dao::DaoError when
    // it cannot be opened or is not a candidate database (no tblCandidate, or a column missing:
    // dao::Database::checkSchema()).
    clsDatabaseAccess();
    // Opens the database file at `path`.
    explicit clsDatabaseAccess(const QString &path);
    // Opens the store at `location`: the SQLite file or the server.
    explicit clsDatabaseAccess(const StoreLocation &location);
    // Takes a connection already open (opened ahead while the trainee typed) as its database.
    explicit clsDatabaseAccess(std::unique_ptr<dao::Database> opened);
    ~clsDatabaseAccess();

    clsDatabaseAccess(const clsDatabaseAccess &) = delete;
    clsDatabaseAccess &operator=(const clsDatabaseAccess &) = delete;

    // Removes every row of the held number, then looks it up again. Always returns an
    // empty variant.
    QVariant DeletePreExist();

    void setSocialNumber(const QString &number) { mstrSocial = number; }
    QString SocialNumber() const { return mstrSocial; }

    // The current row's first and last name, each trimmed, joined by one blank.
    QString StudentName() const;

    // Looks the held number up; its first row (the first stored) becomes the current row.
    bool found();
    // The row the last found() made current, as it was read: what the station shows, and what
    // a save of a change expects to find still stored. Nothing when found() found no row.
    const std::optional<CandidateRow> &foundRow() const { return m_foundRow; }

    // The store's own row set, not a copy.
    dao::Recordset &recRef() { return *mrsCandidate; }
    dao::Database &database() { return *mdbLocal; }

    void setEditExisting(qint16 edit) { mblnEditExisting = edit; }
    qint16 EditExisting() const { return mblnEditExisting; }

    // The path the default constructor opens: the folder setting's database file, or the
    // unmapped "<folder>\dbLocal.mdb" when there is none (opening then fails).
    static QString configuredPath();

    // The store the setting names (Settings::storeSetting(): the user's, else the system-wide
    // one): the server when "[database] server" holds a text (the folder is then not read), else
    // the database file in the "localdb path" folder; nullopt when there is no such file.
    // Logged: each fault of the setting (a file that cannot be read, a missing setting, folder
    // or file, a server setting that opening will refuse) is logged under prjdaro.store with
    // its reason, never with a password.
    enum class Faults { Logged, Quiet };
    static std::optional<StoreLocation> configuredLocation(Faults faults = Faults::Logged);
    // Starts opening the configured store ahead, when it is a server, so that the next store
    // made on this thread finds its connection ready (dao::Workspace::prepare).
    static void prepare();

private:
    void open(const StoreLocation &location);
    void open(std::unique_ptr<dao::Database> opened, const QDeadlineTimer &bound);
    // Until the first found() after opening: the bound that the opening, the schema's check and
    // that look-up share, so that a station's OK ends within stationBoundMs() in all.
    std::optional<QDeadlineTimer> m_openBound;

    std::unique_ptr<dao::Recordset> mrsCandidate;
    std::unique_ptr<dao::Database> mdbLocal;
    dao::Workspace *mwsDefault = nullptr;
    qint16 mblnEditExisting = 0;
    QString mstrSocial;
    std::optional<CandidateRow> m_foundRow;
};
