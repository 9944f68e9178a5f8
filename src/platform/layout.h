// Stored layouts: a readable text of a form's object tree, loaded when the form is constructed.
//
//   object Form1: TForm1
//     Caption = 'Title'          strings in single quotes, '' for a quote
//     Left = 192                 integers
//     Color = clSkyBlue          identifiers: colours, True/False, handler names
//     Font.Style = []            sets
//     OnCreate = FormCreate      events bind to the form's handlers by name
//     object Label1: TLabel      children, bound to the form's members by name
//       ...
//     end
//   end
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classes.h"
#include "platform/sysutils.h"

class TForm;
struct TColor;

namespace platform {

// What a layout may bind to: the members and handlers that a form class publishes.
class FormClass {
 public:
  virtual ~FormClass() = default;
  virtual std::string_view ClassName() const = 0;
  virtual std::vector<std::string_view> FieldNames() const = 0;
  // False when `name` is no member, or the member cannot hold this component.
  virtual bool BindField(TForm& form, std::string_view name, TComponent& component) const = 0;
  virtual std::optional<TNotifyEvent> Method(TForm& form, std::string_view name) const = 0;
};

template <class Form>
class Published final : public FormClass {
 public:
  explicit Published(std::string_view className) : className_(className) {}

  // A member of the form that holds a control of that class.
  template <class Control>
  using Slot = Control* Form::*;

  template <class Control>
  Published& Field(std::string_view name, Slot<Control> member) {
    fields_.push_back({name, [member](Form& form, TComponent& component) {
                         auto* control = dynamic_cast<Control*>(&component);
                         form.*member = control;
                         return control != nullptr;
                       }});
    return *this;
  }

  Published& Method(std::string_view name, void (Form::*handler)(TObject*)) {
    methods_.push_back({name, handler});
    return *this;
  }

  std::string_view ClassName() const override { return className_; }

  std::vector<std::string_view> FieldNames() const override {
    std::vector<std::string_view> names;
    for (const auto& f : fields_) {
      names.push_back(f.name);
    }
    return names;
  }

  // A form of another class has none of these members: nothing is bound.
  bool BindField(TForm& form, std::string_view name, TComponent& component) const override {
    auto* self = dynamic_cast<Form*>(&form);
    for (const auto& f : fields_) {
      if (f.name == name) {
        return self != nullptr && f.bind(*self, component);
      }
    }
    return false;
  }

  std::optional<TNotifyEvent> Method(TForm& form, std::string_view name) const override {
    auto* self = dynamic_cast<Form*>(&form);
    for (const auto& m : methods_) {
      if (m.name == name && self != nullptr) {
        auto handler = m.handler;
        return TNotifyEvent([self, handler](TObject* sender) { (self->*handler)(sender); });
      }
    }
    return std::nullopt;
  }

 private:
  struct FieldEntry {
    std::string_view name;
    std::function<bool(Form&, TComponent&)> bind;
  };
  struct MethodEntry {
    std::string_view name;
    void (Form::*handler)(TObject*);
  };
  std::string_view className_;
  std::vector<FieldEntry> fields_;
  std::vector<MethodEntry> methods_;
};

// One `Name = value` line of a layout.
class LayoutProperty {
 public:
  enum class Kind { Integer, String, Identifier, Set };

  LayoutProperty(std::string name, Kind kind, std::string text, std::vector<std::string> set,
                 int line, TForm& form, const FormClass& formClass, int pixelsPerInch);

  std::string_view Name() const { return name_; }
  int Line() const { return line_; }

  // Each throws Exception when the value is of another kind.
  int AsInt() const;
  // A place, size or font height designed at 96 dots per inch, on this screen.
  int AsPixels() const { return Scaled(AsInt()); }
  int Scaled(int designPixels) const;
  std::string AsString() const;
  bool AsBool() const;
  TColor AsColor() const;
  unsigned AsFontStyles() const;
  TNotifyEvent AsEvent() const;         // the form's handler of that name
  std::string AsComponentName() const;  // another component of the form, by its name

 private:
  [[noreturn]] void Fail(std::string_view what) const;

  std::string name_;
  Kind kind_;
  std::string text_;
  std::vector<std::string> set_;
  int line_;
  TForm* form_;
  const FormClass* formClass_;
  int pixelsPerInch_;
};

// Layouts are designed for this density.
inline constexpr int kDesignPixelsPerInch = 96;
// A place, size or font height designed at 96 dots per inch, at `pixelsPerInch`.
int ScaleDesignPixels(int designPixels, int pixelsPerInch);

// Creates the form's controls, sets their properties, binds members and handlers, and starts
// what the layout enables. Throws Exception for a layout that does not fit the form class.
// Places, sizes and font heights are scaled from 96 dots per inch to `pixelsPerInch`.
void LoadLayout(TForm& form, std::string_view text, const FormClass& formClass,
                int pixelsPerInch = kDesignPixelsPerInch);

// What depends on the density: places, sizes, font heights and pictures. A form laid out again
// at another density sets these again from its layout; captions, checks, texts and handlers stay.
bool ScalesWithDensity(std::string_view propertyName);

// Sets the properties that `which` picks by name to what the same layout gives them, on the
// controls it created; the rest stay as they are.
void ReapplyLayout(TForm& form, std::string_view text, const FormClass& formClass,
                   int pixelsPerInch, const std::function<bool(std::string_view)>& which);

}  // namespace platform
