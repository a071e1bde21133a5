#pragma once
// The report designer's Qt window (frmReportDesigner): the bands as strips
// whose heights are dragged, a ruler and a grid, the items drawn as they
// print, the toolbox, the current table's fields, the property panel and
// the designer's own File, Edit and Report menus. Logic in
// console/report_designer_model.h.

#include <QWidget>
#include <functional>

namespace console {
class ReportDesignerModel;
}

namespace console::qt {

// Registers frmReportDesigner with the form kit.
void registerReportDesignerForm();

// Pixels per point on the design surface, and its margins.
inline constexpr double kDesignScale = 1.25;
inline constexpr int kRulerHeight = 20;
inline constexpr int kRulerWidth = 24;
inline constexpr int kStripHeight = 18;

// The design surface: rulers, bands, grid and items.
class ReportCanvas : public QWidget {
 public:
  ReportCanvas(ReportDesignerModel& model, QWidget* parent);
  // The toolbox's choice: -1 selects; otherwise an ItemKind to place.
  void setTool(int kind) { m_tool = kind; }
  int tool() const { return m_tool; }
  std::function<void()> onToolUsed;
  // Re-reads the model's sizes.
  void refresh();
  // The band under a point of the canvas (-1: none) and the point in that band's points.
  int bandAt(QPoint p, double* x = nullptr, double* y = nullptr) const;
  // Top pixel of a band's area.
  int bandTop(int band) const;
  // Pastes at the mouse when it is over the canvas, else as the Edit menu does.
  void pasteHere();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  QSize sizeHint() const override;

 private:
  enum class Drag { None, Move, Resize, BandHeight, Rubber };
  QRectF itemRect(int band, int item) const;
  int stripAt(QPoint p) const;
  int handleAt(QPoint p, int* band, int* item) const;
  int pageWidthPx() const;

  ReportDesignerModel& m_m;
  int m_tool = -1;
  Drag m_drag = Drag::None;
  QPoint m_start;
  QRect m_rubber;
  int m_band = -1, m_item = -1, m_handle = -1;
  double m_startHeight = 0;
  QRectF m_startRect;  // points
};

}  // namespace console::qt
