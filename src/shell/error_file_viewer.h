#pragma once
// The error-file viewer: a resizable text window showing an error file that
// the caller wrote and deletes afterwards. It never writes the file.

#include <string>

#include "shell/form_model.h"

namespace shell {

// frmErrorFile / frmErrorFileM: 320 x 600 at first, minimum 50 x 245,
// sizable; its only button cmdcancel is never visible.
class ErrorFile : public FormModel {
 public:
  explicit ErrorFile(bool menuVariant);
  static constexpr int kInitialHeight = 320;
  static constexpr int kInitialWidth = 600;
  static constexpr int kMinHeight = 50;
  static constexpr int kMinWidth = 245;

  // The file's whole text; edits in the window change only this copy.
  std::string text;

  bool hasFormMenu() const override { return true; }
  bool hasButtonsPad() const override { return false; }
  bool fixedSize() const { return false; }
};

// Shows the viewer and returns when it was closed. A file that cannot be read
// shows as an empty window. Does not disable the main menu (callers have).
void showerrorfile(const std::string& caption, const std::string& errorFile);

}  // namespace shell
