// The Qt forms of the shell's own dialogs: frmWindowsFontProperties,
// frmShowAboutProg and frmErrorFile (each with its menu variant).
#include <QFont>

#include "shell/about.h"
#include "shell/appearance.h"
#include "shell/error_file_viewer.h"
#include "shell/qt/artwork.h"
#include "shell/qt/form_kit.h"
#include "shell/qt/general_settings_form.h"
#include "shell/qt/qt_text.h"

namespace shell::qt {

namespace {

// Without autoFillBackground a child widget leaves its Window colour unpainted, so the palette
// change alone would not be enough.
void setWhite(QWidget* w) {
  QPalette p = w->palette();
  p.setColor(QPalette::Window, Qt::white);
  w->setPalette(p);
  w->setAutoFillBackground(true);
}

// The model holds the settings and the controls mirror them: clicks go to model methods, and the
// onSync callbacks copy the state back into each row. They keep references to m, so the model must
// outlive the form.
class FrmWindowsFontProperties : public ClassQuillmossForm {
 public:
  FrmWindowsFontProperties(WindowsFontProperties& m, QWidget* parent) : ClassQuillmossForm(m, parent) {
    setFormSize(515, m.heights().full);
    for (int row = 0; row < WindowsFontProperties::kRows; ++row) {
      const int top = 12 + row * 35;
      auto* check = place(new cPtrCheckBox(body()), 10, top + 4);
      check->setFocusPolicy(Qt::NoFocus);  // not in the tab order
      const std::string chk = std::string("chkrow") + std::to_string(row + 1);
      // toggled also fires when the sync below changes the box through setChecked; setTicked then
      // gets the value the model already holds. row and chk are captured by value because both end
      // with the loop pass.
      connect(check, &QCheckBox::toggled, this, [this, &m, row, chk](bool on) {
        formMethod(chk + ".interactivechange", [&] { m.setTicked(row, on); });
      });
      addLabel(WindowsFontProperties::rowLabel(row), 32, top + 4);
      auto* sample = place(new cPtrTextboxD(body()), 148, top);
      sample->resize(192, 24);
      sample->setMaxLength(50);
      sample->setText(WindowsFontProperties::kSampleText);
      sample->setEnabled(false);
      auto* style = addButton("cmdstyle" + std::to_string(row + 1), "Style", 350, top,
                              [&m, row] { m.cmdStyle(row); });
      auto* color = addButton("cmdcolor" + std::to_string(row + 1), "Color", 430, top,
                              [&m, row] { m.cmdColor(row); });
      onSync([&m, row, check, sample, style, color] {
        const FontSetting& f = m.working[row];
        QFont font(toQ(f.name), f.size);
        font.setBold(f.bold);
        font.setItalic(f.italic);
        sample->setFont(font);
        QPalette p = sample->palette();
        // The sample is disabled and draws with the Disabled group; setting only the active
        // colours would leave the chosen one unseen.
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
          p.setColor(group, QPalette::Text, colorFromWin(f.color));
        sample->setPalette(p);
        check->setChecked(m.ticked[row]);
        style->setEnabled(m.rowButtonsEnabled(row));
        color->setEnabled(m.rowButtonsEnabled(row));
      });
    }
    const int buttonsTop = m.heights().full - 35;
    auto* apply = addButton("cmdapply", "\\<Apply", 170, buttonsTop, [&m] { m.cmdApply(); });
    auto* exit = addButton("cmdcancel", "\\<Exit", 270, buttonsTop, [&m] { m.cmdcancel(); });
    setCancelButton(exit);
    onSync([&m, apply] { apply->setEnabled(m.applyEnabled()); });
  }
};

// Texts and logo are read from the model once, while the form is built; with no onSync here, a
// later change in the model does not reach the labels.
class FrmShowAboutProg : public ClassQuillmossForm {
 public:
  FrmShowAboutProg(ShowAboutProg& m, QWidget* parent) : ClassQuillmossForm(m, parent) {
    setFormSize(500, 250);
    setWhite(this);
    setWhite(body());
    auto* image = new QLabel(body());
    image->setObjectName("imgimagem");
    image->setGeometry(12, 25, 150, 150);
    image->setAlignment(Qt::AlignCenter);
    image->setPixmap(programLogo(m.logoFile(), 150));
    // lblmessage1..8, top to bottom (7 before 6, 8 last).
    const int order[] = {1, 2, 3, 4, 5, 7, 6, 8};
    // Labels go down in steps of 20 pixels in the order above: message 7 is sixth, at 20 + 5 * 20
    // = 120, and message 6 follows at 140.
    int top = 20;
    for (int n : order) {
      auto* label = addLabel(m.lblmessage(n), 175, top);
      label->setObjectName(toQ("lblmessage" + std::to_string(n)));
      setWhite(label);
      if (n == 1) {
        QFont f("Arial", 9);
        f.setBold(true);
        label->setFont(f);
        // The bold font is set after the label got its text, so the size is worked out again or
        // the line could be cut.
        label->adjustSize();
      }
      top += 20;
    }
    auto* ok = addButton("cmdok", "\\<OK", 212, 212, [&m] { m.cmdok(); });
    setCancelButton(ok);
    ok->setFocus();
  }
};

// A resizable window whose edit box fills the body. The text is copied in once, and Exit exists
// only as the hidden cancel button.
class FrmErrorFile : public ClassQuillmossForm {
 public:
  FrmErrorFile(ErrorFile& m, QWidget* parent) : ClassQuillmossForm(m, parent) {
    // setWindowFlags replaces the whole set, so title, system menu and close button are named
    // along with minimize and maximize.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint);
    setSizeGripEnabled(true);
    useDefaultPosition = true;
    setWhite(this);
    setMinimumFormSize(ErrorFile::kMinWidth, ErrorFile::kMinHeight);
    setFormSize(ErrorFile::kInitialWidth, ErrorFile::kInitialHeight);
    auto* edit = new cPtrEditBox(body());
    edit->setObjectName("edterrorfile");
    edit->setFont(QFont("Courier New", 10));
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lines wrap at the widget's width, since with both scroll bars off nothing would show that a
    // long line runs on.
    edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    edit->setFrameShape(QFrame::Box);
    edit->setLineWidth(1);
    edit->setTabChangesFocus(true);
    edit->document()->setDocumentMargin(5);
    edit->setPlainText(toQ(m.text));
    auto* exit = addButton("cmdcancel", "\\<Exit", 0, 0, [&m] { m.cmdcancel(); });
    exit->setVisible(false);
    setCancelButton(exit);
    // The edit gets its geometry nowhere else in this constructor; without this handler it would
    // not fill the body.
    onResize = [this, edit, exit] {
      edit->setGeometry(0, 0, body()->width(), body()->height());
      exit->setVisible(false);
    };
    edit->setFocus();
  }
};

// Ties a form name to one model type and one form class. The factory returns null when ownModel
// yields no such model, so the form's constructor always gets the type it expects.
template <typename Model, typename Form>
void add(const char* name) {
  registerForm(name, [](FormModel& model, QWidget* parent) -> ClassQuillmossForm* {
    if (auto* own = shell::qt::ownModel<Model>(model)) return new Form(*own, parent);
    return nullptr;
  });
}

}  // namespace

void registerShellForms() {
  add<WindowsFontProperties, FrmWindowsFontProperties>("frmWindowsFontProperties");
  add<ShowAboutProg, FrmShowAboutProg>("frmShowAboutProg");
  add<ErrorFile, FrmErrorFile>("frmErrorFile");
  registerGeneralSettingsForm();
}

}  // namespace shell::qt
