/*
 * Exercises the sign-in flow in one Qt test process against a live company database. It covers the
 * MAC-based allow-list lookup, the login window's layout, the password check, the
 * remembered-password settings and the program's entry point. Before each case, init gives a fresh
 * temporary user aimed at the database host, clears the tables, fakes the adapter list and
 * registers kim for MAC 02FC00000001 with password secret. Window cases go through runGate, which
 * polls for the ready modal login window, hands it to a lambda and returns what the gate returned.
 * A MessageBoxRecorder in each case catches the boxes instead of letting them block.
 */
#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QRegularExpression>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

#include "CompanyDb.h"
#include "TestEnv.h"
#include "login/SignIn.h"
#include "login/frmLogin.h"
#include "login/modVeranDBConsts.h"
#include "mysql/Recordset.h"
#include "mysql/cMySQL.h"
#include "platform/MessageBox.h"
#include "platform/NetworkAdapters.h"
#include "platform/Process.h"
#include "platform/Settings.h"
#include "platform/gui/Twips.h"
#include "startup/Main.h"
#include "startup/SignInGate.h"
#include "startup/modMain.h"
#include "upload/FrmMain.h"

using namespace loftwing;
using loftwing::platform::NetworkAdapter;
using loftwing::test::CompanyDb;
using loftwing::test::TempUser;

namespace {
// Settings application name under which the login keeps its Config keys; loginSetting and
// storeLoginSetting read and write there.
const QString kApp = QStringLiteral("VERAN 업무관리");
const QString kNotAllowed = QStringLiteral("허용되지 않은 컴퓨터입니다. 관리자에게 문의바랍니다.");
// Exact text of the refusal box, compared against the recorded box texts.
const QString kWrongPassword = QStringLiteral("암호가 잘못되었습니다.");

// The defaults give an up, non-loopback adapter with an address, so only the MAC varies unless
// flags are passed; the name is "if" plus the index, e.g. index 2 gives if2.
NetworkAdapter adapter(int index, const char* mac, bool up = true, bool loopback = false,
                       bool hasAddress = true) {
  NetworkAdapter a;
  a.index = index;
  a.name = QStringLiteral("if%1").arg(index);
  a.macAddress = QString::fromLatin1(mac);
  a.up = up;
  a.loopback = loopback;
  a.hasAddress = hasAddress;
  return a;
}

QString loginSetting(const char* key) {
  return platform::GetSetting(kApp, QStringLiteral("Config"), QString::fromLatin1(key), QStringLiteral("<none>"));
}
void storeLoginSetting(const char* key, const QString& value) {
  platform::SaveSetting(kApp, QStringLiteral("Config"), QString::fromLatin1(key), value);
}

template <typename T>
T* control(QWidget* window, const char* name) {
  T* widget = window->findChild<T*>(QString::fromLatin1(name));
  // Aborts the whole run with the control's name rather than letting a renamed control become a
  // null dereference.
  if (!widget) qFatal("no control %s", name);
  return widget;
}

// The login window once its first activation (allow-list and connection) is done.
frmLogin* readyLoginWindow() {
  auto* login = qobject_cast<frmLogin*>(QApplication::activeModalWidget());
  if (!login || !login->isVisible()) return nullptr;
  // Returns null while the modal widget is not a visible frmLogin or its user-name box is still
  // enabled, so the caller keeps polling.
  return control<QLineEdit>(login, "txtUserName")->isEnabled() ? nullptr : login;
}

// Runs the sign-in gate; `drive` acts on the window once it is ready. A window that never
// gets ready is cancelled, so that a broken build fails instead of hanging.
bool runGate(std::function<void(frmLogin&)> drive) {
  // The timer fires inside the modal loop that RunSignInGate runs; the lambda captures poll and
  // attempts by reference, which stay alive because the gate blocks until the window is gone.
  auto* poll = new QTimer;
  int attempts = 0;
  QObject::connect(poll, &QTimer::timeout, [&] {
    if (frmLogin* login = readyLoginWindow()) {
      // Stopped before drive runs, so a drive that spins the event loop cannot re-enter this
      // lambda and act on the window twice.
      poll->stop();
      if (drive) drive(*login);
    } else if (++attempts > 3000) {
      poll->stop();
      if (auto* w = QApplication::activeModalWidget()) w->close();
    }
  });
  poll->start(10);
  const bool signedIn = RunSignInGate();
  delete poll;
  return signedIn;
}
}  // namespace

// QtTest runs initTestCase once, init and cleanup around each slot, and each *_data slot before
// the slot of the same name to supply its rows.
class LoginTest : public QObject {
  Q_OBJECT

 private:
  // Lives for the whole run; user_ is rebuilt for every case, so environment and settings start
  // empty each time.
  std::unique_ptr<CompanyDb> db_;
  std::unique_ptr<TempUser> user_;

  // Keeps only the recorded statements that touch user_mac, so a case can count allow-list
  // lookups.
  static QList<QByteArray> macLookups(const QList<QByteArray>& statements) {
    QList<QByteArray> lookups;
    for (const QByteArray& s : statements) {
      if (s.contains("user_mac")) lookups << s;
    }
    return lookups;
  }

 private Q_SLOTS:
  void initTestCase() {
    db_ = std::make_unique<CompanyDb>();
    // An unavailable server skips every case; any other problem fails here instead.
    if (db_->skipped()) QSKIP(qPrintable(db_->problem()));
    QVERIFY2(db_->problem().isEmpty(), qPrintable(db_->problem()));
    // A test that ends the program would take the whole test run with it.
    platform::SetEndProcessHook([] { qFatal("the program was ended"); });
  }
  void init() {
    user_ = std::make_unique<TempUser>();
    // The program under test finds the server through this variable of the temporary user's
    // environment.
    user_->env().set("LOFTWING_DB_HOST", db_->host());
    db_->clear();
    // Adapter 1 is loopback and is passed over; adapter 2's 02:FC:00:00:00:01 loses its colons and
    // becomes 02FC00000001, the MAC registered for kim below.
    platform::SetNetworkAdapterSourceForTesting(
        [] { return QList<NetworkAdapter>{adapter(1, "", true, true), adapter(2, "02:FC:00:00:00:01")}; });
    db_->addMac("kim", "02FC00000001");
    db_->addUser("kim", "secret");
  }
  void cleanup() {
    // An empty function returns the adapter list to the real source.
    platform::SetNetworkAdapterSourceForTesting({});
    user_.reset();
  }

  void macAddressOfTheFirstIpEnabledAdapter_data() {
    QTest::addColumn<QList<NetworkAdapter>>("adapters");
    QTest::addColumn<QString>("mac");
    QTest::newRow("dashes removed") << QList<NetworkAdapter>{adapter(3, "00-1A-2B-3C-4D-5E")}
                                    << "001A2B3C4D5E";
    QTest::newRow("colons removed, case kept")
        << QList<NetworkAdapter>{adapter(3, "aa:bb:cc:dd:ee:0f")} << "aabbccddee0f";
    // Adapters 1 to 4 each fail on one flag or on an empty MAC, so 5 is the first eligible; 6
    // shows that only the first eligible one counts.
    QTest::newRow("skips loopback, down, address-less and MAC-less adapters")
        << QList<NetworkAdapter>{adapter(1, "00:00:00:00:00:01", true, true),
                                 adapter(2, "00:00:00:00:00:02", false),
                                 adapter(3, "00:00:00:00:00:03", true, false, false), adapter(4, ""),
                                 adapter(5, "00:00:00:00:00:05"), adapter(6, "00:00:00:00:00:06")}
        << "000000000005";
    // No adapter yields an empty string rather than a failure.
    QTest::newRow("no adapter") << QList<NetworkAdapter>{} << "";
  }
  void macAddressOfTheFirstIpEnabledAdapter() {
    QFETCH(QList<NetworkAdapter>, adapters);
    QFETCH(QString, mac);
    platform::SetNetworkAdapterSourceForTesting([adapters] { return adapters; });
    QCOMPARE(GetMyMacAddress(), mac);
  }

  void allowListLookup() {
    platform::MessageBoxRecorder boxes;
    QCOMPARE(GetAllowMyPC(), QStringLiteral("kim"));
    // The whole lookup is one statement, which filters out blocked rows with block = 0.
    QCOMPARE(macLookups(db_->statements()),
             QList<QByteArray>{"SELECT user_id FROM user_mac WHERE mac_addr = '02FC00000001' AND block = 0"});

    db_->clear();
    // The third argument sets block to 1, so the only row for this MAC is filtered out.
    db_->addMac("kim", "02FC00000001", 1);
    QCOMPARE(GetAllowMyPC(), QString());  // blocked

    // Kim's row stays blocked; of the two unblocked rows added after it, the first one returned
    // wins.
    db_->addMac("lee", "02FC00000001");
    db_->addMac("park", "02FC00000001");
    QCOMPARE(GetAllowMyPC(), QStringLiteral("lee"));  // the first row the server returns

    db_->clear();
    db_->addMac("kim", "AABBCCDDEEFF");
    QCOMPARE(GetAllowMyPC(), QString());  // not registered

    // Without any adapter the lookup still runs, for an empty MAC text.
    platform::SetNetworkAdapterSourceForTesting([] { return QList<NetworkAdapter>{}; });
    db_->addMac("nobody", "");
    QCOMPARE(GetAllowMyPC(), QStringLiteral("nobody"));
    QVERIFY(boxes.calls().isEmpty());

    // A NULL id is a failure of the lookup, not an empty id.
    db_->clear();
    // A raw insert puts a NULL user_id in the table, which the helper cannot do, to reach the
    // lookup's null case.
    QVERIFY(db_->server().exec("INSERT INTO vu_zerudav.user_mac (user_id, mac_addr, block) VALUES (NULL, '', 0)"));
    QCOMPARE(GetAllowMyPC(), QString());
    QCOMPARE(boxes.texts(),
             QStringList{"Error 94 (Invalid use of Null) in procedure GetAllowMyPC of Module modVeranDBConsts"});
    // The server drops a closed connection's thread shortly after the client has gone.
    QTRY_COMPARE(db_->server().value("SELECT COUNT(*) FROM information_schema.processlist WHERE user='vu_zerudav'"),
                 QByteArray("0"));
  }

  void windowLayout() {
    frmLogin login;
    QCOMPARE(login.windowTitle(), QStringLiteral("로그인"));
    // The window is 4425 by 1605 twips, converted with the same helper the window uses.
    QCOMPARE(login.size(), QSize(platform::TwipsToPixels(4425), platform::TwipsToPixels(1605)));
    // Each row gives the object name, the expected caption and the twips rectangle as x, y, width,
    // height.
    const struct {
      const char* name;
      const char* caption;
      QRect twips;
    } controls[] = {
        {"lblLabels_0", "아이디(&U):", {150, 210, 915, 240}}, {"txtUserName", "", {1125, 135, 2325, 345}},
        {"lblLabels_1", "암호(&P):", {315, 615, 720, 225}},    {"txtPassword", "", {1125, 525, 2325, 345}},
        {"chkpwdSave", "저장", {3555, 585, 690, 240}},        {"cmdOK", "확인", {1125, 975, 1140, 390}},
        {"cmdCancel", "취소", {2340, 975, 1140, 390}},
    };
    for (const auto& c : controls) {
      auto* w = control<QWidget>(&login, c.name);
      QCOMPARE(w->geometry(), platform::TwipsRect(c.twips.x(), c.twips.y(), c.twips.width(), c.twips.height()));
      // Reading the generic text property works for labels, edits, the check box and buttons
      // alike; both edits are expected empty.
      QCOMPARE(w->property("text").toString(), QString::fromUtf8(c.caption));
    }
    QCOMPARE(control<QLineEdit>(&login, "txtPassword")->echoMode(), QLineEdit::Password);
    QVERIFY(control<QPushButton>(&login, "cmdOK")->isDefault());
    // A freshly built window has not signed anybody in.
    QVERIFY(!login.LoginSucceeded);
  }

  // The hidden column is the account's hidden flag; the statement requires hidden=0, so hidden=1
  // refuses even the right password.
  void signIn_data() {
    QTest::addColumn<QByteArray>("stored");  // the password the digest was made from
    QTest::addColumn<int>("hidden");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("right password") << QByteArray("pw1") << 0 << "pw1" << true;
    QTest::newRow("wrong password") << QByteArray("pw1") << 0 << "pw2" << false;
    QTest::newRow("hidden account") << QByteArray("pw1") << 1 << "pw1" << false;
    // Quotes and backslashes must reach the digest unchanged; escaping them first would give a
    // different hash.
    QTest::newRow("quote and backslash") << QByteArray("a'b\\c\\'") << 0 << "a'b\\c\\'" << true;
    // Seven UTF-16 units with a NUL at index 3; only abc before it counts, so the digest of "abc"
    // matches.
    QTest::newRow("cut at NUL") << QByteArray("abc") << 0 << QString::fromUtf16(u"abc\u0000def", 7) << true;
    QTest::newRow("Korean") << QByteArray("\xBE\xCF\xC8\xA3") << 0 << "암호" << true;
    // A 200-character password is accepted, so the input is not cut short before hashing.
    QTest::newRow("200 characters") << QByteArray(200, 'p') << 0 << QString(200, QLatin1Char('p')) << true;
  }
  void signIn() {
    QFETCH(QByteArray, stored);
    QFETCH(int, hidden);
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    db_->clear();
    db_->addMac("kim", "02FC00000001");
    db_->addUser("kim", stored, hidden);

    platform::MessageBoxRecorder boxes;
    bool selectedAfterMessage = false;
    const bool signedIn = runGate([&](frmLogin& login) {
      // The user-name box comes filled with the id the allow-list returned.
      QCOMPARE(control<QLineEdit>(&login, "txtUserName")->text(), QStringLiteral("kim"));
      auto* password = control<QLineEdit>(&login, "txtPassword");
      password->setText(typed);
      QTest::mouseClick(control<QPushButton>(&login, "cmdOK"), Qt::LeftButton);
      if (!accepted) {
        QVERIFY(login.isVisible());  // the window stays for another try
        // After a refusal the password box holds the typed text fully selected for retyping; it is
        // captured here because cancel follows.
        selectedAfterMessage = password->hasSelectedText() && password->selectedText() == typed;
        QTest::mouseClick(control<QPushButton>(&login, "cmdCancel"), Qt::LeftButton);
      }
    });
    QCOMPARE(signedIn, accepted);
    if (accepted) {
      QVERIFY(boxes.calls().isEmpty());
    } else {
      QCOMPARE(boxes.texts(), QStringList{kWrongPassword});
      // The refusal box carries the window's title as its caption.
      QCOMPARE(boxes.calls().at(0).caption, QStringLiteral("로그인"));
      QVERIFY(selectedAfterMessage);
    }
    // A sign-in never writes the settings.
    QCOMPARE(loginSetting("passwd"), QStringLiteral("<none>"));
  }

  // The statement carries the digest, never the password; the digest is the one the
  // server's own SHA1() gives for the password as the statement used to carry it.
  void sqlOfTheSignIn() {
    platform::MessageBoxRecorder boxes;
    runGate([](frmLogin& login) {
      // A quote in the password checks that neither the raw text nor its quote-doubled form
      // reaches any statement.
      control<QLineEdit>(&login, "txtPassword")->setText(QStringLiteral("x'y"));
      // The slots are called directly instead of through clicks, so no focus or event handling is
      // involved.
      login.cmdOK_Click();
      login.cmdCancel_Click();
    });
    const QList<QByteArray> statements = db_->statements();
    // The expected digest is the lowercase hex SHA-1 of the password's bytes, here "x'y".
    QVERIFY(statements.contains("SELECT *, now() as svrtime FROM user where id='kim' AND password2 = "
                                "'" + QCryptographicHash::hash("x'y", QCryptographicHash::Sha1).toHex() +
                                "' and hidden=0"));
    for (const QByteArray& statement : statements) QVERIFY2(!statement.contains("x'y") && !statement.contains("x''y"), statement);
    // EscapeSQL doubles both backslash and quote: the two characters \' become the four characters
    // \\''.
    QCOMPARE(frmLogin::EscapeSQL(QStringLiteral("\\'")), QStringLiteral("\\\\''"));
  }

  void digestEqualsTheServersSha1_data() {
    QTest::addColumn<QString>("password");
    QTest::newRow("plain") << "secret";
    QTest::newRow("quote") << "it's";
    QTest::newRow("backslash") << "a\\b\\";
    QTest::newRow("backslash before quote") << "\\'";
    QTest::newRow("NUL inside") << QString::fromUtf16(u"abc\u0000def", 7);
    QTest::newRow("Korean") << "우편번호 암호";
    QTest::newRow("not in the code page") << QString::fromUtf16(u"\u00e9\u4e2d\U0001F600");
    QTest::newRow("200 characters") << QString(200, QLatin1Char('z'));
    QTest::newRow("empty") << "";
  }
  void digestEqualsTheServersSha1() {
    QFETCH(QString, password);
    platform::MessageBoxRecorder boxes;
    cMySQL connection;
    // A connection of its own through the same routine the program uses, so the server hashes with
    // that connection's character set.
    QVERIFY(ConnectManageDb(connection));
    // What the sign-in statement used to send, hashed by the server over the same connection.
    auto rs = connection.query(QStringLiteral("SELECT SHA1('") + EscapeSQL(password) + QStringLiteral("')"));
    QVERIFY(rs);
    const QString digest = PasswordDigest(password);
    QCOMPARE(digest, rs->Fields(0).Value());
    // The digest is exactly 40 lowercase hex digits, whatever the input, including the empty row.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{40}$")).match(digest).hasMatch());
    QVERIFY(boxes.calls().isEmpty());
  }

  // A password query that fails (the table locked past db_timeout, both times) shows the
  // connection's message with the password's digest masked, says nothing about the
  // password, and leaves the window for another try, which works once the lock is gone.
  void failingPasswordQueryKeepsTheWindowAndShowsNoSecret() {
    // A two-second timeout makes the blocked query fail quickly, on both of its tries.
    user_->env().set("LOFTWING_DB_TIMEOUT", QStringLiteral("2"));
    const QString password = QStringLiteral("S3cr-et");
    db_->clear();
    db_->addMac("kim", "02FC00000001");
    db_->addUser("kim", password.toLatin1());
    platform::MessageBoxRecorder boxes;
    bool stayed = false;
    bool locked = false;
    const bool signedIn = runGate([&](frmLogin& login) {
      // The lock is taken on the test's own connection, so the program's password query waits on
      // it.
      locked = db_->server().exec("LOCK TABLES vu_zerudav.user WRITE");
      control<QLineEdit>(&login, "txtPassword")->setText(password);
      login.cmdOK_Click();
      stayed = login.isVisible();
      db_->server().exec("UNLOCK TABLES");
      // The second try runs after the unlock and is expected to sign in.
      if (stayed) login.cmdOK_Click();
    });
    // Unlocks again in case drive returned early on a failed check.
    db_->server().exec("UNLOCK TABLES");
    QVERIFY(locked);
    QVERIFY(stayed);
    QVERIFY(signedIn);
    // Exactly one box: the query failure and no refusal box.
    QCOMPARE(boxes.calls().size(), 1);
    const QString text = boxes.texts().at(0);
    QVERIFY2(text.startsWith(QStringLiteral("Error 2013 (")), qPrintable(text));
    // The statement is appended to the message with the digest replaced by eight asterisks.
    QVERIFY2(text.endsWith(QStringLiteral(") in procedure query of Module cMySQL\r\n\r\n"
                                          "SELECT *, now() as svrtime FROM user where id='kim' AND "
                                          "password2 = '********' and hidden=0")),
             qPrintable(text));
    QVERIFY(!text.contains(password));
    QVERIFY(!text.contains(PasswordDigest(password)));
  }

  void rememberedPasswordSignsInWithoutInput() {
    storeLoginSetting("issave_passwd", QStringLiteral("1"));
    storeLoginSetting("passwd", QStringLiteral("secret"));
    platform::MessageBoxRecorder boxes;
    // Flag 1 and the right stored password sign in without typing; if the window waited for input
    // instead, the cancel would make the gate return false and this check fail.
    QVERIFY(runGate([](frmLogin& login) { login.cmdCancel_Click(); }));
    QVERIFY(boxes.calls().isEmpty());
  }

  void staleRememberedPasswordIsRefusedAtOnceAndSelected() {
    storeLoginSetting("issave_passwd", QStringLiteral("1"));
    storeLoginSetting("passwd", QStringLiteral("old-secret"));
    platform::MessageBoxRecorder boxes;
    QString selected;
    QVERIFY(!runGate([&](frmLogin& login) {
      // The stale password was refused on activation, so by the time the window is ready its text
      // is already selected.
      selected = control<QLineEdit>(&login, "txtPassword")->selectedText();
      login.cmdCancel_Click();
    }));
    QCOMPARE(boxes.texts(), QStringList{kWrongPassword});
    QCOMPARE(selected, QStringLiteral("old-secret"));
    // A refusal leaves the stored password as it was.
    QCOMPARE(loginSetting("passwd"), QStringLiteral("old-secret"));
  }

  void savePasswordCheckBox_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("checked");
    QTest::newRow("1") << "1" << true;
    QTest::newRow("0") << "0" << false;
    // Only the text 1 ticks the box; any other value, numeric or not, leaves it unticked.
    QTest::newRow("2 is no state of the box") << "2" << false;
    QTest::newRow("not a number") << "yes" << false;
  }
  void savePasswordCheckBox() {
    QFETCH(QString, stored);
    QFETCH(bool, checked);
    storeLoginSetting("issave_passwd", stored);
    storeLoginSetting("passwd", QStringLiteral("pw"));  // loaded whatever issave_passwd says
    // Built directly, without the gate, so no lookup or connection takes place.
    frmLogin login;
    QCOMPARE(control<QCheckBox>(&login, "chkpwdSave")->isChecked(), checked);
    QCOMPARE(control<QLineEdit>(&login, "txtPassword")->text(), QStringLiteral("pw"));
    QCOMPARE(loginSetting("issave_passwd"), stored);  // loading writes nothing
  }

  void tickingAndEditingRememberThePassword() {
    QStringList seen;
    runGate([&](frmLogin& login) {
      auto* save = control<QCheckBox>(&login, "chkpwdSave");
      auto* password = control<QLineEdit>(&login, "txtPassword");
      // Clicking at x = 5, halfway down, hits the check box's indicator rather than only its
      // caption.
      QTest::mouseClick(save, Qt::LeftButton, {}, QPoint(5, save->height() / 2));
      // Ticking writes flag 1 and, at once, the password box's current text, even when that text
      // is empty.
      seen << loginSetting("issave_passwd") << loginSetting("passwd");  // an empty password too

      password->setFocus();
      QTest::keyClicks(password, QStringLiteral("abc"));
      // Focus moving to another control of the window saves what was typed.
      control<QPushButton>(&login, "cmdCancel")->setFocus();  // leaving the box saves it
      seen << loginSetting("passwd");

      // Unticking writes flag 0 and clears the stored password.
      QTest::mouseClick(save, Qt::LeftButton, {}, QPoint(5, save->height() / 2));
      seen << loginSetting("issave_passwd") << loginSetting("passwd");
      login.cmdCancel_Click();
    });
    QCOMPARE(seen, (QStringList{"1", "", "abc", "0", ""}));
  }

  void passwordIsSavedOnlyOnLeavingForAnotherControlOfTheWindow() {
    storeLoginSetting("issave_passwd", QStringLiteral("1"));
    storeLoginSetting("passwd", QString());
    platform::MessageBoxRecorder boxes;
    QStringList seen;
    QVERIFY(!runGate([&](frmLogin& login) {
      auto* password = control<QLineEdit>(&login, "txtPassword");
      password->setFocus();
      QTest::keyClicks(password, QStringLiteral("wrong"));
      // The window losing the activation is no leaving of the box.
      QWidget other;
      // A separate top-level window takes the activation away from the login window without moving
      // focus inside it.
      other.show();
      other.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&other));
      // Still empty: losing the activation did not save the typed text.
      seen << loginSetting("passwd");
      login.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&login));
      // Wrong is refused because kim's password is secret; the box is then entered afresh with its
      // text selected.
      QTest::keyClick(password, Qt::Key_Return);  // refused; the box is entered afresh
      control<QPushButton>(&login, "cmdCancel")->setFocus();  // left without typing
      seen << loginSetting("passwd");
      QTest::mouseClick(control<QPushButton>(&login, "cmdCancel"), Qt::LeftButton);
    }));
    QCOMPARE(seen, (QStringList{"", ""}));
    QCOMPARE(boxes.texts(), QStringList{kWrongPassword});

    // A sign-in typed and confirmed with Enter hides the window: nothing is written.
    QVERIFY(runGate([](frmLogin& login) {
      auto* password = control<QLineEdit>(&login, "txtPassword");
      password->setFocus();
      QTest::keyClicks(password, QStringLiteral("secret"));
      QTest::keyClick(password, Qt::Key_Return);
    }));
    // The setting keeps the empty value saved at the start.
    QCOMPARE(loginSetting("passwd"), QString());
  }

  void enterPressesTheFocusedButtonElseTheDefault() {
    QVERIFY(!runGate([](frmLogin& login) {
      control<QLineEdit>(&login, "txtPassword")->setText(QStringLiteral("secret"));
      auto* cancel = control<QPushButton>(&login, "cmdCancel");
      cancel->setFocus();
      // Return on the focused cancel button cancels, even though the password is right.
      QTest::keyClick(cancel, Qt::Key_Return);
    }));
    QVERIFY(runGate([](frmLogin& login) {
      control<QLineEdit>(&login, "txtPassword")->setText(QStringLiteral("secret"));
      auto* save = control<QCheckBox>(&login, "chkpwdSave");
      save->setFocus();
      // The check box does not take Enter, so it falls to the default OK button and signs in.
      QTest::keyClick(save, Qt::Key_Enter);
    }));
  }

  void loginConnectionFailingAfterTheAllowListPassedEndsTheSignIn() {
    // Sets the per-hour connection limit of the program's database account; FLUSH USER_RESOURCES
    // resets the counters so the new limit starts unused.
    auto limit = [this](int perHour) {
      QVERIFY(db_->server().exec("ALTER USER 'vu_zerudav'@'127.0.0.1' WITH MAX_CONNECTIONS_PER_HOUR " +
                                 QByteArray::number(perHour)));
      QVERIFY(db_->server().exec("FLUSH USER_RESOURCES"));
    };
    limit(1);  // the allow-list's connection gets through, the login window's does not
    platform::MessageBoxRecorder boxes;
    const bool signedIn = runGate([](frmLogin& login) { login.cmdCancel_Click(); });
    // A limit of 0 removes the limit again for later cases.
    limit(0);
    QVERIFY(!signedIn);
    QCOMPARE(boxes.calls().size(), 1);
    QVERIFY2(boxes.texts()[0].startsWith(QStringLiteral("Error 1226 ")), qPrintable(boxes.texts()[0]));
    // The connection error is followed by a blank line and the fixed Korean message.
    QVERIFY(boxes.texts()[0].endsWith(QStringLiteral("\r\n\r\n데이터베이스 서버에 접속할 수 없습니다.")));
    // The allow-list lookup ran once and was not repeated after the failure.
    QCOMPARE(macLookups(db_->statements()).size(), 1);
  }

  void mainRecordsTheTitleBeforeTheMainWindowLoadsItsSettings() {
    storeLoginSetting("issave_passwd", QStringLiteral("1"));
    storeLoginSetting("passwd", QStringLiteral("secret"));
    // Kept under the title: only a title recorded before the window loads finds it.
    platform::SaveSetting(QStringLiteral("Loftwing"), QStringLiteral("Config"), QStringLiteral("PassiveMode"),
                          QStringLiteral("0"));
    // No title is recorded before Main runs.
    QVERIFY(AppTitle().isEmpty());
    platform::MessageBoxRecorder boxes;
    // With the remembered password, Main passes the gate without input and opens the main window.
    Main();
    QVERIFY(MainWindow());
    QCOMPARE(AppTitle(), QStringLiteral("Loftwing"));
    // 0 here means the window found the PassiveMode saved under the Loftwing title.
    QCOMPARE(MainWindow()->PassiveValue(), 0);
    QVERIFY(boxes.calls().isEmpty());
    MainWindow()->close();
  }

  void cancelAndCloseBoxEndTheSignInAndReleaseTheConnection() {
    // Escape, the window's close and the cancel button each end the gate without signing in.
    QVERIFY(!runGate([](frmLogin& login) { QTest::keyClick(&login, Qt::Key_Escape); }));
    QVERIFY(!runGate([](frmLogin& login) { login.close(); }));
    QVERIFY(!runGate([](frmLogin& login) { login.cmdCancel_Click(); }));
    // The server drops a closed connection's thread shortly after the client has gone.
    QTRY_COMPARE(db_->server().value("SELECT COUNT(*) FROM information_schema.processlist WHERE user='vu_zerudav'"),
                 QByteArray("0"));
  }

  void activationAfterSwitchingAwayRepeatsNothing() {
    runGate([&](frmLogin& login) {
      // Switching to another window and back activates the login window a second time.
      QWidget other;
      other.show();
      other.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&other));
      login.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&login));
      login.cmdCancel_Click();
    });
    QCOMPARE(macLookups(db_->statements()).size(), 1);
    // Two connections: one for the allow-list and one for the login window, none for the second
    // activation.
    QCOMPARE(db_->connections(), 2);  // the allow-list's and the login window's
  }
};

QTEST_MAIN(LoginTest)
#include "LoginTest.moc"
