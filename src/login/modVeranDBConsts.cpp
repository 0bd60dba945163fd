/*
 * Finds the company database endpoint from configuration, with built-in defaults, reads this PC's
 * MAC text and looks it up in the allow-list over a connection opened and released within one
 * call. LookUpAllowMyPC answers an outcome with the user id; GetAllowMyPC keeps only the id.
 * Failures are shown to the operator as routine errors of this module.
 */
#include "login/modVeranDBConsts.h"

#include <memory>

#include "mysql/Recordset.h"
#include "mysql/cMySQL.h"
#include "platform/Config.h"
#include "platform/MessageBox.h"
#include "platform/NetworkAdapters.h"
#include "platform/RoutineError.h"
#include "startup/modMain.h"

namespace loftwing {

namespace {
// Thrown for a NULL user_id so that it reaches the same report as the other routine failures.
const platform::RoutineFailure kInvalidUseOfNull{94, QStringLiteral("Invalid use of Null")};

void showRoutineError(long number, const QString& description, const char* routine) {
  platform::ShowRoutineError({static_cast<int>(number), description}, QString::fromLatin1(routine),
                             QStringLiteral("modVeranDBConsts"));
}
}  // namespace

QString GetManageDBHost() { return platform::ConfigValue(QStringLiteral("db_host")); }

ManageDbEndpoint ManageDbHostAndPort() {
  ManageDbEndpoint endpoint;
  // 3306 is both the start value and the default handed over for a host text without a port.
  quint16 port = 3306;
  platform::SplitHostAndPort(GetManageDBHost(), 3306, &endpoint.host, &port);
  endpoint.port = port;
  endpoint.user = platform::ConfigValueOr(QStringLiteral("db_user"), QString::fromLatin1(kManageDbUser));
  endpoint.password = platform::ConfigValueOr(QStringLiteral("db_password"), QString::fromLatin1(kManageDbPassword));
  endpoint.database = platform::ConfigValueOr(QStringLiteral("db_name"), QString::fromLatin1(kManageDbName));
  return endpoint;
}

QString GetMyMacAddress() {
  const QList<platform::NetworkAdapter> adapters = platform::NetworkAdapters();
  for (const platform::NetworkAdapter& adapter : adapters) {
    // The first adapter with IP enabled and a MAC wins, and its separators are dropped:
    // "0A-1B-2C-3D-4E-5F" becomes "0A1B2C3D4E5F", the form the allow-list holds.
    if (!adapter.ipEnabled() || adapter.macAddress.isEmpty()) continue;
    QString mac = adapter.macAddress;
    mac.remove(QLatin1Char('-'));
    mac.remove(QLatin1Char(':'));
    return mac;
  }
  return {};
}

bool ConnectManageDb(cMySQL& connection) {
  const ManageDbEndpoint endpoint = ManageDbHostAndPort();
  return connection.real_connect(endpoint.host, endpoint.user, endpoint.password, endpoint.database, endpoint.port,
                                 QString(), 0, false, QString());
}

QString GetAllowMyPC() { return LookUpAllowMyPC().userId; }

AllowListAnswer LookUpAllowMyPC() {
  AllowListAnswer answer;
  std::unique_ptr<cMySQL> connection;
  try {
    const QString mac = GetMyMacAddress();
    connection = std::make_unique<cMySQL>();
    if (!ConnectManageDb(*connection)) {
      answer.outcome = AllowListAnswer::Outcome::NotConnected;
    } else {
      // The MAC text comes from the kernel (hexadecimal digits only), never from a user.
      const QString sql = QStringLiteral("SELECT user_id FROM user_mac") +
                          QStringLiteral(" WHERE mac_addr = '") + mac + QStringLiteral("'") +
                          QStringLiteral(" AND block = 0");
      std::unique_ptr<Recordset> rs = connection->query(sql, false);
      // A recordset without rows keeps the outcome it had and the id empty, which callers read as
      // a PC that is not listed.
      if (!rs) answer.outcome = AllowListAnswer::Outcome::QueryFailed;
      if (connection->affected_rows() > 0 && rs) {
        const Recordset::Field userId = rs->Fields(QStringLiteral("user_id"));
        // A NULL id is no user: it cannot become the text of the sign-in's fixed id.
        if (userId.IsNull()) throw kInvalidUseOfNull;
        answer.userId = userId.Value();
        answer.outcome = AllowListAnswer::Outcome::Listed;
      }
      CloseAdoObject(rs);
    }
  } catch (const MySqlError& e) {
    showRoutineError(e.number, e.description, "GetAllowMyPC");
    // A database error counts as no connection; the other two catches keep the outcome set so far.
    answer.outcome = AllowListAnswer::Outcome::NotConnected;
  } catch (const RecordsetError& e) {
    showRoutineError(e.number(), e.description(), "GetAllowMyPC");
  } catch (const platform::RoutineFailure& e) {
    showRoutineError(e.number, e.description, "GetAllowMyPC");
  }
  // Runs after every path, caught exceptions included, so no connection outlives the call.
  if (connection) {
    connection->free_result();
    connection.reset();
  }
  return answer;
}

}  // namespace loftwing
