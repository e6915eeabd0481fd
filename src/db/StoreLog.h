#pragma once

#include <QLoggingCategory>

// Where the store says why it failed, "prjdaro.store": the cause, the engine's code and the host
// or file, never a trainee's data or a password. The data-access layer and the reading of the
// store setting both log here, so that one category holds every reason.
Q_DECLARE_LOGGING_CATEGORY(lcStore)
