/*
 * Turns a form's stored layout text into live components, and can apply parts of it again later.
 * Parser reads the text into a tree of Nodes; CreateChildren then walks the tree, making each
 * component, setting its properties and binding it to the form's member. Property values stay as
 * text with their line number until a component's SetProperty asks for a type through one of the
 * As... methods, so a mismatch is reported with its line. Errors are thrown as Exception and end
 * the load.
 */
#include "platform/layout.h"

#include <cctype>
#include <map>
#include <memory>

#include "platform/controls.h"
#include "platform/forms.h"

namespace platform {

namespace {

// One "object ... end" block, with its properties and children each in the order of the text. It
// copies its strings, so it does not depend on the parser that made it.
struct Node {
  std::string name;
  std::string className;
  int line = 0;
  std::vector<LayoutProperty> properties;
  std::vector<Node> children;
};

[[noreturn]] void Fail(int line, const std::string& what) {
  throw Exception("Error reading layout, line " + std::to_string(line) + ": " + what);
}

// Recursive descent over the text, with no separate token list: pos_ is the next unread character,
// and each method leaves it just after what it read.
class Parser {
 public:
  Parser(std::string_view text, TForm& form, const FormClass& formClass, int pixelsPerInch)
      : text_(text), form_(form), formClass_(formClass), pixelsPerInch_(pixelsPerInch) {}

  Node Root() {
    Node root = Object();
    SkipBlanks();
    if (pos_ < text_.size()) {
      Fail(line_, "text after the last 'end'");
    }
    return root;
  }

 private:
  // Reads one block and, by recursion, the blocks within it. Properties and nested objects may be
  // mixed, and "end" closes the innermost open block.
  Node Object() {
    Expect("object");
    Node node;
    node.line = line_;
    node.name = Identifier();
    Expect(":");
    node.className = Identifier();
    while (true) {
      const std::string word = Word();
      if (word == "end") {
        return node;
      }
      if (word == "object") {
        // Unread the word, as Object expects to see "object" itself. Word skips blanks before the
        // word and none after it, so stepping back crosses no line break and line_ stays right.
        pos_ -= word.size();
        node.children.push_back(Object());
        continue;
      }
      node.properties.push_back(Property(word));
    }
  }

  // The first character after '=' decides the kind: a quote for a string, a digit or '-' for an
  // integer, '[' for a set, anything else for an identifier. Dotted names are joined into one,
  // such as "Font.Height".
  LayoutProperty Property(std::string name) {
    const int line = line_;
    // Word returns an empty string at a character that cannot start a word. Without this check a
    // stray symbol would pass as a property without a name.
    if (name.empty()) {
      Fail(line, "a property name is missing");
    }
    while (Peek() == '.') {
      ++pos_;
      name += "." + Identifier();
    }
    Expect("=");
    SkipBlanks();
    const char c = Peek();
    using Kind = LayoutProperty::Kind;
    if (c == '\'') {
      return {name, Kind::String, QuotedString(), {}, line, form_, formClass_, pixelsPerInch_};
    }
    if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
      // Kept as text here; whether the number fits an int is found out in AsInt.
      std::string digits(1, text_[pos_++]);
      while (std::isdigit(static_cast<unsigned char>(Peek()))) {
        digits += text_[pos_++];
      }
      return {name, Kind::Integer, digits, {}, line, form_, formClass_, pixelsPerInch_};
    }
    if (c == '[') {
      ++pos_;
      std::vector<std::string> items;
      SkipBlanks();
      // At the end of the text Peek gives '\0', which is neither ',' nor ']', so an unclosed set
      // ends in an error instead of looping.
      while (Peek() != ']') {
        items.push_back(Identifier());
        SkipBlanks();
        if (Peek() == ',') {
          ++pos_;
        } else if (Peek() != ']') {
          Fail(line_, "',' or ']' expected");
        }
      }
      ++pos_;
      return {name, Kind::Set, "", items, line, form_, formClass_, pixelsPerInch_};
    }
    return {name, Kind::Identifier, Identifier(), {}, line, form_, formClass_, pixelsPerInch_};
  }

  // Expects pos_ on the opening quote. A doubled quote stands for one quote in the value: 'It''s'
  // reads as It's. A string cannot run over a line end.
  std::string QuotedString() {
    std::string value;
    ++pos_;
    while (true) {
      if (pos_ >= text_.size() || text_[pos_] == '\n') {
        Fail(line_, "unterminated string");
      }
      const char c = text_[pos_++];
      if (c == '\'') {
        if (Peek() != '\'') {
          return value;
        }
        ++pos_;
      }
      value += c;
    }
  }

  void SkipBlanks() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) {
      if (text_[pos_] == '\n') {
        ++line_;
      }
      ++pos_;
    }
  }

  // Gives '\0' past the end, so the scanning loops stop there without a bounds check of their own.
  char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

  // May return an empty string when the next character is no letter, digit or underscore;
  // Identifier refuses that, and Object passes it on to Property. Only the end of the text fails
  // here.
  std::string Word() {
    SkipBlanks();
    if (pos_ >= text_.size()) {
      Fail(line_, "'end' expected");
    }
    const std::size_t start = pos_;
    while (std::isalnum(static_cast<unsigned char>(Peek())) || Peek() == '_') {
      ++pos_;
    }
    return std::string(text_.substr(start, pos_ - start));
  }

  std::string Identifier() {
    std::string word = Word();
    if (word.empty() || std::isdigit(static_cast<unsigned char>(word[0]))) {
      Fail(line_, "a name is expected");
    }
    return word;
  }

  void Expect(std::string_view token) {
    SkipBlanks();
    if (text_.substr(pos_, token.size()) != token) {
      Fail(line_, "'" + std::string(token) + "' expected");
    }
    pos_ += token.size();
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  // Counted only in SkipBlanks. That is enough because no other method steps over a line break.
  int line_ = 1;
  TForm& form_;
  const FormClass& formClass_;
  int pixelsPerInch_;
};

using Factory = std::unique_ptr<TComponent> (*)(TComponent* owner);

template <class T>
std::unique_ptr<TComponent> Make(TComponent* owner) {
  return std::make_unique<T>(owner);
}

// The classes a layout may name. A new component class needs an entry here, or CreateChildren
// refuses it as unknown.
const std::map<std::string_view, Factory>& Classes() {
  static const std::map<std::string_view, Factory> classes = {
      {"TLabel", &Make<TLabel>},
      {"TGroupBox", &Make<TGroupBox>},
      {"TRadioButton", &Make<TRadioButton>},
      {"TButton", &Make<TButton>},
      {"TEdit", &Make<TEdit>},
      {"TImage", &Make<TImage>},
      {"TTimer", &Make<TTimer>},
  };
  return classes;
}

// Properties are set in the order of the text, so a later one can override an earlier one.
void Apply(TComponent& component, const Node& node) {
  for (const LayoutProperty& p : node.properties) {
    if (!component.SetProperty(p)) {
      Fail(p.Line(), node.name + " has no property " + std::string(p.Name()));
    }
  }
}

// Goes depth first, so `created` lists a container before what it holds. The form owns each
// component, however deeply nested; only the parent follows the nesting.
void CreateChildren(TForm& form, TWinControl& parent, const Node& node, const FormClass& formClass,
                    std::vector<TComponent*>& created) {
  for (const Node& child : node.children) {
    const auto factory = Classes().find(child.className);
    if (factory == Classes().end()) {
      Fail(child.line, "unknown class " + child.className);
    }
    // Names are unique over the whole form, not just within a container, since fields are bound
    // and Reapply finds components by name alone.
    if (form.FindComponent(child.name) != nullptr) {
      Fail(child.line, "a component named " + child.name + " exists already");
    }
    TComponent& component = form.InsertComponent(factory->second(&form));
    component.Name = child.name;
    // Null for a component that is not a control: it gets no parent, and the cast to a container
    // below then gives null too, so it cannot have children.
    auto* control = dynamic_cast<TControl*>(&component);
    if (control != nullptr) {
      control->SetParent(&parent);
    }
    Apply(component, child);
    if (!formClass.BindField(form, child.name, component)) {
      Fail(child.line, std::string(formClass.ClassName()) + " has no member " + child.name +
                           " of class " + child.className);
    }
    created.push_back(&component);
    if (!child.children.empty()) {
      auto* container = dynamic_cast<TWinControl*>(control);
      if (container == nullptr) {
        Fail(child.children.front().line, child.name + " cannot hold other controls");
      }
      CreateChildren(form, *container, child, formClass, created);
    }
  }
}

}  // namespace

LayoutProperty::LayoutProperty(std::string name, Kind kind, std::string text,
                               std::vector<std::string> set, int line, TForm& form,
                               const FormClass& formClass, int pixelsPerInch)
    : name_(std::move(name)),
      kind_(kind),
      text_(std::move(text)),
      set_(std::move(set)),
      line_(line),
      form_(&form),
      formClass_(&formClass),
      pixelsPerInch_(pixelsPerInch) {}

int ScaleDesignPixels(int designPixels, int pixelsPerInch) {
  // Rounded half away from zero, so -19 at 144 dots per inch is -29 like 19 is 29.
  const long scaled = static_cast<long>(designPixels) * pixelsPerInch;
  const long half = kDesignPixelsPerInch / 2;
  return static_cast<int>((scaled + (scaled < 0 ? -half : half)) / kDesignPixelsPerInch);
}

int LayoutProperty::Scaled(int designPixels) const {
  return ScaleDesignPixels(designPixels, pixelsPerInch_);
}

void LayoutProperty::Fail(std::string_view what) const {
  // Qualified because this method's own name hides the free function. That function throws, which
  // is why the As... methods need no return after a failure.
  platform::Fail(line_, std::string(name_) + ": " + std::string(what));
}

int LayoutProperty::AsInt() const {
  if (kind_ != Kind::Integer) {
    Fail("a number is expected");
  }
  try {
    return std::stoi(text_);
  } catch (const std::exception&) {
    Fail("number out of range");
  }
}

std::string LayoutProperty::AsString() const {
  if (kind_ != Kind::String) {
    Fail("a string is expected");
  }
  return text_;
}

bool LayoutProperty::AsBool() const {
  // Case counts: "true" is refused.
  if (kind_ == Kind::Identifier && (text_ == "True" || text_ == "False")) {
    return text_ == "True";
  }
  Fail("True or False is expected");
}

TColor LayoutProperty::AsColor() const {
  static const std::map<std::string_view, TColor> colors = {
      {"clBlack", clBlack},           {"clWhite", clWhite},   {"clAqua", clAqua},
      {"clSkyBlue", clSkyBlue},       {"clWindow", clWindow}, {"clBtnFace", clBtnFace},
      {"clWindowText", clWindowText},
  };
  // Other kinds of value go straight to the error, so a colour cannot be given as a number.
  const auto color = kind_ == Kind::Identifier ? colors.find(text_) : colors.end();
  if (color == colors.end()) {
    Fail("unknown colour " + text_);
  }
  return color->second;
}

unsigned LayoutProperty::AsFontStyles() const {
  static const std::map<std::string_view, unsigned> styles = {
      {"fsBold", TFont::fsBold},
      {"fsItalic", TFont::fsItalic},
      {"fsUnderline", TFont::fsUnderline},
      {"fsStrikeOut", TFont::fsStrikeOut},
  };
  if (kind_ != Kind::Set) {
    Fail("a set is expected");
  }
  // The styles are bits joined with OR: an empty set gives 0, and naming a style twice changes
  // nothing.
  unsigned result = 0;
  for (const std::string& item : set_) {
    const auto style = styles.find(item);
    if (style == styles.end()) {
      Fail("unknown font style " + item);
    }
    result |= style->second;
  }
  return result;
}

std::string LayoutProperty::AsComponentName() const {
  if (kind_ != Kind::Identifier) {
    Fail("a component name is expected");
  }
  return text_;
}

TNotifyEvent LayoutProperty::AsEvent() const {
  if (kind_ != Kind::Identifier) {
    Fail("a handler name is expected");
  }
  // The handler is looked up by name in the form class and bound to this form, so a misspelt name
  // fails while loading and not when the event happens.
  auto handler = formClass_->Method(*form_, text_);
  if (!handler) {
    Fail(std::string(formClass_->ClassName()) + " has no handler " + text_);
  }
  return *handler;
}

void LoadLayout(TForm& form, std::string_view text, const FormClass& formClass, int pixelsPerInch) {
  const Node root = Parser(text, form, formClass, pixelsPerInch).Root();
  // Checked before the form is touched, so a layout for another class changes nothing.
  if (root.className != formClass.ClassName()) {
    Fail(root.line, "the layout is of class " + root.className + ", not " +
                        std::string(formClass.ClassName()));
  }
  form.Name = root.name;
  Apply(form, root);
  std::vector<TComponent*> created;
  CreateChildren(form, form, root, formClass, created);
  // The other half of the check in CreateChildren: there a component without a member fails, here
  // a member without a component.
  for (std::string_view field : formClass.FieldNames()) {
    if (form.FindComponent(field) == nullptr) {
      Fail(root.line, "no component for member " + std::string(field));
    }
  }
  // Loaded runs only when the whole tree exists, so it may look up components that come later in
  // the text. The form is told first, then containers before their contents.
  form.Loaded();
  for (TComponent* component : created) {
    component->Loaded();
  }
}

namespace {

// Walks the new tree beside the existing components, creating none. A component no longer on the
// form is skipped together with its children.
void Reapply(TForm& form, TComponent& component, const Node& node,
             const std::function<bool(std::string_view)>& which) {
  auto* control = dynamic_cast<TControl*>(&component);
  // The inherited font comes first, so the control's own font properties can then override it.
  // Parents are handled before children, so the font copied here is already the updated one.
  if (control != nullptr && control->ParentFont && control->Parent() != nullptr) {
    control->Font = control->Parent()->Font;
  }
  for (const LayoutProperty& p : node.properties) {
    if (which(p.Name())) {
      component.SetProperty(p);
    }
  }
  for (const Node& child : node.children) {
    if (TComponent* existing = form.FindComponent(child.name)) {
      Reapply(form, *existing, child, which);
    }
  }
}

}  // namespace

// A new property that holds a size in pixels belongs in this list, or TForm::ScaleTo leaves it at
// the old density.
bool ScalesWithDensity(std::string_view name) {
  return name == "Left" || name == "Top" || name == "Width" || name == "Height" ||
         name == "Font.Height" || name == "Picture.Icon";
}

void ReapplyLayout(TForm& form, std::string_view text, const FormClass& formClass,
                   int pixelsPerInch, const std::function<bool(std::string_view)>& which) {
  // The text is parsed anew because each LayoutProperty carries the density it was read for; a
  // tree kept from loading would scale to the old one.
  Reapply(form, form, Parser(text, form, formClass, pixelsPerInch).Root(), which);
}

}  // namespace platform
