#pragma once

#include <QString>

#include <optional>

// A centre's stations on a server: each logs in with a role of its own, a member of the
// stations' group (candidate_station), which holds what a station may do. Whoever sits at a
// station can read its credentials: with a role of its own, what they do with them (its
// password, its settings, its sessions, its connections) reaches that station alone.
namespace dao {

// How many numbers a station may look up a minute: of those registered, and of those not (a
// class finds itself; someone trying numbers finds nothing).
struct LookupBudget
{
    int foundPerMinute = 120;
    int notFoundPerMinute = 25;
};

// A station's login role, as Database::addStation() made it. The password is shown once, to be
// put in the station's ~/.pgpass; the server keeps only its SCRAM verifier.
struct StationAccount
{
    QString name;
    QString password;
    int connectionLimit = 0;
};

struct StationInfo
{
    QString name;
    int connectionLimit = -1;  // -1: none
    bool canLogin = false;
    std::optional<LookupBudget> budget;  // its own, when set; else every station's
};

}  // namespace dao
