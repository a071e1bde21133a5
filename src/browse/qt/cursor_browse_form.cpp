/*
 * Builds a browse window by joining the CursorBrowse model to a BrowseGridView. The model gets two
 * callbacks into the grid, one to commit an open editor and one to reload, and the buttons call
 * the model's methods. Except for Exit, each button is followed by syncFromModel, which brings the
 * title and the state of the order button up to date. The grid is created first because the
 * callbacks, buttons and layout capture it.
 */
#include "browse/qt/cursor_browse_form.h"

#include <algorithm>
#include <functional>
#include <vector>

#include <QMenu>

#include "browse/qt/browse_grid_view.h"
#include "shell/desktop.h"
#include "shell/qt/qt_text.h"

namespace browse::qt {

using shell::qt::cPtrButton;
using shell::qt::fromQ;
using shell::qt::toQ;

CursorBrowseForm::CursorBrowseForm(CursorBrowse& m, QWidget* parent, const CursorBrowseCaptions& captions)
    : ClassQuillmossForm(m, parent) {
  setMinimumFormSize(CursorBrowse::kMinWidth, CursorBrowse::kMinHeight);
  if (m.menuVariant()) {
    // The menu variant opens at the main window's size, at least 980 wide.
    const shell::WindowRect main = shell::Desktop::current().mainWindowRect();
    setFormSize(std::max(CursorBrowse::kMinWidth, main.width), std::max(CursorBrowse::kMinHeight, main.height));
  } else {
    setFormSize(CursorBrowse::kMinWidth, CursorBrowse::kInitialHeight);
    setWindowState(windowState() | Qt::WindowMaximized);
  }
  // A model without a grid gets an empty window: no buttons, callbacks or layout are set up, so
  // the code below may rely on the grid.
  if (!m.grid()) return;
  auto* grid = new BrowseGridView(*m.grid(), body());
  grid->setAccessibleName("grdbrowse");
  grid->onEditRefused = [this](const std::string& message) {
    shell::messageBox(fromQ(windowTitle()), message, shell::MessageIcon::Stop);
  };
  // Returns false while a refused value is still in its editor, which tells the model not to go
  // on.
  m.beforeAction = [grid] { return grid->commitOpenEditor(); };
  m.redrawGrid = [grid] { grid->redraw(); };
  grid->onContextMenu = [this, &m](const QPoint& at) {
    // The menu is filled anew at each right click, so it shows the model's present state. exec
    // returns once the menu is closed, and the sync then picks up what the chosen action changed.
    QMenu menu;
    shell::qt::fillMenu(&menu, m.actionsPopup());
    menu.exec(at);
    syncFromModel();
  };
  std::vector<cPtrButton*> buttons;
  // Buttons are created at 0, 0 because onResize places them. The function is captured by copy, as
  // it must outlive this helper.
  auto button = [&](const char* name, const char* caption, const char* tip, std::function<void()> fn) {
    auto* b = addButton(name, caption, 0, 0, [this, fn] {
      fn();
      syncFromModel();
    });
    if (*tip) b->setToolTip(tip);
    addToButtonRow(b);
    buttons.push_back(b);
    return b;
  };
  button("cmdsettings", "\\<Setings", "General Settings", [&m] { m.cmdsettings(); });
  button("cmdsetfilter", captions.setFilter, "Set criteria for showing rows (NOTE: Tabula syntax)",
         [&m] { m.cmdsetfilter(); });
  button("cmdindexon", captions.indexOn, "Creates table index (NOTE: Tabula syntax)", [&m] { m.cmdindexon(); });
  auto* order = button("cmdsetorder", "Set Or\\<der", "Set table's row order", [&m] { m.cmdsetorder(); });
  button("cmddelete", captions.deleteRows, "Marks records for deletion.", [grid, &m] {
    m.cmddelete();
    // The click moved the focus to the button; giving it back lets the user go on with the
    // keyboard in the grid.
    grid->setFocus();
  });
  button("cmdrecall", captions.recallRows, "Unmarks records marked for deletion in the selected table.", [grid, &m] {
    m.cmdrecall();
    grid->setFocus();
  });
  button("cmdappend", captions.append, "Adds one blank record to the end of the current table.", [grid, &m] {
    m.cmdappend();
    grid->setFocus();
  });
  auto* copy = button("cmdcopyto", "Co\\<py To", "Copies table to a file", [&m] { m.cmdcopyto(); });
  // Made without the helper, so no sync follows the cancel, and the button stays out of the list
  // that is laid out from the left.
  auto* exit = addButton("cmdcancel", captions.exit, 0, 0, [&m] { m.cmdcancel(); });
  addToButtonRow(exit);
  setCancelButton(exit);
  // The button list is copied here, so this must follow the last call of the helper. In a body of
  // 980 by 600 the grid is 970 by 560 with the buttons at y = 570; with hidden buttons it is 590
  // high.
  onResize = [this, &m, grid, buttons, copy, exit] {
    const int w = body()->width();
    const int h = body()->height();
    const bool hidden = !m.buttonsVisible();
    grid->setGeometry(5, 5, w - 10, h - (hidden ? 10 : 40));
    const int y = h - 30;
    exit->move(w - exit->width() - 5, y);
    copy->move(exit->x() - copy->width() - 5, y);
    int x = 5;
    for (auto* b : buttons) {
      // Copy To is in the list but already has its place beside Exit.
      if (b == copy) continue;
      b->move(x, y);
      x += b->width() + 5;
    }
  };
  onSync([this, &m, order] {
    order->setEnabled(m.cmdsetorderEnabled());
    setWindowTitle(toQ(m.ccaption));
  });
  grid->setFocus();
}

}  // namespace browse::qt
