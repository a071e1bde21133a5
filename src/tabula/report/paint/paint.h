#pragma once
// The page list of a laid-out report on a QPainter, and as a PDF file.
//
//   FontMeasurer measurer;                       // needs a QGuiApplication
//   auto pages = layoutReport(def, in, measurer);
//   writePdf(*pages, "out.pdf");
//
// Page lists are in points; painting scales them to the device by its
// resolution, so the preview, the printer and the PDF show the same pages.
// Thread-safety: the GUI thread only.

#include <map>
#include <string>

#include <QFont>
#include <QImage>

#include "tabula/core/result.h"
#include "tabula/report/layout.h"

class QPainter;

namespace tabula::report::paint {

QFont qtFont(const FontSpec& font);

// Measures text by the fonts' metrics, in points.
class FontMeasurer final : public TextMeasurer {
 public:
  FontMeasurer();
  double textWidth(std::string_view text, const FontSpec& font) override;
  double lineHeight(const FontSpec& font) override;

 private:
  struct Metrics;
  Metrics& metricsOf(const FontSpec& font);
  QImage m_device;  // 72 dots per inch: metrics come out in points
  std::map<std::string, std::shared_ptr<Metrics>> m_cache;
  const FontSpec* m_lastFont = nullptr;
  FontSpec m_lastSpec;
  Metrics* m_last = nullptr;
};

// Paints page `index` of `pages`; `dotsPerPoint` is the device's resolution / 72.
void paintPage(QPainter& painter, const PageList& pages, int index, double dotsPerPoint);

// Makes sure the process has a QGuiApplication for fonts and PDF: with
// none, one is made (on the offscreen platform unless QT_QPA_PLATFORM says
// otherwise) and kept until the process ends. Fails when the process has a
// plain QCoreApplication, which cannot measure fonts.
Status ensureGuiApplication();

// Writes every page to `path` as PDF (under a staged name, renamed into place).
Status writePdf(const PageList& pages, const std::string& path);

}  // namespace tabula::report::paint
