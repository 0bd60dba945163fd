#include "platform/gui/KoreanUi.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QTranslator>

namespace loftwing::platform {

namespace {
// The size the windows are laid out for.
constexpr int kUiPointSize = 9;
}  // namespace

QString KoreanUiFontFamily() {
  const QStringList installed = QFontDatabase::families();
  for (const QString& wanted : {QStringLiteral("굴림"), QStringLiteral("Gulim"), QStringLiteral("NanumGothic")}) {
    for (const QString& family : installed) {
      if (family.compare(wanted, Qt::CaseInsensitive) == 0) return family;
    }
  }
  return {};
}

void SetUpKoreanUi(QApplication& app) {
  // The text is fixed Korean whatever the system's language, so Qt's own texts are too.
  auto* translator = new QTranslator(&app);
  if (translator->load(QStringLiteral("qtbase_ko"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(translator);
  } else {
    qWarning("Qt's Korean translations (qtbase_ko.qm) are not installed; Qt's own buttons read in English");
    delete translator;
  }

  // Without one family for everything, fontconfig draws ASCII in its default Latin face
  // and only the Hangul in a Korean one, and a log line of plain ASCII looks unlike the
  // next. Both Korean faces carry Latin glyphs of their own.
  const QString family = KoreanUiFontFamily();
  if (family.isEmpty()) {
    qWarning("neither 굴림 nor NanumGothic is installed; Korean text may show as boxes");
    return;
  }
  QFont font = QApplication::font();
  font.setFamilies({family});
  font.setPointSize(kUiPointSize);
  QApplication::setFont(font);
}

}  // namespace loftwing::platform
