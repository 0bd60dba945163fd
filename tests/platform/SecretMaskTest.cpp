#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <unistd.h>

#include <cstdio>

#include "TestEnv.h"
#include "platform/MessageBox.h"
#include "platform/SecretMask.h"

static void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

using namespace loftwing::platform;
using loftwing::test::TempUser;

namespace {

// A failing sign-in statement as the connection reports it.
const QString kDigest = QStringLiteral("2f4c3e0d5b1a6978c0de4b2e9f8a7d6c5b4a3928");
const QString kBox = QStringLiteral("Error 2013 (Lost connection to server during query) in procedure query of Module "
                                    "cMySQL\r\n\r\nSELECT *, now() as svrtime FROM user where id='kim' AND "
                                    "password2 = '") +
                     kDigest + QStringLiteral("' and hidden=0");
const QString kMaskedBox = QStringLiteral("Error 2013 (Lost connection to server during query) in procedure query of "
                                          "Module cMySQL\r\n\r\nSELECT *, now() as svrtime FROM user where id='kim' "
                                          "AND password2 = '********' and hidden=0");

TEST(SecretMask, MasksStatementsAndAddressesByTheirShape) {
  struct Case {
    const char* name;
    QString text;
    QString masked;
  } cases[] = {
      {"sign-in digest", kBox, kMaskedBox},
      {"password sent for the server to hash",
       QStringLiteral("... AND password2 = SHA1('S3cr-et') and hidden=0"),
       QStringLiteral("... AND password2 = SHA1('********') and hidden=0")},
      {"quotes and backslashes stay inside the text",
       QStringLiteral("WHERE x = SHA1('a''b\\\\c\\'d') AND y = 'shown'"),
       QStringLiteral("WHERE x = SHA1('********') AND y = 'shown'")},
      {"a text cut off before its quote", QStringLiteral("password2 = 'abc"), QStringLiteral("password2 = '********'")},
      {"other password functions",
       QStringLiteral("SET PASSWORD = PASSWORD('p1'); CREATE USER u IDENTIFIED BY 'p2'"),
       QStringLiteral("SET PASSWORD = PASSWORD('********'); CREATE USER u IDENTIFIED BY '********'")},
      {"address with a password", QStringLiteral("ftp://vrc1:rtb5!HK@ftp.example:21/public_html/x"),
       QStringLiteral("ftp://vrc1:********@ftp.example:21/public_html/x")},
      {"address without one", QStringLiteral("http://update.example:8080/download/a@b"),
       QStringLiteral("http://update.example:8080/download/a@b")},
      {"nothing secret", QStringLiteral("Error 1146 (Table 'vu_zerudav.user' doesn't exist)"),
       QStringLiteral("Error 1146 (Table 'vu_zerudav.user' doesn't exist)")},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskSecrets(c.text), c.masked) << c.name;
}

TEST(SecretMask, MasksRegisteredSecretsAnywhereButNotShortOnes) {
  AddSecret(QStringLiteral("kwtp-registered"));
  AddSecret(QStringLiteral("ab1"));  // too short to mask: it would garble every message
  EXPECT_EQ(MaskSecrets(QStringLiteral("Access denied (using kwtp-registered) ab1")),
            QStringLiteral("Access denied (using ********) ab1"));
}

// The mask is applied where every box starts, so that whoever shows or keeps it (a window,
// the console, a recording test, the record file, standard error) gets only the masked
// text.
TEST(SecretMask, EveryPresenterReceivesTheMaskedText) {
  TempUser user;
  user.env().unset("LOFTWING_MSGBOX_LOG");
  {
    MessageBoxRecorder boxes;
    MsgBox(kBox, MsgIcon::None, QStringLiteral("password2 = '") + kDigest + QStringLiteral("'"));
    ASSERT_EQ(boxes.calls().size(), 1);
    EXPECT_EQ(boxes.calls()[0].text, kMaskedBox);
    EXPECT_EQ(boxes.calls()[0].caption, QStringLiteral("password2 = '********'"));
  }

  // The record file: masked, and readable by its owner only.
  const QString log = user.home() + QStringLiteral("/boxes.jsonl");
  user.env().set("LOFTWING_MSGBOX_LOG", log);
  MsgBox(kBox);
  QFile file(log);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray recorded = file.readAll();
  EXPECT_FALSE(recorded.contains(kDigest.toLatin1()));
  EXPECT_EQ(QJsonDocument::fromJson(recorded.trimmed()).object().value(QStringLiteral("text")).toString(), kMaskedBox);
  EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                                  QFileDevice::WriteOther),
            QFileDevice::Permissions());
  user.env().unset("LOFTWING_MSGBOX_LOG");

  // No presenter at all: standard error.
  const MessageBoxPresenter previous = SetMessageBoxPresenter({});
  const QString errFile = user.home() + QStringLiteral("/stderr");
  std::fflush(stderr);
  const int savedErr = ::dup(STDERR_FILENO);
  ASSERT_TRUE(std::freopen(qPrintable(errFile), "w", stderr));
  MsgBox(kBox);
  std::fflush(stderr);
  ::dup2(savedErr, STDERR_FILENO);
  ::close(savedErr);
  SetMessageBoxPresenter(previous);
  QFile err(errFile);
  ASSERT_TRUE(err.open(QIODevice::ReadOnly));
  const QString written = QString::fromUtf8(err.readAll());
  EXPECT_TRUE(written.contains(kMaskedBox)) << written.toStdString();
  EXPECT_FALSE(written.contains(kDigest));
}

}  // namespace
