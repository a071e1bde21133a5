#pragma once
// The Qt form of a cursor browse window (browse/cursor_browse.h): the grid
// above one row of buttons, "Copy To" and "Exit" at the right end.

#include <QWidget>

#include "browse/cursor_browse.h"
#include "shell/qt/form_kit.h"

namespace browse::qt {

// The captions that differ between the windows (access keys).
struct CursorBrowseCaptions {
  const char* setFilter = "Set Filter";
  const char* indexOn = "Index On";
  const char* deleteRows = "Delete";
  const char* recallRows = "Recall";
  const char* append = "Append";
  const char* exit = "Exit";
};

class CursorBrowseForm : public shell::qt::ClassQuillmossForm {
 public:
  CursorBrowseForm(CursorBrowse& m, QWidget* parent, const CursorBrowseCaptions& captions);
};

}  // namespace browse::qt
