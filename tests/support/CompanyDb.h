#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

#include "MariaDbServer.h"

namespace loftwing::test {

// The company database as the sign-in sees it: database and account "vu_zerudav", table
// `user` (id, password2 = SHA1 of the password, hidden) and table `user_mac` (user_id,
// mac_addr, block), on a throwaway MariaDB that logs every statement.
class CompanyDb {
 public:
  CompanyDb();
  // Empty when the server runs; otherwise why not (see skipped()).
  QString problem() const { return problem_; }
  // True when the server programs are not installed (skip), false when it failed to start.
  bool skipped() const { return skipped_; }

  MariaDbServer& server() { return *server_; }
  QString host() const;  // "127.0.0.1:PORT", as configured for Loftwing

  void clear();  // empties both tables and the statement log
  // The digest is made by the server from the same bytes that a sign-in sends.
  void addUser(const QByteArray& id, const QByteArray& password, int hidden = 0);
  void addMac(const QByteArray& userId, const QByteArray& mac, int block = 0);

  // Statements the account vu_zerudav sent, and how many connections it opened.
  QList<QByteArray> statements();
  int connections();

 private:
  std::unique_ptr<MariaDbServer> server_;
  QString problem_;
  bool skipped_ = false;
};

}  // namespace loftwing::test
