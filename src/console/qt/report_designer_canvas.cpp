// The report designer's design surface.

#include <QDragEnterEvent>
#include <QFontMetricsF>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "console/qt/report_designer_form.h"
#include "console/report_designer_model.h"
#include "shell/qt/qt_text.h"
#include "tabula/os/os.h"
#include "tabula/report/layout.h"

namespace console::qt {

namespace report = tabula::report;
using shell::qt::toQ;

namespace {

// Used in two ways: a handle is painted as a 6 pixel square around its point, but handleAt accepts
// 6 pixels to either side. A handle at x = 100 is drawn from 97 to 103 and can be grabbed from 94
// to 106.
constexpr int kHandle = 6;

// Gives the text shown at design time, when there is no data: a field shows its expression and a
// total shows its call, such as Sum(amount). The total's enum value indexes the names, so their
// order must follow TotalKind.
QString itemText(const report::Item& it) {
  switch (it.kind) {
    case report::ItemKind::Label: return toQ(it.text);
    case report::ItemKind::Field: return toQ(it.expression.empty() ? std::string("(field)") : it.expression);
    case report::ItemKind::Total: {
      static const char* kinds[] = {"Sum", "Count", "Average", "Min", "Max"};
      return QString("%1(%2)").arg(kinds[static_cast<int>(it.total)], toQ(it.expression));
    }
    default: return {};
  }
}

}  // namespace

ReportCanvas::ReportCanvas(ReportDesignerModel& model, QWidget* parent) : QWidget(parent), m_m(model) {
  setObjectName("reportcanvas");
  setAccessibleName("reportcanvas");
  setFocusPolicy(Qt::StrongFocus);
  setAcceptDrops(true);
  // Without tracking, mouseMoveEvent would arrive only while a button is down and the cursor could
  // not change over strips and handles.
  setMouseTracking(true);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(0xA0, 0xA0, 0xA0));
  setPalette(p);
  refresh();
}

// Width between the margins, in pixels. Landscape takes the stored height as the width: 612 x 792
// points with side margins of 36 gives 792 - 72 = 720 points before scaling. Margins that eat up
// the page still leave 72 points.
int ReportCanvas::pageWidthPx() const {
  const report::PageSetup& p = m_m.definition().page;
  const double w = (p.landscape ? p.height : p.width) - p.marginLeft - p.marginRight;
  return static_cast<int>(std::lround(std::max(72.0, w) * kDesignScale));
}

QSize ReportCanvas::sizeHint() const {
  const int bands = static_cast<int>(m_m.definition().bands.size());
  // Asking for the top of the band after the last one gives the lower edge of the last strip, so
  // the height covers each band with its strip.
  return {kRulerWidth + pageWidthPx() + 20, bandTop(bands) + 20};
}

// Must run after a change to bands or page, since the scroll area leaves the size to the canvas.
// The explicit update covers changes that keep the size, where resize would not repaint.
void ReportCanvas::refresh() {
  setMinimumSize(sizeHint());
  resize(std::max(width(), sizeHint().width()), sizeHint().height());
  update();
}

// Each band takes its rounded height plus one strip, so bands of 50 and 80 pixels put the third
// band at ruler + 130 + two strips. Each height is rounded by itself, as in paintEvent; rounding
// the sum instead would let hit tests drift from the picture. An index past the end stops at the
// last band.
int ReportCanvas::bandTop(int band) const {
  int y = kRulerHeight;
  const auto& bands = m_m.definition().bands;
  for (int b = 0; b < band && b < static_cast<int>(bands.size()); ++b)
    y += static_cast<int>(std::lround(bands[static_cast<std::size_t>(b)].height * kDesignScale)) + kStripHeight;
  return y;
}

// Finds the band under a point and gives the position in points from the band's corner, the unit
// the items use. Points on the left ruler count as x = 0. The result is -1 on the top ruler, on
// strips and below the last band, and x and y are then left untouched.
int ReportCanvas::bandAt(QPoint p, double* x, double* y) const {
  const int n = static_cast<int>(m_m.definition().bands.size());
  for (int b = 0; b < n; ++b) {
    const int top = bandTop(b);
    const int bottom = bandTop(b + 1) - kStripHeight;
    // A band of height 0 still gets one row of pixels, shared with the top of its strip, so that
    // something can be dropped into it.
    if (p.y() >= top && p.y() < std::max(bottom, top + 1)) {
      if (x) *x = std::max(0.0, (p.x() - kRulerWidth) / kDesignScale);
      if (y) *y = std::max(0.0, (p.y() - top) / kDesignScale);
      return b;
    }
  }
  return -1;
}

// Ignores x, so a strip can be grabbed along the whole width, the left ruler included.
int ReportCanvas::stripAt(QPoint p) const {
  const int n = static_cast<int>(m_m.definition().bands.size());
  for (int b = 0; b < n; ++b) {
    const int stripTop = bandTop(b + 1) - kStripHeight;
    if (p.y() >= stripTop && p.y() < stripTop + kStripHeight) return b;
  }
  return -1;
}

// Converts an item's points, counted from its band's corner, to canvas pixels without rounding.
// Painting, hit tests and the rubber band all use this rectangle and therefore agree.
QRectF ReportCanvas::itemRect(int band, int item) const {
  const report::Item& it = m_m.item({band, item});
  return {kRulerWidth + it.x * kDesignScale, bandTop(band) + it.y * kDesignScale, it.width * kDesignScale,
          it.height * kDesignScale};
}

// Handles: 0 top left, 1 top, 2 top right, 3 right, 4 bottom right, 5 bottom, 6 bottom left, 7 left.
static QPointF handlePoint(const QRectF& r, int h) {
  const double cx = r.center().x(), cy = r.center().y();
  switch (h) {
    case 0: return r.topLeft();
    case 1: return {cx, r.top()};
    case 2: return r.topRight();
    case 3: return {r.right(), cy};
    case 4: return r.bottomRight();
    case 5: return {cx, r.bottom()};
    case 6: return r.bottomLeft();
    default: return {r.left(), cy};
  }
}

// Tests the selected items alone and fills band and item only on a hit. On a small item the zones
// overlap and the lowest handle number wins: with 8 pixels of width, a press on the top right
// corner still lies nearer than 6 pixels to the top middle, so it gives 1.
int ReportCanvas::handleAt(QPoint p, int* band, int* item) const {
  for (const ItemRef& r : m_m.selection()) {
    const QRectF rect = itemRect(r.band, r.item);
    for (int h = 0; h < 8; ++h) {
      const QPointF c = handlePoint(rect, h);
      if (std::abs(p.x() - c.x()) <= kHandle && std::abs(p.y() - c.y()) <= kHandle) {
        *band = r.band;
        *item = r.item;
        return h;
      }
    }
  }
  return -1;
}

void ReportCanvas::paintEvent(QPaintEvent*) {
  QPainter g(this);
  const auto& def = m_m.definition();
  const int pageW = pageWidthPx();
  const int n = static_cast<int>(def.bands.size());
  // Ruler: a mark every 6 points, a longer one every half inch, figures every inch.
  g.fillRect(0, 0, kRulerWidth + pageW, kRulerHeight, QColor(0xF0, 0xF0, 0xE8));
  g.setPen(Qt::black);
  QFont small = font();
  small.setPixelSize(9);
  g.setFont(small);
  for (int pt = 0; pt * kDesignScale <= pageW; pt += 6) {
    const int x = kRulerWidth + static_cast<int>(std::lround(pt * kDesignScale));
    const int len = pt % 72 == 0 ? 10 : (pt % 36 == 0 ? 7 : 3);
    g.drawLine(x, kRulerHeight - len, x, kRulerHeight - 1);
    if (pt % 72 == 0 && pt > 0) g.drawText(x + 2, 10, QString::number(pt / 72));
  }
  for (int b = 0; b < n; ++b) {
    const report::Band& band = def.bands[static_cast<std::size_t>(b)];
    const int top = bandTop(b);
    const int h = static_cast<int>(std::lround(band.height * kDesignScale));
    // The band's area: white paper with the grid.
    g.fillRect(kRulerWidth, top, pageW, h, Qt::white);
    g.fillRect(0, top, kRulerWidth, h, QColor(0xF0, 0xF0, 0xE8));
    g.setPen(Qt::black);
    for (int pt = 6; pt * kDesignScale < h; pt += 6) {
      const int y = top + static_cast<int>(std::lround(pt * kDesignScale));
      const int len = pt % 72 == 0 ? 10 : (pt % 36 == 0 ? 7 : 3);
      g.drawLine(kRulerWidth - len, y, kRulerWidth - 1, y);
    }
    if (m_m.showGrid && m_m.grid > 0) {
      g.setPen(QColor(0xC8, 0xC8, 0xD8));
      const double step = m_m.grid * kDesignScale;
      for (double y = 0; y < h; y += step)
        for (double x = 0; x < pageW; x += step) g.drawPoint(QPointF(kRulerWidth + x, top + y));
    }
    // Items as they print.
    g.save();
    g.setClipRect(kRulerWidth, top, pageW, std::max(h, 1));
    for (int i = 0; i < static_cast<int>(band.items.size()); ++i) {
      const report::Item& it = band.items[static_cast<std::size_t>(i)];
      const QRectF r = itemRect(b, i);
      QPen pen(Qt::black);
      pen.setWidthF(std::max(0.5, it.penWidth * kDesignScale));
      switch (it.kind) {
        case report::ItemKind::Line:
          g.setPen(pen);
          g.drawLine(r.topLeft(), r.bottomRight());
          break;
        case report::ItemKind::Rectangle:
          g.setPen(pen);
          g.setBrush(Qt::NoBrush);
          g.drawRect(r);
          break;
        case report::ItemKind::Picture: {
          // Only a regular file of a sane size: a FIFO or a device must not hang the designer.
          QImage img;
          if (auto bytes = tabula::os::readRegularFile(it.text, report::kMaxPictureBytes))
            img.loadFromData(reinterpret_cast<const uchar*>(bytes->data()), static_cast<int>(bytes->size()));
          if (!img.isNull()) {
            g.drawImage(r, img);
          } else {
            g.fillRect(r, QColor(0xE8, 0xE8, 0xE8));
            g.setPen(QColor(0x80, 0x80, 0x80));
            g.drawRect(r);
            g.drawText(r, Qt::AlignCenter, "Picture");
          }
          break;
        }
        default: {
          QFont f(toQ(it.font.family));
          f.setPointSizeF(std::max(1.0, it.font.size * kDesignScale * 72.0 / logicalDpiY()));
          f.setBold(it.font.bold);
          f.setItalic(it.font.italic);
          g.setFont(f);
          if (it.kind != report::ItemKind::Label) {
            g.setPen(QPen(QColor(0xB0, 0xB0, 0xFF), 1, Qt::DotLine));
            g.drawRect(r);
          }
          g.setPen(it.kind == report::ItemKind::Label ? Qt::black : QColor(0, 0, 0x90));
          Qt::Alignment al = it.align == report::Align::Right    ? Qt::AlignRight
                             : it.align == report::Align::Center ? Qt::AlignHCenter
                                                                 : Qt::AlignLeft;
          const QString text = itemText(it);
          // An expression longer than its box shows its beginning.
          if (it.kind != report::ItemKind::Label && QFontMetricsF(f).horizontalAdvance(text) > r.width())
            al = Qt::AlignLeft;
          g.drawText(r, al | Qt::AlignTop | Qt::TextSingleLine, text);
        }
      }
    }
    g.restore();
    // The strip below the band: its name; dragging it sets the band's height.
    const int stripTop = top + h;
    const bool current = m_m.currentBand() == b && m_m.selection().empty();
    g.fillRect(0, stripTop, kRulerWidth + pageW, kStripHeight,
               current ? QColor(0x90, 0xB0, 0xE0) : QColor(0xD8, 0xD8, 0xD0));
    g.setPen(QColor(0x70, 0x70, 0x70));
    g.drawLine(0, stripTop, kRulerWidth + pageW, stripTop);
    g.drawLine(0, stripTop + kStripHeight - 1, kRulerWidth + pageW, stripTop + kStripHeight - 1);
    g.setPen(Qt::black);
    g.setFont(font());
    g.drawText(QRect(kRulerWidth + 4, stripTop, pageW, kStripHeight), Qt::AlignVCenter | Qt::AlignLeft,
               QString::fromUtf8("\u25B2 ") + toQ(m_m.bandCaption(b)));
  }
  // The selection with its handles.
  g.setBrush(Qt::NoBrush);
  for (const ItemRef& r : m_m.selection()) {
    const QRectF rect = itemRect(r.band, r.item);
    g.setPen(QPen(QColor(0, 0x60, 0xD0), 1, Qt::DashLine));
    g.drawRect(rect);
    for (int h = 0; h < 8; ++h) {
      const QPointF c = handlePoint(rect, h);
      g.fillRect(QRectF(c.x() - kHandle / 2.0, c.y() - kHandle / 2.0, kHandle, kHandle), QColor(0, 0x60, 0xD0));
    }
  }
  if (m_drag == Drag::Rubber) {
    g.setPen(QPen(Qt::black, 1, Qt::DotLine));
    g.drawRect(m_rubber.normalized());
  }
}

// Decides what a press starts, in a fixed order: strip, armed tool, handle, item, empty surface.
// The drags that change the model call beginGesture here and are closed by endGesture on release;
// the rubber band has no gesture.
void ReportCanvas::mousePressEvent(QMouseEvent* e) {
  setFocus();
  if (e->button() != Qt::LeftButton) return;
  const QPoint p = e->position().toPoint();
  m_start = p;
  const bool shift = e->modifiers() & Qt::ShiftModifier;
  const int strip = stripAt(p);
  if (strip >= 0) {
    m_m.setCurrentBand(strip);
    m_m.beginGesture();
    m_drag = Drag::BandHeight;
    m_band = strip;
    // The height at the press is kept because each move adds the whole distance to it.
    m_startHeight = m_m.definition().bands[static_cast<std::size_t>(strip)].height;
    return;
  }
  double x = 0, y = 0;
  const int band = bandAt(p, &x, &y);
  if (m_tool >= 0) {
    if (band >= 0) m_m.addItem(static_cast<report::ItemKind>(m_tool), band, x, y);
    // A tool serves one click, even one that missed the bands. onToolUsed lets the form put its
    // toolbox back to Select.
    m_tool = -1;
    if (onToolUsed) onToolUsed();
    return;
  }
  int hb = -1, hi = -1;
  const int handle = handleAt(p, &hb, &hi);
  // With Shift held the handles are passed over, so the click reaches the item below and goes to
  // the selection.
  if (handle >= 0 && !shift) {
    m_drag = Drag::Resize;
    m_band = hb;
    m_item = hi;
    m_handle = handle;
    const report::Item& it = m_m.item({hb, hi});
    m_startRect = QRectF(it.x, it.y, it.width, it.height);
    m_m.beginGesture();
    return;
  }
  if (band >= 0) {
    const auto& items = m_m.definition().bands[static_cast<std::size_t>(band)].items;
    // Runs backwards because later items are painted on top, so the uppermost one under the mouse
    // is hit first.
    for (int i = static_cast<int>(items.size()) - 1; i >= 0; --i) {
      // The margin of 3 pixels makes a flat line, whose rectangle has no height, possible to hit.
      if (!itemRect(band, i).adjusted(-3, -3, 3, 3).contains(p)) continue;
      const ItemRef ref{band, i};
      if (shift) {
        m_m.select(ref, true);
        return;
      }
      // A press on an item that is already selected keeps the selection, so several items can be
      // moved together.
      if (!m_m.isSelected(ref)) m_m.select(ref);
      m_drag = Drag::Move;
      m_m.beginGesture();
      return;
    }
  }
  if (!shift) {
    if (band >= 0) m_m.setCurrentBand(band);
    else m_m.clearSelection();
  }
  m_drag = Drag::Rubber;
  m_rubber = QRect(p, p);
}

void ReportCanvas::mouseMoveEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  // With no drag running, this just picks the cursor. Strips are asked before handles, as in
  // mousePressEvent, so the cursor announces what a press would do.
  if (m_drag == Drag::None) {
    int hb, hi;
    const int h = handleAt(p, &hb, &hi);
    if (stripAt(p) >= 0) setCursor(Qt::SizeVerCursor);
    else if (h == 0 || h == 4) setCursor(Qt::SizeFDiagCursor);
    else if (h == 2 || h == 6) setCursor(Qt::SizeBDiagCursor);
    else if (h == 1 || h == 5) setCursor(Qt::SizeVerCursor);
    else if (h == 3 || h == 7) setCursor(Qt::SizeHorCursor);
    else setCursor(m_tool >= 0 ? Qt::CrossCursor : Qt::ArrowCursor);
    return;
  }
  // The distance is measured from the press, not from the last move event. Moves to 10 and then 25
  // pixels pass on 25 / scale in the end, so the model must not add them up.
  const double dx = (p.x() - m_start.x()) / kDesignScale;
  const double dy = (p.y() - m_start.y()) / kDesignScale;
  switch (m_drag) {
    case Drag::Move: m_m.dragSelection(dx, dy); break;
    case Drag::BandHeight: m_m.dragBandHeight(m_band, m_startHeight + dy); break;
    case Drag::Resize: {
      double l = m_startRect.left(), t = m_startRect.top(), r = m_startRect.right(), b = m_startRect.bottom();
      if (m_handle == 0 || m_handle == 6 || m_handle == 7) l += dx;
      if (m_handle == 2 || m_handle == 3 || m_handle == 4) r += dx;
      if (m_handle == 0 || m_handle == 1 || m_handle == 2) t += dy;
      if (m_handle == 4 || m_handle == 5 || m_handle == 6) b += dy;
      // An edge dragged past its opposite turns the box over instead of giving a negative size.
      // With left 10 and right 50, moving the right edge by -60 gives r = -10, so x becomes -10
      // and the width 20.
      m_m.dragItemGeometry({m_band, m_item}, std::min(l, r), std::min(t, b), std::abs(r - l), std::abs(b - t));
      break;
    }
    case Drag::Rubber:
      m_rubber.setBottomRight(p);
      update();
      break;
    case Drag::None: break;
  }
}

void ReportCanvas::mouseReleaseEvent(QMouseEvent* e) {
  if (m_drag == Drag::Rubber) {
    const QRect r = m_rubber.normalized();
    m_drag = Drag::None;
    // A press without movement gives a rectangle of 1 x 1, which counts as a plain click and
    // leaves the selection made by the press.
    if (r.width() > 2 || r.height() > 2) {
      std::vector<ItemRef> refs;
      if (e->modifiers() & Qt::ShiftModifier) refs = m_m.selection();
      const auto& bands = m_m.definition().bands;
      for (int b = 0; b < static_cast<int>(bands.size()); ++b)
        for (int i = 0; i < static_cast<int>(bands[static_cast<std::size_t>(b)].items.size()); ++i)
          if (r.intersects(itemRect(b, i).toAlignedRect().adjusted(0, 0, 1, 1)) &&
              std::find(refs.begin(), refs.end(), ItemRef{b, i}) == refs.end())
            refs.push_back({b, i});
      m_m.selectItems(refs);
    }
    update();
    return;
  }
  // Closes the gesture opened for a move, a resize or a band height.
  if (m_drag != Drag::None) m_m.endGesture();
  m_drag = Drag::None;
}

void ReportCanvas::keyPressEvent(QKeyEvent* e) {
  // Ctrl asks the model for the fine step. Keys not handled below go to QWidget, which passes them
  // on to the parent.
  const bool fine = e->modifiers() & Qt::ControlModifier;
  switch (e->key()) {
    case Qt::Key_Left: m_m.nudge(-1, 0, fine); return;
    case Qt::Key_Right: m_m.nudge(1, 0, fine); return;
    case Qt::Key_Up: m_m.nudge(0, -1, fine); return;
    case Qt::Key_Down: m_m.nudge(0, 1, fine); return;
    case Qt::Key_Delete: m_m.deleteSelection(); return;
    default: QWidget::keyPressEvent(e);
  }
}

// Pastes at the mouse when it is over a band; otherwise the model is called without a position and
// chooses the place itself.
void ReportCanvas::pasteHere() {
  const QPoint p = mapFromGlobal(QCursor::pos());
  double x = 0, y = 0;
  const int band = rect().contains(p) ? bandAt(p, &x, &y) : -1;
  if (band >= 0) m_m.paste(band, x, y);
  else m_m.paste();
}

// Must be the same string that the form's field list puts into its drag data, or drops are
// refused.
static const char* kFieldMime = "application/x-quillmoss-field";

void ReportCanvas::dragEnterEvent(QDragEnterEvent* e) {
  if (e->mimeData()->hasFormat(kFieldMime)) e->acceptProposedAction();
}

void ReportCanvas::dragMoveEvent(QDragMoveEvent* e) {
  // Acceptance is decided anew as the mouse moves, so rulers and strips show that nothing can be
  // dropped there.
  if (e->mimeData()->hasFormat(kFieldMime) && bandAt(e->position().toPoint()) >= 0) e->acceptProposedAction();
  else e->ignore();
}

void ReportCanvas::dropEvent(QDropEvent* e) {
  double x = 0, y = 0;
  const int band = bandAt(e->position().toPoint(), &x, &y);
  if (band < 0 || !e->mimeData()->hasFormat(kFieldMime)) return;
  m_m.addFieldItem(QString::fromUtf8(e->mimeData()->data(kFieldMime)).toStdString(), band, x, y);
  e->acceptProposedAction();
  // Takes the focus from the field list, so the arrow keys and Delete work on the canvas right
  // after the drop.
  setFocus();
}

}  // namespace console::qt
