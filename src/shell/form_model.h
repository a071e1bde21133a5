#pragma once
// FormModel: the logic side of a dialog of the form kit.
//
// A dialog is a procedure, a FormModel subclass holding the dialog's state and
// actions (cmdApply(), cmdcancel(), ...), and a thin Qt form bound to it
// (src/shell/qt/). The procedure creates the model in the button variant
// ("frmName") or the menu variant ("frmNameM") and hands it to
// Desktop::showForm(), which returns once the model has been released.
// The scripted desktop of the tests drives the model directly instead.
//
// What a dialog declares: its class name, its heights (fixed-size dialogs),
// whether it has a form menu and its own pads. The kit composes the form menu
// ("Hide Buttons"/"Show Buttons", the dialog's pads, "Exit"), showhidebuttons
// and setformheight from that.
// Single-threaded; reads gshowmenubuttons from the globals at each call.

#include <functional>
#include <string>

#include "shell/desktop.h"
#include "shell/menu_item.h"

namespace shell {

// The two heights of a fixed-size dialog; full == 0 marks a resizable window.
struct FormHeights {
  int full = 0;
  int reduced = 0;
};

class FormModel {
 public:
  // className: the button variant's class, e.g. "frmWindowsFontProperties".
  FormModel(std::string className, bool menuVariant);
  virtual ~FormModel();
  FormModel(const FormModel&) = delete;
  FormModel& operator=(const FormModel&) = delete;

  // The class created: className, with "M" appended in the menu variant.
  std::string className() const;
  const std::string& baseClassName() const { return m_className; }
  bool menuVariant() const { return m_menuVariant; }

  // The caption (the procedure's ccaption).
  std::string ccaption;

  // ---- lifecycle
  virtual void init() {}
  // Runs at every activation; the kit's part (form menu, height) is done by the view.
  virtual void activate() {}
  // The Exit action (also the close box): removes the form menu, releases the form.
  virtual void cmdcancel();
  void release();
  bool released() const { return m_released; }

  // ---- form menu (menu variant)
  // Dialogs with a form menu say so; the small tool dialogs have none.
  virtual bool hasFormMenu() const { return false; }
  // Windows without visible buttons leave out the "Hide Buttons" pad.
  virtual bool hasButtonsPad() const { return true; }
  // The dialog's own pads between the first pad and "Exit".
  virtual MenuBarItems dialogPads() { return {}; }
  // The whole menu bar (empty in the button variant or without a form menu).
  virtual MenuBarItems formMenu();
  // The first pad's action: inverts gshowmenubuttons and redraws.
  void showhidebuttons();

  // ---- heights (fixed-size dialogs)
  virtual FormHeights heights() const { return {}; }
  bool fixedSize() const { return heights().full > 0; }
  // setformheight: the reduced height while the buttons are hidden in the menu variant.
  int formHeight() const;
  // Whether the command buttons can be seen.
  bool buttonsVisible() const;

  // ---- the view's hooks
  // Called by the model after a change the view must show (re-read state,
  // redefine the form menu, reapply the height).
  void setChangedHandler(std::function<void()> handler) { m_changed = std::move(handler); }
  void changed() {
    if (m_changed) m_changed();
  }

 private:
  std::string m_className;
  bool m_menuVariant;
  bool m_released = false;
  std::function<void()> m_changed;
};

// Position rule: the default position is 10 pixels below and right of the main
// window's top-left corner (screen coordinates in the menu variant, relative
// to the main window in the button variant).
struct FormPosition {
  int top = 0;
  int left = 0;
};
FormPosition defaultFormPosition(const WindowRect& mainWindow, bool menuVariant);
// A remembered position above or left of the main window is replaced by the default.
FormPosition correctFormPosition(FormPosition wanted, const WindowRect& mainWindow,
                                 bool menuVariant);

// The nine bars of the edit-box context menu (also the "Edit" pad's popup):
// "Cut", "Copy", "Paste", separator, "Undo", separator, "Clear", separator,
// "Select All". Each bar sends its keystrokes to the text area.
enum class EditCommand { Cut, Copy, Paste, Undo, Clear, SelectAll };
struct EditBar {
  std::string prompt;  // "\<" marks the access key
  bool separator = false;
  EditCommand command = EditCommand::Cut;
};
const std::vector<EditBar>& editContextBars();

}  // namespace shell
