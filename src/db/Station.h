#pragma once

#include <QString>

// What the layer knows of the station it runs on, and how long it lets the store keep it.
namespace dao {

// How long a statement waits for another station's lock, in milliseconds: 5,000, or the
// value of PRJDARO_BUSY_TIMEOUT_MS (tests set it short).
int busyTimeoutMs();

// The most a station's look-up or save may take in all, in milliseconds, whatever the server
// does (connects, lock waits, statements, a commit waiting for a synchronous standby,
// reconnects): 10,000.
int stationBoundMs();

// Who is at this station, as the audit trail records it: the operating-system user and the
// host name, "user@host".
QString stationName();

}  // namespace dao
