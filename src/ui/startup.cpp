#include "ui/startup.h"

#include "Unit1.h"
#include "ui/folder_choice.h"

int ui::StartUp() {
  bool initialised = false;
  try {
    Application->Initialize();
    initialised = true;
    Application->CreateForm(Form1);
    // The files go where the program was started, until another folder is chosen.
    ui::FolderChoice choice(*Form1, *Form1->Label12);
    choice.Start();
    Application->Run();
  } catch (const Exception& error) {
    Application->ShowException(error);
  } catch (...) {
    Application->ShowException(Exception(""));
  }
  // Without a toolkit (no display, say) nothing could be shown: a caller must not take that for
  // a run.
  return initialised ? 0 : 1;
}
