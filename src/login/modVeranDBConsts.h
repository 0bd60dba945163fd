#pragma once

#include <QString>

namespace loftwing {

class cMySQL;

// The company database: every connection to it uses these settings.
struct ManageDbEndpoint {
  QString host;
  int port = 3306;
  QString user;
  QString password;
  QString database;
};
// The built-in account, for sites that configure none of their own ("db_user",
// "db_password", "db_name").
inline constexpr char kManageDbUser[] = "vu_zerudav";
inline constexpr char kManageDbPassword[] = "kwtp5390";
inline constexpr char kManageDbName[] = "vu_zerudav";

// The company database server's address as configured (key "db_host"); it may carry a
// port ("127.0.0.1:3307") for a local server.
QString GetManageDBHost();

// GetManageDBHost split into host and port (3306 when it carries none), with the account
// and database the site configured.
ManageDbEndpoint ManageDbHostAndPort();

// Connects `connection` to the company database with the settings above, the way every
// use of it does (the connection class shows its own message when that fails).
bool ConnectManageDb(cMySQL& connection);

// The MAC address of this PC's first IP-enabled adapter that has one, with every "-" and
// ":" removed (e.g. "001A2B3C4D5E"); empty when no adapter qualifies.
QString GetMyMacAddress();

// The user id registered for this PC in the allow-list, or empty when the PC is not
// registered, is blocked or the lookup failed (the failure has been shown already).
QString GetAllowMyPC();

// The same lookup, telling why the answer is empty: the command line answers a database
// that could not be reached differently from a refused PC.
struct AllowListAnswer {
  enum class Outcome {
    Listed,        // `userId` is the registered user
    NotListed,     // not registered, blocked, or a registration the lookup cannot use
    NotConnected,  // the company database could not be reached (its message was shown)
    QueryFailed,   // the lookup statement failed (its message was shown)
  };
  QString userId;
  Outcome outcome = Outcome::NotListed;
};
AllowListAnswer LookUpAllowMyPC();

}  // namespace loftwing
