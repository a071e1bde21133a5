#include "tabula/report/paint/paint.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>
#include <QString>

#include <new>

#include "tabula/table/file_commit.h"
#include "tabula/table/storage.h"

namespace tabula::report::paint {

// A size of zero or less becomes 10 points, because Qt takes positive point sizes only.
QFont qtFont(const FontSpec& spec) {
  QFont font(QString::fromStdString(spec.family));
  font.setPointSizeF(spec.size > 0 ? spec.size : 10);
  font.setBold(spec.bold);
  font.setItalic(spec.italic);
  return font;
}

struct FontMeasurer::Metrics {
  QFontMetricsF metrics;
  double lineHeight;
};

FontMeasurer::FontMeasurer() : m_device(1, 1, QImage::Format_ARGB32) {
  // 72 / 0.0254 is 2834.6, rounded to 2835 dots per metre, so one pixel of the image is one point.
  // The image is never painted on; it lends its resolution to the metrics.
  const int dotsPerMeter = static_cast<int>(72 / 0.0254 + 0.5);
  m_device.setDotsPerMeterX(dotsPerMeter);
  m_device.setDotsPerMeterY(dotsPerMeter);
}

// Looks at the last font first, since runs of text tend to share one, then in the cache. Nothing
// is erased from the cache, so the reference returned and m_last stay valid as long as the
// measurer lives.
FontMeasurer::Metrics& FontMeasurer::metricsOf(const FontSpec& font) {
  if (m_last && font == m_lastSpec) return *m_last;
  // The separator keeps a family name that ends in digits from running into the size.
  const std::string key = font.family + '\x1f' + std::to_string(font.size) + (font.bold ? "b" : "") +
                          (font.italic ? "i" : "");
  auto it = m_cache.find(key);
  if (it == m_cache.end()) {
    QFontMetricsF fm(qtFont(font), &m_device);
    auto m = std::make_shared<Metrics>(Metrics{fm, fm.height()});
    it = m_cache.emplace(key, std::move(m)).first;
  }
  m_lastSpec = font;
  m_last = it->second.get();
  return *m_last;
}

double FontMeasurer::textWidth(std::string_view text, const FontSpec& font) {
  Metrics& m = metricsOf(font);
  return m.metrics.horizontalAdvance(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

double FontMeasurer::lineHeight(const FontSpec& font) { return metricsOf(font).lineHeight; }

void paintPage(QPainter& painter, const PageList& pages, int index, double k) {
  if (index < 0 || index >= static_cast<int>(pages.pages.size())) return;
  const Page& page = pages.pages[index];
  int currentFont = -1;
  std::map<std::string, QImage> images;
  painter.save();
  painter.setPen(QPen(Qt::black));
  painter.setBrush(Qt::NoBrush);
  for (const PageElement& e : page.elements) {
    const QRectF rect(e.x * k, e.y * k, e.width * k, e.height * k);
    switch (e.kind) {
      case PageElement::Kind::Text: {
        if (e.font != currentFont && e.font >= 0 && e.font < static_cast<int>(pages.fonts.size())) {
          painter.setFont(qtFont(pages.fonts[e.font]));
          currentFont = e.font;
        }
        int flags = Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip;
        flags |= e.align == Align::Right ? Qt::AlignRight : e.align == Align::Center ? Qt::AlignHCenter : Qt::AlignLeft;
        painter.drawText(rect, flags, QString::fromStdString(e.text));
        break;
      }
      case PageElement::Kind::Line:
        painter.setPen(QPen(Qt::black, std::max(e.penWidth, 0.1) * k));
        painter.drawLine(QPointF(e.x * k, e.y * k), QPointF((e.x + e.width) * k, (e.y + e.height) * k));
        painter.setPen(QPen(Qt::black));
        break;
      case PageElement::Kind::Rectangle:
        painter.setPen(QPen(Qt::black, std::max(e.penWidth, 0.1) * k));
        painter.drawRect(rect);
        painter.setPen(QPen(Qt::black));
        break;
      case PageElement::Kind::Image: {
        // Decoded from the bytes the layout read; the file is not opened here.
        auto it = images.find(e.text);
        if (it == images.end()) {
          QImage image;
          const auto bytes = pages.pictures.find(e.text);
          if (bytes != pages.pictures.end() && bytes->second)
            image.loadFromData(reinterpret_cast<const uchar*>(bytes->second->data()),
                               static_cast<int>(bytes->second->size()));
          it = images.emplace(e.text, std::move(image)).first;
        }
        if (!it->second.isNull()) {
          painter.drawImage(rect, it->second);
        } else {
          // A picture that cannot be shown: its empty frame.
          painter.setPen(QPen(Qt::black, 0.5 * k));
          painter.drawRect(rect);
          painter.setPen(QPen(Qt::black));
        }
        break;
      }
    }
  }
  painter.restore();
}

Status ensureGuiApplication() {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return Status::ok();
  if (QCoreApplication::instance())
    return Status::error(ErrorCode::Unsupported, "Reports cannot measure their fonts in this process.");
  // The platform is chosen while QGuiApplication is constructed, so the variable has to be set
  // before that.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // QGuiApplication keeps references to argc and argv for its whole life, so both must be static.
  static int argc = 1;
  static char name[] = "quillmoss";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  (void)app;
  return Status::ok();
}

Status writePdf(const PageList& pages, const std::string& path) {
  const std::string staged = table::stagedName(path);
  try {
    QPdfWriter writer(QString::fromStdString(staged));
    constexpr int kResolution = 1200;
    writer.setResolution(kResolution);
    writer.setPageSize(QPageSize(QSizeF(pages.width, pages.height), QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setCreator(QStringLiteral("Quillmoss"));
    QPainter painter;
    if (!painter.begin(&writer)) {
      (void)table::removeFile(staged);
      return Status::error(ErrorCode::Io, "The PDF file " + path + " cannot be written.");
    }
    const double k = kResolution / 72.0;
    for (int i = 0; i < static_cast<int>(pages.pages.size()); ++i) {
      if (i > 0) writer.newPage();
      paintPage(painter, pages, i, k);
    }
    if (pages.pages.empty()) painter.drawText(QPointF(0, 0), QString());
    if (!painter.end()) {
      (void)table::removeFile(staged);
      return Status::error(ErrorCode::Io, "The PDF file " + path + " cannot be written.");
    }
  } catch (const std::bad_alloc&) {
    (void)table::removeFile(staged);
    return Status::error(ErrorCode::InvalidArgument, "Insufficient memory: the report was stopped.");
  }
  if (Status s = table::renameFile(staged, path); !s) {
    (void)table::removeFile(staged);
    return s;
  }
  return Status::ok();
}

}  // namespace tabula::report::paint
