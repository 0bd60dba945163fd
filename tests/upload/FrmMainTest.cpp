/*
 * Drives the upload window, FrmMain, through QtTest, one slot per behaviour. Each slot gets a
 * fresh TempUser from init(), builds the window with load(), and reads or seeds the
 * "Loftwing"/"Config" settings through setting() and store(). The slots cover the twips layout,
 * tab and access-key order, how the passive-mode and version settings are loaded and kept, the
 * log, the open-folder button, the progress bars and the upload button. The last slot runs a real
 * upload against a local vsftpd server.
 */
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <memory>

#include "TestEnv.h"
#include "VsftpdServer.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/Settings.h"
#include "platform/gui/QtProgressBar.h"
#include "platform/gui/Twips.h"
#include "startup/modMain.h"
#include "upload/FrmMain.h"

using namespace loftwing;
using loftwing::test::TempUser;
namespace test = loftwing::test;

class FrmMainTest : public QObject {
  Q_OBJECT

 private:
  // The temporary user whose home, data root and environment every slot works in. It is created in
  // init() and reset in cleanup().
  std::unique_ptr<TempUser> user_;
  std::unique_ptr<FrmMain> window_;

  // Replaces any earlier window. Form_Load runs only here, after construction, so a slot can seed
  // settings or the environment first and have the load see them.
  FrmMain& load() {
    window_ = std::make_unique<FrmMain>();
    window_->Form_Load();
    return *window_;
  }
  // qFatal ends the whole run when a named control is missing, so the slots never go on with a
  // null widget.
  template <typename T>
  T* child(const char* name) {
    T* widget = window_->findChild<T*>(QString::fromLatin1(name));
    if (!widget) qFatal("no control %s", name);
    return widget;
  }
  QString setting(const char* key, const char* fallback = "<none>") {
    return platform::GetSetting(QStringLiteral("Loftwing"), QStringLiteral("Config"),
                                QString::fromLatin1(key), QString::fromLatin1(fallback));
  }
  void store(const char* key, const QString& value) {
    platform::SaveSetting(QStringLiteral("Loftwing"), QStringLiteral("Config"), QString::fromLatin1(key),
                          value);
  }

 private Q_SLOTS:
  // Sets the application title before any window exists; the window title and message-box captions
  // are checked against it later.
  void init() {
    user_ = std::make_unique<TempUser>();
    SetAppTitle(ApplicationTitle());
  }
  // The window goes first, so whatever it does while it is destroyed still happens inside the
  // temporary user's environment.
  void cleanup() {
    window_.reset();
    user_.reset();
  }

  void controlsAreLaidOutAsDesigned() {
    load();
    QCOMPARE(window_->windowTitle(), QStringLiteral("Loftwing v1.0.2"));
    QCOMPARE(window_->size(), QSize(platform::TwipsToPixels(7620), platform::TwipsToPixels(6630)));
    // Positions are given in twips, as designed, and converted with TwipsRect the same way the
    // window's own geometry is, so the test does not depend on the screen's DPI.
    const struct {
      const char* name;
      const char* caption;
      QRect twips;
    } controls[] = {
        {"Label1", "&DB버전(yyyy-mm-dd):", {3780, 120, 1950, 180}},
        {"txtVer", nullptr, {3780, 360, 2055, 315}},
        {"txtLog", nullptr, {180, 1920, 7275, 4575}},
        {"btnStart", "업로드(&S)", {5940, 120, 1575, 555}},
        {"ProgressBar1_0", nullptr, {180, 1500, 5655, 315}},
        {"ProgressBar1_1", nullptr, {180, 1140, 5655, 315}},
        {"btnClose", "닫기(&C)", {5940, 1320, 1575, 555}},
        {"ChkPassive", "&FTP Passive Mode", {300, 390, 2025, 240}},
        {"btnOpenFolder", "Data폴더 열기", {5940, 720, 1575, 555}},
    };
    for (const auto& c : controls) {
      auto* w = child<QWidget>(c.name);
      const QRect& t = c.twips;
      QCOMPARE(w->geometry(), platform::TwipsRect(t.x(), t.y(), t.width(), t.height()));
      // A null caption skips the text check. Reading the "text" property works the same for
      // labels, buttons and the check box.
      if (c.caption) {
        const QString text = w->property("text").toString();
        QCOMPARE(text, QString::fromUtf8(c.caption));
      }
    }
    // The buddy link is what lets the label's access key, Alt+D, put the focus on txtVer.
    QCOMPARE(child<QLabel>("Label1")->buddy(), child<QWidget>("txtVer"));
    QCOMPARE(child<QPushButton>("btnOpenFolder")->toolTip(), QStringLiteral("F2:받은파일 폴더"));
    const QFont font = child<QPushButton>("btnStart")->font();
    QVERIFY(font.bold());
    QCOMPARE(font.pointSize(), 9);
    QCOMPARE(child<QPlainTextEdit>("txtLog")->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QVERIFY(!child<QPlainTextEdit>("txtLog")->isReadOnly());

    // Tab moves through the controls in the designed order, and wraps around.
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    // The list ends with txtVer again, so the last Tab checks that the order wraps around.
    const char* order[] = {"txtVer", "txtLog", "btnStart", "btnClose", "ChkPassive", "btnOpenFolder", "txtVer"};
    child<QWidget>(order[0])->setFocus();
    for (size_t i = 1; i < std::size(order); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), child<QWidget>(order[i]));
    }
    // The label's access key moves the focus to the version box.
    child<QWidget>("btnClose")->setFocus();
    // Focus starts on btnClose, away from the version box, so only the access key can explain the
    // move to txtVer.
    QTest::keyClick(window_.get(), Qt::Key_D, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), child<QWidget>("txtVer"));
  }

  // A clean machine gets the passive box checked and the data root created, but no 도로명주소
  // subfolder. The upload path is still derived as dataRoot/도로명주소/upload.
  void firstStartOnACleanMachine() {
    load();
    QCOMPARE(child<QCheckBox>("ChkPassive")->checkState(), Qt::Checked);
    QCOMPARE(child<QLineEdit>("txtVer")->text(), QString());
    QVERIFY(QDir(user_->dataRoot()).exists());
    QVERIFY(!QDir(user_->dataRoot() + "/도로명주소").exists());
    QCOMPARE(window_->UploadFolder(), user_->dataRoot() + "/도로명주소/upload");
    QVERIFY(window_->ZipFiles().isEmpty());
    // Loading stores nothing.
    QCOMPARE(setting("PassiveMode"), QStringLiteral("<none>"));
  }

  // How a stored PassiveMode string becomes a check state. For example, "1.4" rounds to 1 and
  // gives Checked, and "2" gives the grayed state. Values outside 0 to 2, negatives, text and
  // numbers too large for 16 bits all give Unchecked.
  void passiveModeSetting_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("state");
    QTest::newRow("0") << "0" << int(Qt::Unchecked);
    QTest::newRow("1") << "1" << int(Qt::Checked);
    QTest::newRow("2 is grayed") << "2" << int(Qt::PartiallyChecked);
    QTest::newRow("1.4 rounds to 1") << "1.4" << int(Qt::Checked);
    QTest::newRow("out of range") << "7" << int(Qt::Unchecked);
    QTest::newRow("negative") << "-1" << int(Qt::Unchecked);
    QTest::newRow("no number") << "yes" << int(Qt::Unchecked);
    QTest::newRow("too large for 16 bits") << "99999" << int(Qt::Unchecked);
  }
  void passiveModeSetting() {
    QFETCH(QString, stored);
    QFETCH(int, state);
    store("PassiveMode", stored);
    load();
    // The state is compared as an int because the data rows carry Qt::CheckState as an int.
    QCOMPARE(int(child<QCheckBox>("ChkPassive")->checkState()), state);
    QCOMPARE(setting("PassiveMode"), stored);  // loading never rewrites it
  }

  // A change made before the window is visible writes nothing. Once it is shown, each click writes
  // the new state, so unchecking the box (checked at 622) stores "0" and checking it again stores
  // "1".
  void passiveModeIsStoredOnlyWhileVisible() {
    load();
    auto* box = child<QCheckBox>("ChkPassive");
    box->setChecked(false);  // not yet visible
    QCOMPARE(setting("PassiveMode"), QStringLiteral("<none>"));
    box->setChecked(true);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    QTest::mouseClick(box, Qt::LeftButton);
    QCOMPARE(setting("PassiveMode"), QStringLiteral("0"));
    QTest::mouseClick(box, Qt::LeftButton);
    QCOMPARE(setting("PassiveMode"), QStringLiteral("1"));
    QCOMPARE(window_->PassiveValue(), 1);
  }

  void versionIsShownAsStoredAndNeverStored() {
    store("DBVer", QStringLiteral("2026-11-30"));
    load();
    auto* txtVer = child<QLineEdit>("txtVer");
    QCOMPARE(txtVer->text(), QStringLiteral("2026-11-30"));
    txtVer->clear();
    // Eleven characters typed, ten kept: the box refuses typing past ten characters.
    QTest::keyClicks(txtVer, QStringLiteral("2026-12-012"));
    QCOMPARE(txtVer->text(), QStringLiteral("2026-12-01"));  // an eleventh character is refused
    // Destroying the window does not write the edited version back to DBVer.
    window_.reset();
    QCOMPARE(setting("DBVer"), QStringLiteral("2026-11-30"));
  }

  void versionBoxLimitsTypingOnly_data() {
    QTest::addColumn<QString>("stored");
    QTest::newRow("longer than ten") << QStringLiteral("2026-11-30 (2)");
    QTest::newRow("with a line break") << QStringLiteral("2026-11-30\nx");
  }
  // The ten-character limit applies only to typing. A longer stored value, or one with a line
  // break, is shown and used whole, can be shortened, but cannot grow.
  void versionBoxLimitsTypingOnly() {
    QFETCH(QString, stored);
    store("DBVer", stored);
    load();
    auto* txtVer = child<QLineEdit>("txtVer");
    QCOMPARE(txtVer->text(), stored);  // shown whole, as a run would publish it
    QCOMPARE(window_->VersionText(), stored);
    txtVer->setFocus();
    // Puts the caret at the end without a selection, so a typed "9" would append rather than
    // replace text.
    txtVer->end(false);
    QTest::keyClicks(txtVer, QStringLiteral("9"));
    QCOMPARE(txtVer->text(), stored);  // nothing typed makes it longer
    QTest::keyClick(txtVer, Qt::Key_Backspace);
    QCOMPARE(txtVer->text(), stored.chopped(1));  // but it can be shortened

    // Neither typing nor pasting puts a line break into the box.
    txtVer->clear();
    // The expected "2026-12-01" is "2026" plus only the second paste. So neither Return nor the
    // paste holding "\r\n" adds anything to the box.
    QTest::keyClicks(txtVer, QStringLiteral("2026"));
    QTest::keyClick(txtVer, Qt::Key_Return);
    QApplication::clipboard()->setText(QStringLiteral("-12\r\n-01"));
    txtVer->paste();
    QApplication::clipboard()->setText(QStringLiteral("-12-01"));
    txtVer->paste();
    QCOMPARE(txtVer->text(), QStringLiteral("2026-12-01"));
  }

  // An ordinary file sitting at the data root's path is neither replaced nor reported on load.
  void dataRootThatIsAFileIsLeftAlone() {
    QFile file(user_->dataRoot());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    platform::MessageBoxRecorder boxes;
    load();
    QVERIFY(QFileInfo(user_->dataRoot()).isFile());
    QVERIFY(boxes.calls().isEmpty());
  }

  // The parent folder does not exist, so the data root cannot be made. The message names the full
  // path after "\r\n".
  void dataRootThatCannotBeCreatedIsReported() {
    user_->env().set("LOFTWING_DATA_ROOT", user_->home() + "/missing-parent/우편번호업데이트");
    platform::MessageBoxRecorder boxes;
    load();
    QCOMPARE(boxes.texts(),
             QStringList{"데이터 폴더를 만들 수 없습니다.\r\n" + user_->home() + "/missing-parent/우편번호업데이트"});
  }

  // The clock is pinned, so each line reads "hh:mm:ss text" plus a newline. An empty text still
  // gets its stamp and the space after it.
  void addLogWritesTimeStampedLinesAtTheCaret() {
    load();
    platform::SetClockForTesting([] { return QDateTime(QDate(2026, 12, 12), QTime(9, 5, 3)); });
    window_->AddLog(QStringLiteral("작업시작"));
    window_->AddLog(QString());
    auto* log = child<QPlainTextEdit>("txtLog");
    QCOMPARE(log->toPlainText(), QStringLiteral("09:05:03 작업시작\n09:05:03 \n"));

    // The operator moved the caret to the start: the next line goes there.
    QTextCursor cursor = log->textCursor();
    // With the caret at the start, the next AddLog inserts its line at position 0, above the
    // earlier lines.
    cursor.movePosition(QTextCursor::Start);
    log->setTextCursor(cursor);
    platform::SetClockForTesting([] { return QDateTime(QDate(2026, 12, 12), QTime(23, 59, 59)); });
    window_->AddLog(QStringLiteral("a"));
    QCOMPARE(log->toPlainText(), QStringLiteral("23:59:59 a\n09:05:03 작업시작\n09:05:03 \n"));
    // An empty function clears the hook, so later slots see the real clock.
    platform::SetClockForTesting({});
  }

  // The hook records the detached start instead of launching anything. The first click, made while
  // the folder is missing, only reports the path under the "Loftwing" caption.
  void openFolderStartsTheFileManagerOrReportsTheMissingFolder() {
    load();
    QStringList started;
    platform::SetStartDetachedHook([&](const QString& program, const QStringList& args) {
      started << program << args;
      return true;
    });
    platform::MessageBoxRecorder boxes;
    window_->btnOpenFolder_Click();
    QCOMPARE(boxes.texts(), QStringList{"경로를 찾을 수 없습니다.\r\n" + user_->dataRoot() + "/도로명주소"});
    QCOMPARE(boxes.calls().at(0).caption, QStringLiteral("Loftwing"));
    QVERIFY(started.isEmpty());

    QVERIFY(QDir().mkpath(user_->dataRoot() + "/도로명주소"));
    boxes.clear();
    QTest::mouseClick(child<QPushButton>("btnOpenFolder"), Qt::LeftButton);
    QVERIFY(boxes.calls().isEmpty());
    // Once the folder exists, the click starts xdg-open with the folder as its only argument and
    // reports nothing.
    QCOMPARE(started, (QStringList{"xdg-open", user_->dataRoot() + "/도로명주소"}));
    platform::SetStartDetachedHook({});
  }

  // The real start, with stand-ins for xdg-open on PATH: a missing one, one that fails
  // (as xdg-open does without a file manager) and one that opens the folder.
  void openFolderWithoutAFileManagerSaysWhereTheFolderIs() {
    load();
    const QString folder = user_->dataRoot() + "/도로명주소";
    QVERIFY(QDir().mkpath(folder));
    const QString bin = user_->home() + "/bin";
    QVERIFY(QDir().mkpath(bin));
    const QString opened = user_->home() + "/opened";
    const struct {
      const char* name;
      QByteArray script;  // empty: no xdg-open at all
      bool reported;
    } cases[] = {
        {"missing", {}, true},
        {"fails", "#!/bin/sh\necho \"$1\" > '" + opened.toUtf8() + "'\nexit 3\n", true},
        {"opens", "#!/bin/sh\necho \"$1\" > '" + opened.toUtf8() + "'\nexit 0\n", false},
    };
    // PATH holds only this bin folder, so no xdg-open from the system can be found.
    test::ScopedEnv env("PATH", bin);
    for (const auto& c : cases) {
      // Cleared each round, so the "missing" case really has no xdg-open and the earlier case's
      // output file cannot satisfy the later checks.
      QFile::remove(bin + "/xdg-open");
      QFile::remove(opened);
      if (!c.script.isEmpty()) {
        QFile script(bin + "/xdg-open");
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(c.script);
        script.close();
        // The owner execute bit is needed for the script to be run through PATH.
        QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
      }
      platform::MessageBoxRecorder boxes;
      window_->btnOpenFolder_Click();
      const QStringList expected{"폴더를 열 프로그램이 없거나 폴더를 열지 못했습니다. "
                                 "파일 관리자에서 다음 폴더를 여십시오.\r\n" + folder};
      // The failure is reported after the started program ends, so the message can arrive later;
      // QTRY polls for up to 10 s.
      if (c.reported) {
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts(), expected, 10000);
      } else {
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(opened), 10000);
        QTest::qWait(300);  // time for a wrongly reported end to arrive
        QVERIFY2(boxes.texts().isEmpty(), c.name);
      }
      // Both script cases record $1, which shows that the folder itself was passed, whether or not
      // the script failed.
      if (!c.script.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(opened), 10000);
        QFile result(opened);
        QVERIFY(result.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(result.readAll()).trimmed(), folder);
      }
    }
  }

  // Escape hides the window. Once it is shown again, the Close button hides it too.
  void escapeAndCloseButtonCloseTheWindow() {
    load();
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    QTest::keyClick(window_.get(), Qt::Key_Escape);
    QTRY_VERIFY(!window_->isVisible());

    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    QTest::mouseClick(child<QPushButton>("btnClose"), Qt::LeftButton);
    QVERIFY(!window_->isVisible());
  }

  void progressBarsKeepValuesAboveTheirMaximum() {
    load();
    // Index 1 is the per-file bar, the control named ProgressBar1_1.
    auto& perFile = window_->ProgressBar1(1);
    perFile.SetMax(100);
    perFile.SetValue(80);
    // The wrapper keeps the value of 80, while the Qt bar underneath shows 10, its new maximum.
    perFile.SetMax(10);  // smaller than the value; the caller resets the value next
    QCOMPARE(perFile.Value(), 80.0F);
    QCOMPARE(child<QProgressBar>("ProgressBar1_1")->value(), 10);
    perFile.SetValue(0);
    QCOMPARE(child<QProgressBar>("ProgressBar1_1")->value(), 0);
    // Changing bar 1 leaves bar 0 at its maximum of 100.
    QCOMPARE(child<QProgressBar>("ProgressBar1_0")->maximum(), 100);
  }

  // With no zip in the upload folder, pressing Upload only shows the message; the log gets no
  // "작업시작" line.
  void uploadWithoutArchivesOnlyShowsTheMessage() {
    load();
    window_->AddLog(QStringLiteral("earlier"));
    const QString before = child<QPlainTextEdit>("txtLog")->toPlainText();
    platform::MessageBoxRecorder boxes;
    QTest::mouseClick(child<QPushButton>("btnStart"), Qt::LeftButton);
    QCOMPARE(boxes.texts(),
             QStringList{user_->dataRoot() + "/도로명주소/upload폴더내에 우편번호 zip파일이 하나도 없습니다."});
    QCOMPARE(child<QPlainTextEdit>("txtLog")->toPlainText(), before);
  }

  // The box takes what is pasted; pressing Upload with a text that cannot be published
  // (blank, or not in the server's code page) says why and connects to nothing.
  void unpublishableVersionIsRefusedWhenUploadIsPressed() {
    load();
    const QString upload = user_->dataRoot() + QStringLiteral("/도로명주소/upload");
    QVERIFY(QDir().mkpath(upload));
    QFile archive(upload + QStringLiteral("/dbPost_a.zip"));
    // One archive is present, so the zip check passes and the version check is the one that
    // refuses.
    QVERIFY(archive.open(QIODevice::WriteOnly) && archive.write("new") == 3);
    archive.close();
    // Nothing listens there: a run that got as far as connecting would say so.
    loftwing::test::ScopedEnv ftp("LOFTWING_FTP_HOST", QStringLiteral("127.0.0.1:%1").arg(loftwing::test::FreeLoopbackPort()));
    // Empty text, text that is blank after trimming, and en dashes (U+2013), which CP949 cannot
    // encode.
    const struct {
      QString pasted;
      QString shown;
    } cases[] = {
        {QString(), QStringLiteral("버전정보가 비어 있습니다.\r\n날짜(예: 2016-09-20)를 입력해 주십시오.")},
        {QStringLiteral("   "), QStringLiteral("버전정보가 비어 있습니다.\r\n날짜(예: 2016-09-20)를 입력해 주십시오.")},
        {QStringLiteral("2016–09–20"),
         QStringLiteral("버전정보의 문자를 FTP서버의 문자 코드(CP949)로 바꿀 수 없습니다: \"–\" U+2013\r\n"
                        "버전: \"2016–09–20\"\r\n날짜(예: 2016-09-20)만 입력해 주십시오.")},
    };
    auto* txtVer = child<QLineEdit>("txtVer");
    for (const auto& c : cases) {
      txtVer->clear();
      QApplication::clipboard()->setText(c.pasted);
      txtVer->paste();
      // The paste is taken exactly as pasted; the refusal comes only when Upload is pressed.
      QCOMPARE(txtVer->text(), c.pasted);
      platform::MessageBoxRecorder boxes;
      QTest::mouseClick(child<QPushButton>("btnStart"), Qt::LeftButton);
      QCOMPARE(boxes.texts(), QStringList{c.shown});
    }
  }

  // A run from the Upload button: the log and both bars show it, the window repaints
  // while it works, and what the operator does meanwhile has no effect, then or later.
  void uploadRunKeepsPaintingButTakesNoInput() {
    test::VsftpdServer server;
    // Without vsftpd the slot is skipped with the server's own reason.
    if (!server.start()) QSKIP(qPrintable(server.reason()));
    const QStringList archives = {"dbPost_1.zip", "dbPost_2.zip"};
    QVERIFY(server.makePublishedSet(archives, "ver_2016_08_01.txt"));
    user_->env().set("LOFTWING_FTP_HOST", server.hostSetting());
    store("DBVer", QStringLiteral("2016-09-20"));
    QVERIFY(QDir().mkpath(user_->dataRoot() + "/도로명주소/upload"));
    for (const QString& name : archives) {
      QFile file(user_->dataRoot() + "/도로명주소/upload/" + name);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(QByteArray(3 << 20, 'z'));  // 3 MiB: 3072 blocks
    }
    load();
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    auto* passive = child<QCheckBox>("ChkPassive");
    passive->setChecked(false);  // the box at the moment of connecting counts
    platform::SetClockForTesting([] { return QDateTime(QDate(2026, 12, 12), QTime(9, 5, 3)); });

    // Counts the paints of the bars and the log while the run is in progress.
    struct PaintCounter : QObject {
      FrmMain* window = nullptr;
      int paints = 0;
      bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && window->RunInProgress()) ++paints;
        return false;
      }
    } counter;
    counter.window = window_.get();
    for (const char* name : {"ProgressBar1_0", "ProgressBar1_1"}) child<QWidget>(name)->installEventFilter(&counter);
    // QPlainTextEdit paints on its viewport, so the filter goes there rather than on the widget
    // itself.
    child<QPlainTextEdit>("txtLog")->viewport()->installEventFilter(&counter);

    int closePresses = 0;
    connect(child<QPushButton>("btnClose"), &QPushButton::pressed, [&] { ++closePresses; });
    bool triedDuringRun = false;
    // A zero-delay timer fires only from the event loop, so it runs while the click below is still
    // inside the run; triedDuringRun confirms that.
    QTimer::singleShot(0, window_.get(), [&] {
      triedDuringRun = window_->RunInProgress();
      QTest::mouseClick(passive, Qt::LeftButton);
      QTest::keyClicks(child<QLineEdit>("txtVer"), QStringLiteral("x"));
      QTest::mouseClick(child<QPushButton>("btnStart"), Qt::LeftButton);
      // close() must be refused during the run, returning false.
      QVERIFY(!window_->close());
      QTest::keyClick(window_.get(), Qt::Key_Escape);
      // Input that is only queued now must not arrive after the run either.
      const QPoint centre = passive->rect().center();
      QCoreApplication::postEvent(passive, new QMouseEvent(QEvent::MouseButtonPress, centre, passive->mapToGlobal(centre),
                                                           Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
      QCoreApplication::postEvent(passive, new QMouseEvent(QEvent::MouseButtonRelease, centre, passive->mapToGlobal(centre),
                                                           Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    });
    platform::MessageBoxRecorder boxes;
    QTest::mouseClick(child<QPushButton>("btnStart"), Qt::LeftButton);
    // Lets any late click or queued input arrive before the checks.
    QTest::qWait(300);  // longer than the close button's animated click would take
    platform::SetClockForTesting({});

    QVERIFY(triedDuringRun);
    QCOMPARE(closePresses, 0);  // Esc did not reach the close button, then or later
    QVERIFY(!window_->RunInProgress());
    QVERIFY(window_->isVisible());
    QCOMPARE(boxes.texts(), QStringList{"작업이 완료되었습니다."});
    QCOMPARE(child<QPlainTextEdit>("txtLog")->toPlainText(),
             QStringLiteral("09:05:03 작업시작\n09:05:03 ▣ 회사 FTP에 업로드 시작\n09:05:03   zip file size checking...\n"
                            "09:05:03   Uploading...dbPost_1.zip\n09:05:03   Uploading...dbPost_2.zip\n"
                            "09:05:03   Old Backup & Renaming...\n"
                            "09:05:03   버전정보 업데이트중...(version.txt, ver_yyyy_mm_dd.txt)\n09:05:03 작업완료\n"));
    // The box and the version text are unchanged by the click, the keystroke and the posted
    // presses made during the run.
    QCOMPARE(passive->checkState(), Qt::Unchecked);
    QCOMPARE(child<QLineEdit>("txtVer")->text(), QStringLiteral("2016-09-20"));
    QVERIFY(counter.paints > 0);
    // Two archives uploaded gives two of two on the overall bar.
    QCOMPARE(child<QProgressBar>("ProgressBar1_0")->value(), 2);
    QCOMPARE(child<QProgressBar>("ProgressBar1_0")->maximum(), 2);
    QCOMPARE(child<QProgressBar>("ProgressBar1_1")->value(), 3072);
    QCOMPARE(server.readFile("/public_html/download/zipcode2/version.txt"), QByteArray("2016-09-20\r\n"));
    QVERIFY(server.log().contains("\"EPRT"));
    // One connection only: the second press of Upload during the run started nothing.
    QCOMPARE(server.connectionCount(), 1);

    // Once the run is over the window takes input again.
    QTest::mouseClick(passive, Qt::LeftButton);
    QCOMPARE(passive->checkState(), Qt::Checked);
  }
};

// The class is defined in this .cpp with Q_OBJECT, which is why the generated .moc must be
// included here.
QTEST_MAIN(FrmMainTest)
#include "FrmMainTest.moc"
