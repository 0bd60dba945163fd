// Times cMySQL::query of 100,000 rows of 5 columns into a recordset against the plain
// client-library loop over the same statement (mysql_store_result and mysql_fetch_row),
// both against one throwaway MariaDB server, alternating, and prints the medians.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <mysql.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "MariaDbServer.h"
#include "mysql/cMySQL.h"
#include "startup/modMain.h"

namespace {

// Must match the rows the INSERT below creates (seq 1 to 100000); each round checks RecordCount
// against it and exits with status 1 on a mismatch.
constexpr int kRows = 100000;
constexpr const char* kStatement = "SELECT id, name, address, amount, changed FROM rows100k";

// Takes a copy so that sorting leaves the caller's list in run order for printing; an even count
// averages the middle two, e.g. {4, 1, 3, 2} sorts to 1 2 3 4 and gives (2 + 3) / 2 = 2.5.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Joins the times with one decimal each, e.g. {12.34, 8} becomes "12.3 8.0".
QString list(const std::vector<double>& values) {
  QStringList parts;
  for (double v : values) parts << QString::number(v, 'f', 1);
  return parts.join(QStringLiteral(" "));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // At least 3 runs; a non-numeric argument gives atoi 0 and so 3, and no argument gives 5.
  const int runs = argc > 1 ? std::max(3, atoi(argv[1])) : 5;

  QTemporaryDir appFolder;  // config.ini of the connections goes here, not beside the program
  // Set before any connection is made, so the connections' settings land in the temporary folder,
  // which is removed when main returns.
  qputenv("LOFTWING_APP_FOLDER", appFolder.path().toUtf8());

  loftwing::test::MariaDbServer server;
  // bench.seq_1_to_100000 is a MariaDB sequence table yielding 1 to 100000, so the table gets
  // exactly kRows rows; any failing step stops the benchmark.
  if (!server.start() || !server.createAccount(QStringLiteral("bench"), QStringLiteral("benchpw")) ||
      !server.exec("CREATE DATABASE bench") ||
      !server.exec("CREATE TABLE bench.rows100k (id INT PRIMARY KEY, name VARCHAR(20), "
                   "address VARCHAR(60), amount DECIMAL(10,2), changed DATETIME)") ||
      !server.exec("INSERT INTO bench.rows100k SELECT seq, CONCAT('user', seq), "
                   "CONCAT('Jongno-gu Sejong-daero ', seq % 997, ' unit ', seq % 13), "
                   "seq * 1.25, '2024-01-01' + INTERVAL seq MINUTE FROM bench.seq_1_to_100000")) {
    std::fprintf(stderr, "cannot prepare the server: %s\n", qPrintable(server.error()));
    return 1;
  }

  loftwing::cMySQL db;
  if (!db.real_connect(QStringLiteral("127.0.0.1"), QStringLiteral("bench"), QStringLiteral("benchpw"),
                       QStringLiteral("bench"), server.port(), {}, 0, true, {})) {
    std::fprintf(stderr, "cannot connect: %s\n", qPrintable(db.err_description()));
    return 1;
  }
  MYSQL* plain = mysql_init(nullptr);
  mysql_options(plain, MYSQL_SET_CHARSET_NAME, "latin1");
  if (!mysql_real_connect(plain, "127.0.0.1", "bench", "benchpw", "bench", server.port(), nullptr, 0)) {
    std::fprintf(stderr, "cannot connect: %s\n", mysql_error(plain));
    return 1;
  }

  std::vector<double> loftwingMs;
  std::vector<double> plainMs;
  unsigned long long checksum = 0;
  // Round 0 is timed like the others but dropped at the continue below, so each vector holds
  // exactly `runs` values.
  for (int run = 0; run < runs + 1; ++run) {  // the first round warms the server's caches
    QElapsedTimer timer;
    timer.start();
    auto rs = db.query(QString::fromLatin1(kStatement));
    if (!rs || rs->RecordCount() != kRows) {
      std::fprintf(stderr, "query returned %d rows\n", rs ? rs->RecordCount() : -1);
      return 1;
    }
    // Folds in one value per round, so the recordset's contents are read and not only counted.
    checksum += static_cast<unsigned long long>(rs->Fields(1).Value().size());
    loftwing::CloseAdoObject(rs);
    // The recordset time includes closing it with CloseAdoObject.
    const double loftwingTime = static_cast<double>(timer.nsecsElapsed()) / 1e6;

    timer.restart();
    if (mysql_query(plain, kStatement) != 0) return 1;
    MYSQL_RES* result = mysql_store_result(plain);
    if (!result) return 1;
    int rows = 0;
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
      // Column 1 is CONCAT('user', seq), never NULL, so row[1][0] is always readable.
      checksum += static_cast<unsigned char>(row[1][0]);
      ++rows;
    }
    mysql_free_result(result);
    const double plainTime = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    if (rows != kRows) return 1;
    if (run == 0) continue;
    loftwingMs.push_back(loftwingTime);
    plainMs.push_back(plainTime);
  }
  mysql_close(plain);

  const double ours = median(loftwingMs);
  const double theirs = median(plainMs);
  std::printf("rows: %d of 5 columns, runs: %d each (checksum %llu)\n", kRows, runs, checksum);
  std::printf("loftwing query -> recordset: median %.1f ms (%s)\n", ours, qPrintable(list(loftwingMs)));
  std::printf("plain store_result/fetch_row: median %.1f ms (%s)\n", theirs, qPrintable(list(plainMs)));
  // Above 1 means the recordset path is slower, e.g. 120 ms against 80 ms prints 1.50.
  std::printf("RESULT recordset ratio=%.2f\n", ours / theirs);
  return 0;
}
