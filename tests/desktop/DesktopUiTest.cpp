// The windows as a Korean desktop user meets them: Qt's own texts in Korean, one UI font
// for every control and every log line, and the wait cursor during an upload run.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QGlyphRun>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRawFont>
#include <QSet>
#include <QTcpServer>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <optional>
#include <stdexcept>

#include "TestEnv.h"
#include "login/frmLogin.h"
#include "platform/MessageBox.h"
#include "platform/gui/KoreanUi.h"
#include "platform/gui/QtMessageBox.h"
#include "startup/modMain.h"
#include "upload/FrmMain.h"

using namespace loftwing;
using loftwing::test::TempUser;

namespace {
// The families of the faces that actually draw `text` in `font`, fallbacks included.
QSet<QString> drawingFamilies(const QString& text, const QFont& font) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  layout.createLine().setLineWidth(100000);
  layout.endLayout();
  QSet<QString> families;
  for (const QGlyphRun& run : layout.glyphRuns()) families.insert(run.rawFont().familyName());
  return families;
}
}  // namespace

class DesktopUiTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TempUser> user_;

 private Q_SLOTS:
  void initTestCase() {
    platform::SetUpKoreanUi(*qApp);
    if (platform::KoreanUiFontFamily().isEmpty()) QFAIL("no Korean UI font installed (fonts-nanum)");
  }
  void init() {
    user_ = std::make_unique<TempUser>();
    SetAppTitle(ApplicationTitle());
  }
  void cleanup() { user_.reset(); }

  // The real message box, as the program shows it: its one button reads "확인".
  void messageBoxButtonReadsKorean() {
    platform::InstallQtMessageBoxPresenter();
    QString buttonText;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      QAbstractButton* ok = box->button(QMessageBox::Ok);
      buttonText = ok->text();
      ok->click();
    });
    platform::MsgBox(QStringLiteral("작업이 완료되었습니다."));
    platform::SetMessageBoxPresenter({});
    QCOMPARE(buttonText, QStringLiteral("확인"));
    QCOMPARE(QMessageBox(QMessageBox::NoIcon, {}, {}, QMessageBox::Cancel).button(QMessageBox::Cancel)->text(),
             QStringLiteral("취소"));
  }

  // The real message box of a failing sign-in statement shows the password's digest
  // masked, as every presenter receives it.
  void messageBoxShowsTheSignInStatementMasked() {
    platform::InstallQtMessageBoxPresenter();
    QString shown;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      shown = box->text();
      box->button(QMessageBox::Ok)->click();
    });
    const QString digest = QStringLiteral("2f4c3e0d5b1a6978c0de4b2e9f8a7d6c5b4a3928");
    platform::MsgBox(QStringLiteral("Error 2013 (Lost connection) in procedure query of Module cMySQL\r\n\r\n"
                                    "SELECT *, now() as svrtime FROM user where id='kim' AND password2 = '") +
                     digest + QStringLiteral("' and hidden=0"));
    platform::SetMessageBoxPresenter({});
    QVERIFY2(shown.contains(QStringLiteral("password2 = '********' and hidden=0")), qPrintable(shown));
    QVERIFY(!shown.contains(digest));
  }

  // A box that a run shows takes a click: the ordinary pointer over it, the run's wait
  // cursor again once it is answered.
  void messageBoxDuringARunShowsTheOrdinaryPointer() {
    platform::InstallQtMessageBoxPresenter();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::optional<Qt::CursorShape> inBox;
    QTimer::singleShot(0, [&] {
      if (QApplication::overrideCursor()) inBox = QApplication::overrideCursor()->shape();
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        box->button(QMessageBox::Ok)->click();
      }
    });
    platform::MsgBox(QStringLiteral("FTP파일 쓰기에 실패했습니다."), platform::MsgIcon::Warning);
    platform::SetMessageBoxPresenter({});
    const Qt::CursorShape after = QApplication::overrideCursor()->shape();
    QApplication::restoreOverrideCursor();
    QCOMPARE(inBox, std::optional<Qt::CursorShape>(Qt::ArrowCursor));
    QCOMPARE(after, Qt::WaitCursor);
    QVERIFY(!QApplication::overrideCursor());
  }

  void everyControlOfBothWindowsUsesTheKoreanFont() {
    const QString family = platform::KoreanUiFontFamily();
    FrmMain main;
    main.Form_Load();
    frmLogin login;
    for (QWidget* window : {static_cast<QWidget*>(&main), static_cast<QWidget*>(&login)}) {
      QList<QWidget*> widgets = window->findChildren<QWidget*>();
      widgets.prepend(window);
      for (QWidget* widget : widgets) {
        QCOMPARE(QFontInfo(widget->font()).family(), family);
      }
    }
    const QFont start = main.findChild<QPushButton*>(QStringLiteral("btnStart"))->font();
    QVERIFY(start.bold());
    QCOMPARE(start.pointSize(), 9);
  }

  // Time stamps and file names are plain ASCII; they must not fall to another face than
  // the Hangul lines beside them.
  void logLinesOfLatinAndHangulDrawInOneFace() {
    FrmMain main;
    main.Form_Load();
    main.AddLog(QStringLiteral("작업시작"));
    main.AddLog(QStringLiteral("  Uploading...dbPost_seoul.zip"));
    main.AddLog(QStringLiteral("  버전정보 업데이트중...(version.txt, ver_yyyy_mm_dd.txt)"));
    auto* log = main.findChild<QPlainTextEdit*>(QStringLiteral("txtLog"));
    QSet<QString> families;
    for (QTextBlock block = log->document()->begin(); block.isValid(); block = block.next()) {
      if (!block.text().isEmpty()) families += drawingFamilies(block.text(), log->font());
    }
    QCOMPARE(families, QSet<QString>{platform::KoreanUiFontFamily()});
  }

  // The run's wait cursor is up while it works (a box of the run sees it) and gone when
  // the run ends, whether it failed with a message or a failure escaped from it.
  void waitCursorDuringARunAndRestoredAfterIt_data() {
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<bool>("throws");
    QTest::newRow("server refuses the connection") << QByteArray("zip") << false;
    QTest::newRow("failure escapes the run") << QByteArray() << true;
  }
  void waitCursorDuringARunAndRestoredAfterIt() {
    QFETCH(QByteArray, archive);
    QFETCH(bool, throws);
    QTcpServer closed;  // a loopback port that nobody listens on once it is closed
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    user_->env().set("LOFTWING_FTP_HOST", QStringLiteral("127.0.0.1:%1").arg(port));
    const QString upload = user_->dataRoot() + QStringLiteral("/도로명주소/upload");
    QVERIFY(QDir().mkpath(upload));
    QFile file(upload + QStringLiteral("/dbPost_seoul.zip"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(archive);  // an empty archive is refused with a box, before connecting
    file.close();

    FrmMain window;
    window.Form_Load();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(!QApplication::overrideCursor());

    platform::MessageBoxRecorder boxes;
    std::optional<Qt::CursorShape> shapeInBox;
    boxes.onShow = [&](const platform::MessageBoxCall&) {
      if (!shapeInBox) shapeInBox = QApplication::overrideCursor() ? QApplication::overrideCursor()->shape()
                                                                   : Qt::ArrowCursor;
      if (throws) throw std::runtime_error("failure inside the run");
    };
    bool escaped = false;
    try {
      window.btnStart_Click();
    } catch (const std::runtime_error&) {
      escaped = true;
    }
    QCOMPARE(escaped, throws);
    QVERIFY(!boxes.calls().isEmpty());
    QCOMPARE(shapeInBox, std::optional<Qt::CursorShape>(Qt::WaitCursor));
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(!window.RunInProgress());
  }
};

QTEST_MAIN(DesktopUiTest)
#include "DesktopUiTest.moc"
