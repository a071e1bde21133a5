#include <algorithm>

#include <QMenu>

#include "browse/qt/browse_forms.h"
#include "browse/qt/browse_grid_view.h"
#include "local/browse_and_modify.h"
#include "local/qt/tables_list_forms.h"
#include "shell/desktop.h"
#include "shell/qt/form_kit.h"
#include "shell/qt/qt_text.h"

namespace local::qt {

namespace {

using shell::qt::ClassQuillmossForm;
using shell::qt::cPtrButton;
using shell::qt::fromQ;
using shell::qt::toQ;

class FrmBrowseAndModify : public ClassQuillmossForm {
 public:
  FrmBrowseAndModify(BrowseAndModify& m, QWidget* parent) : ClassQuillmossForm(m, parent), m_m(m) {
    setMinimumFormSize(BrowseAndModify::kMinWidth, BrowseAndModify::kMinHeight);
    if (m.menuVariant()) {
      const shell::WindowRect main = shell::Desktop::current().mainWindowRect();
      setFormSize(std::max(BrowseAndModify::kMinWidth, main.width),
                  std::max(BrowseAndModify::kMinHeight, main.height));
    } else {
      setFormSize(BrowseAndModify::kMinWidth, BrowseAndModify::kInitialHeight);
      setWindowState(windowState() | Qt::WindowMaximized);
    }
    makeGrid();
    m.beforeAction = [this] { return !m_grid || m_grid->commitOpenEditor(); };
    m.redrawGrid = [this] {
      if (m_grid) m_grid->redraw();
    };
    m.rebuildGrid = [this] {
      setUpdatesEnabled(false);
      delete m_grid;
      m_grid = nullptr;
      makeGrid();
      if (onResize) onResize();
      if (m_grid) m_grid->setFocus();
      setUpdatesEnabled(true);
    };

    auto button = [&](const char* name, const char* caption, const char* tip, std::function<void()> fn) {
      auto* b = addButton(name, caption, 0, 0, [this, fn] {
        fn();
        if (m_grid) m_grid->setFocus();
        syncFromModel();
      });
      if (*tip) b->setToolTip(tip);
      addToButtonRow(b);
      m_buttons.push_back(b);
      return b;
    };
    button("cmdsettings", "\\<Setings", "General Settings", [&m] { m.cmdsettings(); });
    m_order = button("cmdsetorder", "Set Or\\<der", "Names the controlling index tag of the table",
                     [&m] { m.cmdsetorder(); });
    button("cmdsetfilter", "Set \\<Filter", "Limits the accessible rows to those meeting a condition",
           [&m] { m.cmdsetfilter(); });
    auto* del = button("cmddelete", "\\<Delete", "Flags rows for deletion", [&m] { m.cmddelete(); });
    button("cmdrecall", "\\<Recall", "Unflags rows flagged for deletion", [&m] { m.cmdrecall(); });
    auto* append =
        button("cmdappend", "\\<Append", "Adds a blank row at the end of the table", [&m] { m.cmdappend(); });
    auto* zap = button("cmdzap", "\\<Zap", "Removes all rows, leaving only the table's structure",
                       [&m] { m.cmdzap(); });
    auto* pack = button("cmdpack", "\\<Pack", "Removes the flagged rows for good and shrinks the table's memo file",
                        [&m] { m.cmdpack(); });
    auto* reindex = button("cmdreindex", "Re\\<index", "Rebuilds the open index files", [&m] { m.cmdreindex(); });
    auto* modify = button("cmdmodify", "\\<Modify",
           "Opens the table designer. Fields can be added and deleted, their names, sizes and types "
           "changed; index tags added, deleted or changed, and null support set.",
           [&m] { m.cmdmodify(); });
    m_copy = button("cmdcopyto", "Co\\<py To", "Creates a new file from the table's contents", [&m] { m.cmdcopyto(); });
    m_exit = addButton("cmdcancel", "\\<Exit", 0, 0, [&m] { m.cmdcancel(); });
    addToButtonRow(m_exit);
    setCancelButton(m_exit);
    reindex->setEnabled(m.exclusive());
    for (auto* b : {zap, pack}) b->setEnabled(m.cmdzapEnabled());
    del->setEnabled(m.cmddeleteEnabled());
    append->setEnabled(m.cmdappendEnabled());
    modify->setEnabled(m.cmdmodifyEnabled());
    onResize = [this] { layout(); };
    onSync([this] {
      m_order->setEnabled(m_m.cmdsetorderEnabled());
      setWindowTitle(toQ(m_m.ccaption));
    });
  }

 private:
  void makeGrid() {
    if (!m_m.grid()) return;
    m_grid = new browse::qt::BrowseGridView(*m_m.grid(), body());
    m_grid->setAccessibleName("grdBrowseTable");
    if (!m_m.readOnlyReason().empty() || m_m.limits().noModify) m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->onEditRefused = [this](const std::string& message) {
      shell::messageBox(fromQ(windowTitle()), message, shell::MessageIcon::Stop);
    };
    m_grid->onContextMenu = [this](const QPoint& at) {
      QMenu menu;
      shell::qt::fillMenu(&menu, m_m.actionsPopup(true));
      menu.exec(at);
      syncFromModel();
    };
    m_grid->fitColumns();
    m_grid->show();
  }
  void layout() {
    const int w = body()->width();
    const int h = body()->height();
    const bool hidden = !m_m.buttonsVisible();
    if (m_grid) m_grid->setGeometry(5, 5, w - 10, h - (hidden ? 10 : 40));
    const int y = h - 30;
    m_exit->move(w - m_exit->width() - 5, y);
    m_copy->move(m_exit->x() - m_copy->width() - 5, y);
    int x = 5;
    for (auto* b : m_buttons) {
      if (b == m_copy) continue;
      b->move(x, y);
      x += b->width() + 5;
    }
  }
  BrowseAndModify& m_m;
  browse::qt::BrowseGridView* m_grid = nullptr;
  std::vector<cPtrButton*> m_buttons;
  cPtrButton* m_order = nullptr;
  cPtrButton* m_copy = nullptr;
  cPtrButton* m_exit = nullptr;
};

}  // namespace

void registerBrowseAndModifyForm() {
  browse::qt::registerBrowseForms();
  shell::qt::registerForm("frmBrowseAndModify", [](shell::FormModel& m, QWidget* p) -> ClassQuillmossForm* {
    // A model of another class gives null, and then no window is made.
    if (auto* own = shell::qt::ownModel<BrowseAndModify>(m)) return new FrmBrowseAndModify(*own, p);
    return nullptr;
  });
}

}  // namespace local::qt
