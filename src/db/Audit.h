#pragma once

#include <QString>
#include <QtGlobal>

// The audit trail as the layer hands it out: what an entry says, and which entries to read.
namespace dao {

// What the audit trail records, in its own words (the "what" of an entry).
namespace Audit {
inline const QString kLookup = QStringLiteral("look-up");  // on a server only: a file records none
inline const QString kRegistration = QStringLiteral("registration");
inline const QString kChange = QStringLiteral("change");
inline const QString kErase = QStringLiteral("erase");
inline const QString kImport = QStringLiteral("import");
inline const QString kTable = QStringLiteral("tblCandidateAudit");
}  // namespace Audit

// One entry of the audit trail. Never a value of a registration: a change names the columns it
// altered.
struct AuditEntry
{
    qint64 entry = 0;  // its place in the trail
    QString at;  // UTC, "yyyy-MM-ddTHH:mm:ssZ"
    QString what;
    QString number;  // masked to its last four digits once the number was erased
    QString station;  // the station's user@host, as it named itself
    QString role;  // the server role that acted; empty on a file
    QString address;  // the client's address on a server; empty on a file or a local socket
    QString columns;  // the columns a change altered, comma-separated
};

struct AuditFilter
{
    QString number;  // only this number's entries, when set
    QString since;  // only entries at or after this UTC date "yyyy-MM-dd", when set
};

}  // namespace dao
