#pragma once

#include <QHash>
#include <QString>

#include <optional>

// A server connection as libpq will make it, and why one fails: what the layer decides on and
// what candidate-db check says. libpq and the server translate their messages, so none of this
// is read from their words.
namespace dao {

// Where the sslmode of a connection was written.
enum class SslModeSource {
    Default,  // nowhere: libpq's own default (prefer), to a local server
    Station,  // nowhere, to a host on the network: the station adds verify-full
    String,  // the connection string
    ServiceFile,  // the service file that the string or PGSERVICE names
    Environment,  // PGSSLMODE (or PGREQUIRESSL)
};

struct ServerConnection
{
    // libpq's keywords in effect: the string's, then the service file's, the environment's and
    // libpq's defaults (passfile is where libpq looks for the password; service the service's
    // name, when one is named). Never a password.
    QHash<QString, QString> options;
    bool network = false;  // reaches a host over a network: not a Unix socket, not loopback
    SslModeSource sslModeFrom = SslModeSource::Default;
};

// The connection a station makes for `conninfo` (with the station's own options put around it)
// as libpq will make it; nothing is sent anywhere to find it. Nothing when libpq refuses the
// options.
std::optional<ServerConnection> serverConnection(const QString &conninfo);

// Why a connection fails, from libpq's own facts: the step it failed at, whether the server
// asked for a password, the server's SQLSTATE.
struct ServerFailure
{
    enum class Cause {
        None,  // it connects
        Options,  // libpq refuses the options: nothing was tried
        NoAnswer,  // no server answered: none running there, out of reach, an unknown name, no answer in time
        Tls,  // no TLS: the server offers none, or its certificate did not verify
        NoPassword,  // the server asks for a password and none was found (~/.pgpass, the service file)
        Authentication,  // the password was sent and the login failed with no code from the server
        Server,  // the server refused with `state` (password, role, database, pg_hba.conf, full, starting, stopping)
    };
    Cause cause = Cause::None;
    QString state;  // the server's SQLSTATE, with Server
};

// `conninfo` as libpq reads it (after Qt's driver turns each ';' into a blank), rewritten as
// keyword='value' pairs with the value of password and sslpassword shown as ***: a setting the
// layer refuses can be shown without its secret. Nothing when libpq cannot read it (nothing of it
// can then be told safe to show).
std::optional<QString> connectionStringShown(const QString &conninfo);

// Tries `conninfo` as a station connects and says why it fails (None: it connects).
ServerFailure serverFailure(const QString &conninfo);

}  // namespace dao
