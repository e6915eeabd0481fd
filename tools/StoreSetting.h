#pragma once

#include <QString>

// Records which store this user's stations open (init --configure, configure), and says so.
namespace StoreSetting {

// Records the server `conninfo` as this user's store; false when the setting cannot be written.
bool recordServer(const QString &conninfo);
// Records `folder` (made absolute) as this user's database folder and forgets a server
// setting; false when the setting cannot be written.
bool recordFolder(const QString &folder);
// Says that the setting could not be written; returns `status`. The station would go on using
// the old store: said rather than reported as success.
int notWritten(int status);

}  // namespace StoreSetting
