/*
 * Builds the controls of the general settings dialog and registers the form with the kit. Option
 * rows sit in two framed groups, followed by a refresh interval box and three buttons. Data runs
 * both ways: clicks and typing write to the model through formMethod(), and the functions handed
 * to onSync() copy the model's values back into the controls.
 */
#include "shell/qt/general_settings_form.h"

#include <QButtonGroup>
#include <QRegularExpressionValidator>

#include "shell/general_settings.h"
#include "shell/qt/form_kit.h"
#include "shell/qt/qt_text.h"

namespace shell::qt {

namespace {

constexpr int kWidth = 360;
constexpr int kOptionsLeft = 120;
constexpr int kRowStep = 25;
// The strip the platform group takes; the "O" layout leaves it out.
constexpr int kPlatformStrip = 138;

// Indexed by row, so the order has to follow the row numbers of GeneralSettings. A list shorter
// than kOptionRows would still compile and leave null pointers, which the std::string built in the
// click handler cannot take.
const char* const kGroupNames[GeneralSettings::kOptionRows] = {
    "opgdate", "opgansi", "opgcentury", "opghours", "opgpoint", "opgseparator",
    "opgsafety", "opgseconds", "opgdeleted", "opgexact", "opgexclusive"};

class FrmGeneralSettings : public ClassQuillmossForm {
 public:
  // The callbacks hold m by reference, so the model has to outlive the form.
  FrmGeneralSettings(GeneralSettings& m, QWidget* parent) : ClassQuillmossForm(m, parent) {
    setFormSize(kWidth, m.heights().full);
    auto* general = new cPtrGroup(body(), "  General Settings  ", 5, 5, kWidth - 10, 295);
    auto* platform = new cPtrGroup(body(), "  Tabula Specific Settings ", 5, 305, kWidth - 10, 135);
    platform->setObjectName("grpplatform");
    general->setObjectName("grpgeneral");

    int top = 22;
    for (int row = 0; row < GeneralSettings::kOptionRows; ++row) {
      QWidget* group = row < GeneralSettings::kGeneralRows ? general : platform;
      // Positions count from the edge of the owning group, so they start afresh in the second
      // group.
      if (row == GeneralSettings::kGeneralRows) top = 20;
      auto* label = new cPtrLabel(group, GeneralSettings::rowLabel(row));
      label->move(10, top + 2);
      label->setToolTip(toQ(GeneralSettings::rowToolTip(row)));
      auto* opg = new cPtrOptGroup(group);
      opg->setObjectName(kGroupNames[row]);
      opg->setAccessibleName(kGroupNames[row]);
      if (row == GeneralSettings::Date) {
        opg->setButtonsInColumns(GeneralSettings::rowCaptions(row), {4, 4, 3}, 75);
        std::vector<std::string> tips;
        for (int c = 1; c <= GeneralSettings::kDateChoices; ++c) tips.push_back(GeneralSettings::dateToolTip(c));
        opg->setButtonToolTips(tips);
      } else {
        opg->setButtonsSideBySide(GeneralSettings::rowCaptions(row), 75);
      }
      opg->move(kOptionsLeft - 5, top);
      connect(opg->group(), &QButtonGroup::idClicked, this, [this, &m, row](int id) {
        formMethod(std::string(kGroupNames[row]) + ".interactivechange", [&] { m.choice[row] = id; });
      });
      onSync([&m, opg, row] { opg->setValue(m.choice[row]); });
      top += row == GeneralSettings::Date ? opg->height() + 8 : kRowStep;
    }
    // The refresh interval.
    auto* label = new cPtrLabel(platform, GeneralSettings::kRefreshLabel);
    label->move(10, top + 2);
    label->setToolTip(toQ(GeneralSettings::rowToolTip(GeneralSettings::kOptionRows)));
    auto* refresh = new cPtrTextboxD(platform);
    refresh->setObjectName("txtrefresh");
    refresh->setAccessibleName("txtrefresh");
    refresh->setMaxLength(4);
    refresh->resize(50, 20);
    refresh->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,4}"), refresh));
    refresh->move(kOptionsLeft - 5, top);
    auto* seconds = new cPtrLabel(platform, GeneralSettings::kSecondsLabel);
    seconds->move(kOptionsLeft + 52, top + 2);
    connect(refresh, &QLineEdit::textEdited, this, [this, &m](const QString& text) {
      formMethod("txtrefresh.interactivechange", [&] { m.setRefreshText(fromQ(text)); });
    });
    // After the user's own typing the box already shows the model's text and is left alone, since
    // replacing the text of a QLineEdit moves its cursor to the end.
    onSync([&m, refresh] {
      if (fromQ(refresh->text()) != m.txtrefresh) refresh->setNumberValue(m.txtrefresh);
    });

    // The general group ends at 5 + 295 = 300, the platform group at 305 + 135 = 440. Without the
    // latter the buttons move up to 450 - 138 = 312, still just below the group above.
    const int buttonsTop = m.odbcOnly() ? 450 - kPlatformStrip : 450;
    if (m.odbcOnly()) platform->setVisible(false);  // out of reach of Tab and Apply alike
    auto* save = addButton("cmdsave", "\\<Save", 60, buttonsTop, [&m] { m.cmdsave(); });
    save->setToolTip("Save Settings to the Preferences File");
    auto* apply = addButton("cmdapply", "\\<Apply", 142, buttonsTop, [&m] { m.cmdapply(); });
    apply->setDefault(true);
    apply->setAutoDefault(true);
    auto* exit = addButton("cmdcancel", "\\<Exit", 224, buttonsTop, [&m] { m.cmdcancel(); });
    setCancelButton(exit);
    apply->setFocus();
  }
};

}  // namespace

void registerGeneralSettingsForm() {
  registerForm("frmGeneralSettings", [](FormModel& model, QWidget* parent) -> ClassQuillmossForm* {
    // A nullptr lets the next factory of this name be asked. A form made here belongs to the
    // caller; showForm() holds it in a unique_ptr.
    if (auto* own = shell::qt::ownModel<GeneralSettings>(model)) return new FrmGeneralSettings(*own, parent);
    return nullptr;
  });
}

}  // namespace shell::qt
