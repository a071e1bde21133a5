/*
 * Sends laid-out report pages to paper or to the preview window through Qt's printer classes.
 * preview() and print() both shape the printer to the page size with fitPrinter() and then draw
 * with paintAll(), so the two show the same pages. The preview calls paintAll() from a signal,
 * while print() calls it once, after the printer is chosen and any prompt accepted. Page sizes are
 * in points and are scaled to the device's resolution at drawing time.
 */
#include "console/qt/report_output_qt.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintDialog>
#include <QGuiApplication>
#include <QPrintPreviewDialog>
#include <QScreen>
#include <QPrinter>
#include <QPrinterInfo>

#include <memory>

#include "tabula/report/layout.h"
#include "tabula/report/paint/paint.h"

namespace console::qt {

namespace tr = tabula::report;
using tabula::ErrorCode;
using tabula::Status;

namespace {

// QPageSize takes the portrait size and the orientation is set apart, so a page of 792 by 612
// points becomes 612 by 792 plus Landscape. Full page and zero margins put the origin at the
// sheet's corner.
void fitPrinter(QPrinter& printer, const tr::PageList& pages) {
  const double shortSide = std::min(pages.width, pages.height);
  const double longSide = std::max(pages.width, pages.height);
  printer.setFullPage(true);
  const bool landscape = pages.width > pages.height;
  printer.setPageLayout(QPageLayout(QPageSize(QSizeF(shortSide, longSide), QPageSize::Point),
                                    landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                    QMarginsF(0, 0, 0, 0)));
}

bool paintAll(QPrinter& printer, const tr::PageList& pages) {
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  // Device dots per point: at 600 dpi a point is 600 / 72, about 8.33 dots.
  const double k = printer.resolution() / 72.0;
  for (int i = 0; i < static_cast<int>(pages.pages.size()); ++i) {
    // begin() already opens the first page, so a new one is asked for only from the second on.
    if (i > 0 && !printer.newPage()) return false;
    tr::paint::paintPage(painter, pages, i, k);
  }
  return painter.end();
}

class QtReportPrinting final : public ReportPrinting {
 public:
  std::vector<std::string> printers() override {
    std::vector<std::string> out;
    for (const QString& name : QPrinterInfo::availablePrinterNames()) out.push_back(name.toStdString());
    return out;
  }
  std::string defaultPrinter() override { return QPrinterInfo::defaultPrinterName().toStdString(); }
  tr::TextMeasurer& measurer() override {
    if (!m_measurer) m_measurer = std::make_unique<tr::paint::FontMeasurer>();
    return *m_measurer;
  }

  Status preview(const tr::PageList& pages) override {
    QPrinter printer(QPrinter::HighResolution);
    fitPrinter(printer, pages);
    QPrintPreviewDialog dialog(&printer);
    dialog.setWindowTitle(QStringLiteral("Run Report"));
    // The dialog may ask for the pages more than once. Capturing `pages` by reference holds
    // because exec() returns only after the dialog closes.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [&pages](QPrinter* target) { (void)paintAll(*target, pages); });
    // Maximised from the start, by the window itself; the screen's size as
    // well, for a desktop whose window manager (or none) ignores the state.
    if (QScreen* screen = QGuiApplication::primaryScreen()) dialog.setGeometry(screen->availableGeometry());
    dialog.setWindowState(dialog.windowState() | Qt::WindowMaximized);
    dialog.exec();
    return Status::ok();
  }

  Status print(const tr::PageList& pages, const std::string& name, bool prompt) override {
    if (QPrinterInfo::availablePrinterNames().isEmpty())
      return Status::error(ErrorCode::NotFound, kNoPrinterMessage);
    QPrinterInfo info = name.empty() ? QPrinterInfo::defaultPrinter()
                                     : QPrinterInfo::printerInfo(QString::fromStdString(name));
    // With no name and no default, the first printer serves; a named printer that is missing is an
    // error instead.
    if (info.isNull() && name.empty()) info = QPrinterInfo::availablePrinters().front();
    if (info.isNull())
      return Status::error(ErrorCode::NotFound, "The printer " + name + " is not installed.");
    QPrinter printer(info, QPrinter::HighResolution);
    fitPrinter(printer, pages);
    printer.setDocName(QStringLiteral("Quillmoss report"));
    if (prompt) {
      QPrintDialog dialog(&printer);
      // Cancelling the prompt is not an error: nothing is printed and the status is ok.
      if (dialog.exec() != QDialog::Accepted) return Status::ok();
    }
    if (!paintAll(printer, pages))
      return Status::error(ErrorCode::Io,
                           "The report could not be sent to the printer " + printer.printerName().toStdString() + ".");
    return Status::ok();
  }

 private:
  std::unique_ptr<tr::paint::FontMeasurer> m_measurer;
};

}  // namespace

ReportPrinting& qtReportPrinting() {
  static QtReportPrinting printing;
  return printing;
}

}  // namespace console::qt
