// Forms and the application object.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/backend.h"
#include "platform/controls.h"
#include "platform/layout.h"
#include "platform/resources.h"
#include "platform/strings.h"
#include "platform/sysutils.h"

class TForm : public TWinControl {
 public:
  explicit TForm(TComponent* owner);

  TNotifyEvent OnCreate;

  // Closing the main form ends the application once the running handler returns.
  void Close();
  // Runs OnCreate; an exception leaving it is shown, and creation goes on.
  void DoCreate();

  // The control that follows `current` in tab order, entering group boxes; wraps around.
  TWinControl* FindNextControl(TWinControl* current, bool forward) const;

  // The density the form is laid out for; ScaleTo lays it out again for another one, from its
  // stored layout (a back end does that when the window moves to a screen of another density).
  int PixelsPerInch() const { return pixelsPerInch_; }
  void ScaleTo(int pixelsPerInch);
  // Sets the properties `which` picks by name back to what the stored layout gives them.
  void ReapplyLayout(const std::function<bool(std::string_view)>& which);

  bool SetProperty(const platform::LayoutProperty& property) override;

 protected:
  // Builds the controls from the layout stored under the form's class name and binds them to the
  // members and handlers that `Form::Published()` names.
  template <class Form>
  void LoadLayout(Form* self);

 private:
  int pixelsPerInch_ = platform::kDesignPixelsPerInch;
  // The stored layout again, at a density, for the properties picked by name.
  std::function<void(int, const std::function<bool(std::string_view)>&)> reapply_;
};

class TApplication : public TComponent {
 public:
  TApplication() : TComponent(nullptr) {}
  ~TApplication() override;

  // Installs the native back end unless one is installed already.
  void Initialize();
  void SetBackend(std::unique_ptr<platform::Backend> backend);
  platform::Backend& Backend();

  // Constructs the form, assigns `variable`, then runs its OnCreate. The first form is the main
  // form.
  template <class Form>
  void CreateForm(Form*& variable) {
    auto form = std::make_unique<Form>(this);
    variable = form.get();
    InsertComponent(std::move(form));
    if (mainForm_ == nullptr) {
      mainForm_ = variable;
    }
    variable->DoCreate();
  }

  void Run();
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }
  TForm* MainForm() const { return mainForm_; }

  // The executable's file name, cut at its first "." and lower case after the first letter.
  std::string Title() const;
  // The standard error box, with a full stop added to a message that ends above ".".
  void ShowException(const Exception& error);
  // Runs an event handler; an Exception leaving it is shown and the application goes on.
  void HandleEvent(const std::function<void()>& handler);

 private:
  std::unique_ptr<platform::Backend> backend_;
  TForm* mainForm_ = nullptr;
  bool terminated_ = false;
};

extern TApplication* Application;

template <class Form>
void TForm::LoadLayout(Form* self) {
  const auto& published = Form::Published();
  const auto text = platform::FindResource(published.ClassName());
  if (!text) {
    throw Exception("Resource " + std::string(published.ClassName()) + " not found");
  }
  const std::string_view layout(reinterpret_cast<const char*>(text->data()), text->size());
  pixelsPerInch_ = Application->Backend().PixelsPerInch();
  platform::LoadLayout(*self, layout, published, pixelsPerInch_);
  reapply_ = [self, layout](int pixelsPerInch, const std::function<bool(std::string_view)>& which) {
    platform::ReapplyLayout(*self, layout, Form::Published(), pixelsPerInch, which);
  };
}

namespace platform {
// The application title for an executable path.
std::string TitleFromPath(std::string_view path);
// The text the error box shows for a message: a full stop, the language's own, after a message
// that ends without one.
std::string ErrorBoxText(std::string message);
}  // namespace platform
