// The settings window.
#pragma once

#include "platform/forms.h"

// Holds the settings window's controls as pointers that start null, together with the handlers for
// its events. camera::kSettings refers to these controls by name as strings: radio buttons 1 to 25
// stand for the options, labels 3 to 11 for the setting captions and group boxes 1 to 9 for the
// groups. A member renamed here must therefore be renamed in the catalogue too.
class TForm1 : public TForm {
 public:
  TGroupBox* GroupBox1 = nullptr;
  TGroupBox* GroupBox2 = nullptr;
  TGroupBox* GroupBox3 = nullptr;
  TGroupBox* GroupBox4 = nullptr;
  TButton* Button2 = nullptr;
  TButton* Button3 = nullptr;
  TGroupBox* GroupBox5 = nullptr;
  TGroupBox* GroupBox6 = nullptr;
  TGroupBox* GroupBox7 = nullptr;
  TGroupBox* GroupBox8 = nullptr;
  TLabel* Label1 = nullptr;
  TLabel* Label2 = nullptr;
  TLabel* Label3 = nullptr;
  TEdit* Edit1 = nullptr;
  TRadioButton* RadioButton1 = nullptr;
  TRadioButton* RadioButton2 = nullptr;
  TRadioButton* RadioButton3 = nullptr;
  // The catalogue gives this button to contrast, code 120; the three before it are the QUALITY
  // options.
  TRadioButton* RadioButton4 = nullptr;
  TLabel* Label4 = nullptr;
  TLabel* Label5 = nullptr;
  TLabel* Label6 = nullptr;
  TLabel* Label7 = nullptr;
  TLabel* Label8 = nullptr;
  TLabel* Label9 = nullptr;
  TLabel* Label10 = nullptr;
  TLabel* Label11 = nullptr;
  TRadioButton* RadioButton5 = nullptr;
  TRadioButton* RadioButton6 = nullptr;
  TRadioButton* RadioButton7 = nullptr;
  TRadioButton* RadioButton8 = nullptr;
  TRadioButton* RadioButton9 = nullptr;
  TRadioButton* RadioButton10 = nullptr;
  TRadioButton* RadioButton11 = nullptr;
  TRadioButton* RadioButton12 = nullptr;
  TRadioButton* RadioButton13 = nullptr;
  TRadioButton* RadioButton14 = nullptr;
  TRadioButton* RadioButton15 = nullptr;
  TRadioButton* RadioButton16 = nullptr;
  TRadioButton* RadioButton17 = nullptr;
  TRadioButton* RadioButton18 = nullptr;
  TRadioButton* RadioButton19 = nullptr;
  TRadioButton* RadioButton20 = nullptr;
  TRadioButton* RadioButton21 = nullptr;
  TRadioButton* RadioButton22 = nullptr;
  TGroupBox* GroupBox9 = nullptr;
  TRadioButton* RadioButton23 = nullptr;
  TRadioButton* RadioButton24 = nullptr;
  TRadioButton* RadioButton25 = nullptr;
  // Its ticks start from TTimer::Loaded, which needs OnTimer to be set by then.
  TTimer* Timer1 = nullptr;
  TLabel* Label12 = nullptr;
  TButton* Button1 = nullptr;
  TImage* Image1 = nullptr;

  // Handlers keep the TNotifyEvent signature, so each can be stored as an event.
  void Button3Click(TObject* Sender);
  void Button2Click(TObject* Sender);
  void Button1Click(TObject* Sender);
  void Timer1Timer(TObject* Sender);
  void FormCreate(TObject* Sender);

  explicit TForm1(TComponent* Owner);

  // The members and handlers the stored layout binds to.
  static const platform::Published<TForm1>& Published();
};

extern TForm1* Form1;
