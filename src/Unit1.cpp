/*
 * Connects the settings form's radio buttons to the camera's settings text, in both directions.
 * When the form is created, a saved settings file, if there is one, is read and the options found
 * in it are checked. The write button turns the checked options back into text, and the default
 * button checks the defaults and uses the default text; both then write the configuration and
 * close the form. All three paths find a radio button by the control name its option carries in
 * camera::kSettings, so the catalogue and the form's component names must agree. The constructor
 * loads the layout first, since the handlers depend on the controls being there.
 */
#include "Unit1.h"

#include "camera/catalogue.h"
#include "camera/config_files.h"
#include "camera/restore.h"
#include "camera/settings_text.h"
#include "ui/clock.h"

// Null until a form is assigned to it. Button3Click closes the form through this pointer rather
// than through `this`.
TForm1* Form1 = nullptr;

namespace {

// The cast yields null both for a missing component and for one that is not a radio button, so
// either mismatch with the catalogue ends in the same exception instead of a null dereference in
// the callers.
TRadioButton& RadioOf(TForm& form, const camera::Option& option) {
  auto* radio = dynamic_cast<TRadioButton*>(form.FindComponent(option.control));
  if (radio == nullptr) {
    throw Exception("No radio button " + std::string(option.control));
  }
  return *radio;
}

// Returns one option index per setting, in the order of kSettings: if the third option of the
// first setting is checked, selection[0] becomes 2. A setting with no checked button keeps its
// value from DefaultSelection, and if several were checked the last would win.
camera::Selection CheckedSelection(TForm& form) {
  camera::Selection selection = camera::DefaultSelection();
  for (std::size_t s = 0; s < camera::kSettingCount; ++s) {
    const auto& options = camera::kSettings[s].options;
    for (std::size_t o = 0; o < options.size(); ++o) {
      if (RadioOf(form, options[o]).Checked()) {
        selection[s] = o;
      }
    }
  }
  return selection;
}

// Closes the window only when every file reached the card; otherwise the user is told which
// files were not written and can mend the card and press again.
void WriteAndClose(TForm& form, const std::string& settingsText) {
  // The clock and the file replacement are passed in as functions, so WriteConfiguration takes
  // both from its caller.
  const auto failures = camera::WriteConfiguration(settingsText, &Now, &ReplaceFileWhole);
  if (!failures.empty()) {
    // Throwing here skips Close, so the form stays open with its choices.
    throw Exception(camera::FailureMessage(failures));
  }
  form.Close();
}

}  // namespace

// The table is built on the first call and shared by all later ones. It pairs each name, as a
// string, with a member or handler, so a renamed member needs its entry changed too. The compiler
// checks the member pointers but not the strings.
const platform::Published<TForm1>& TForm1::Published() {
  static const auto published = platform::Published<TForm1>("TForm1")
                                    .Field("GroupBox1", &TForm1::GroupBox1)
                                    .Field("GroupBox2", &TForm1::GroupBox2)
                                    .Field("GroupBox3", &TForm1::GroupBox3)
                                    .Field("GroupBox4", &TForm1::GroupBox4)
                                    .Field("Button2", &TForm1::Button2)
                                    .Field("Button3", &TForm1::Button3)
                                    .Field("GroupBox5", &TForm1::GroupBox5)
                                    .Field("GroupBox6", &TForm1::GroupBox6)
                                    .Field("GroupBox7", &TForm1::GroupBox7)
                                    .Field("GroupBox8", &TForm1::GroupBox8)
                                    .Field("Label1", &TForm1::Label1)
                                    .Field("Label2", &TForm1::Label2)
                                    .Field("Label3", &TForm1::Label3)
                                    .Field("Edit1", &TForm1::Edit1)
                                    .Field("RadioButton1", &TForm1::RadioButton1)
                                    .Field("RadioButton2", &TForm1::RadioButton2)
                                    .Field("RadioButton3", &TForm1::RadioButton3)
                                    .Field("RadioButton4", &TForm1::RadioButton4)
                                    .Field("Label4", &TForm1::Label4)
                                    .Field("Label5", &TForm1::Label5)
                                    .Field("Label6", &TForm1::Label6)
                                    .Field("Label7", &TForm1::Label7)
                                    .Field("Label8", &TForm1::Label8)
                                    .Field("Label9", &TForm1::Label9)
                                    .Field("Label10", &TForm1::Label10)
                                    .Field("Label11", &TForm1::Label11)
                                    .Field("RadioButton5", &TForm1::RadioButton5)
                                    .Field("RadioButton6", &TForm1::RadioButton6)
                                    .Field("RadioButton7", &TForm1::RadioButton7)
                                    .Field("RadioButton8", &TForm1::RadioButton8)
                                    .Field("RadioButton9", &TForm1::RadioButton9)
                                    .Field("RadioButton10", &TForm1::RadioButton10)
                                    .Field("RadioButton11", &TForm1::RadioButton11)
                                    .Field("RadioButton12", &TForm1::RadioButton12)
                                    .Field("RadioButton13", &TForm1::RadioButton13)
                                    .Field("RadioButton14", &TForm1::RadioButton14)
                                    .Field("RadioButton15", &TForm1::RadioButton15)
                                    .Field("RadioButton16", &TForm1::RadioButton16)
                                    .Field("RadioButton17", &TForm1::RadioButton17)
                                    .Field("RadioButton18", &TForm1::RadioButton18)
                                    .Field("RadioButton19", &TForm1::RadioButton19)
                                    .Field("RadioButton20", &TForm1::RadioButton20)
                                    .Field("RadioButton21", &TForm1::RadioButton21)
                                    .Field("RadioButton22", &TForm1::RadioButton22)
                                    .Field("GroupBox9", &TForm1::GroupBox9)
                                    .Field("RadioButton23", &TForm1::RadioButton23)
                                    .Field("RadioButton24", &TForm1::RadioButton24)
                                    .Field("RadioButton25", &TForm1::RadioButton25)
                                    .Field("Timer1", &TForm1::Timer1)
                                    .Field("Label12", &TForm1::Label12)
                                    .Field("Button1", &TForm1::Button1)
                                    .Field("Image1", &TForm1::Image1)
                                    .Method("Button3Click", &TForm1::Button3Click)
                                    .Method("Button2Click", &TForm1::Button2Click)
                                    .Method("Button1Click", &TForm1::Button1Click)
                                    .Method("Timer1Timer", &TForm1::Timer1Timer)
                                    .Method("FormCreate", &TForm1::FormCreate);
  return published;
}

TForm1::TForm1(TComponent* Owner) : TForm(Owner) {
  // Called in the body, when the base form and this class's own members are already constructed
  // and can be filled in.
  LoadLayout(this);
}

// Leaves without writing any file. Form1 must point to the open form by the time this button can
// be pressed.
void TForm1::Button3Click(TObject* /*Sender*/) {
  Form1->Close();
}

void TForm1::Button2Click(TObject* /*Sender*/) {
  // The selection is read and turned into text before any writing starts, so a radio button that
  // cannot be found stops the click with no file touched.
  WriteAndClose(*this, camera::SettingsText(CheckedSelection(*this)));
}

void TForm1::Button1Click(TObject* /*Sender*/) {
  // The buttons are set before the write, so if it fails and the form stays open, they show the
  // defaults that were being written.
  for (const camera::Setting& setting : camera::kSettings) {
    RadioOf(*this, setting.Default()).SetChecked(true);
  }
  // The text comes straight from the catalogue side; the radio buttons are not read back.
  WriteAndClose(*this, camera::DefaultSettingsText());
}

void TForm1::Timer1Timer(TObject* /*Sender*/) {
  // Each tick reads the time afresh instead of counting up, so late or dropped ticks do not make
  // the clock drift.
  Edit1->SetText(ui::ClockText(Now()));
}

void TForm1::FormCreate(TObject* /*Sender*/) {
  const std::string saved(camera::kSavedSettingsFile);
  // With no saved file, the radio buttons stay as the layout set them.
  if (!FileExists(saved)) {
    return;
  }
  TStringList lines;
  // RestoreLimits is handed to the load itself, so the limits apply while the file is read and not
  // only afterwards.
  lines.LoadFromFile(saved, camera::RestoreLimits());
  // Options are checked one by one as they are reported, and a setting that is not reported keeps
  // its button. An exception on the way is not caught here, and options already checked stay so.
  // The setting argument is unused because the option alone names its control.
  camera::RestoreSettings(lines, [this](const camera::Setting&, const camera::Option& option) {
    RadioOf(*this, option).SetChecked(true);
  });
}
