/*
 * Keeps the application object and the forms it owns, and carries events and errors between them
 * and the back end. Initialize or SetBackend must come before a form loads its layout, since
 * loading asks the back end for the density; Run then hands the main form to the back end. A
 * form's later layout changes go through reapply_, which loading fills in. OnCreate runs inside
 * HandleEvent, so an Exception from it ends in ShowException instead of stopping the program.
 */
#include "platform/forms.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/translation.h"

namespace {
TApplication theApplication;
}  // namespace

// The address is a constant, so this pointer is set before any constructor of a static object
// runs.
TApplication* Application = &theApplication;

namespace platform {

// "/opt/DEMO.Tool.exe" gives "DEMO.Tool.exe", then "DEMO", then "Demo". A name that starts with a
// dot gives an empty title.
std::string TitleFromPath(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  std::string title(slash == std::string_view::npos ? path : path.substr(slash + 1));
  title = title.substr(0, title.find('.'));
  for (std::size_t i = 1; i < title.size(); ++i) {
    title[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(title[i])));
  }
  return title;
}

std::string ErrorBoxText(std::string message) {
  // TRANSLATORS: the full stop put after an error message that ends without one ("。" in Chinese
  // and Japanese).
  const std::string stop = Tr(".");
  // Compares byte values: "Not found" gains a stop, while "Done!" and "(none)" do not, as '!' and
  // ')' sort below '.'. The unsigned cast keeps UTF-8 bytes above '.', and the second test stops a
  // multibyte stop from being doubled.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.' &&
      !message.ends_with(stop)) {
    message += stop;
  }
  return message;
}

std::optional<std::span<const unsigned char>> FindResource(std::string_view name) {
  for (const Resource& r : EmbeddedResources()) {
    if (r.name == name) {
      return r.bytes;
    }
  }
  return std::nullopt;
}

std::optional<std::vector<unsigned char>> EmbeddedCatalogue(const std::string& language) {
  const auto bytes = FindResource("LOCALE_" + language);
  if (!bytes) {
    return std::nullopt;
  }
  return std::vector<unsigned char>(bytes->begin(), bytes->end());
}

}  // namespace platform

TForm::TForm(TComponent* owner) : TWinControl(owner) {
  ParentFont = ParentColor = false;
}

void TForm::Close() {
  if (Application->MainForm() == this) {
    Application->Terminate();
  }
}

void TForm::ScaleTo(int pixelsPerInch) {
  // Without a loaded layout nothing happens. The new density is stored only after the layout has
  // been applied, so a throw leaves the old one and the same call can be tried again.
  if (reapply_ && pixelsPerInch != pixelsPerInch_) {
    reapply_(pixelsPerInch, platform::ScalesWithDensity);
    pixelsPerInch_ = pixelsPerInch;
  }
}

void TForm::ReapplyLayout(const std::function<bool(std::string_view)>& which) {
  if (reapply_) {
    reapply_(pixelsPerInch_, which);
  }
}

void TForm::DoCreate() {
  if (OnCreate) {
    Application->HandleEvent([this] { OnCreate(this); });
  }
}

namespace {
// Every control that takes the focus, in tab order: group boxes are entered, never focused.
void CollectTabStops(const TWinControl& parent, TWinControl* current,
                     std::vector<TWinControl*>& out) {
  for (TWinControl* c : parent.TabList()) {
    // `current` is listed even when it is no tab stop, so that the search can start from its
    // place.
    if (c->TabStop || c == current) {
      out.push_back(c);
    }
    if (dynamic_cast<TGroupBox*>(c) != nullptr) {
      CollectTabStops(*c, current, out);
    }
  }
}
}  // namespace

TWinControl* TForm::FindNextControl(TWinControl* current, bool forward) const {
  std::vector<TWinControl*> stops;
  CollectTabStops(*this, current, stops);
  if (stops.empty()) {
    return nullptr;
  }
  const auto at = std::find(stops.begin(), stops.end(), current);
  if (at == stops.end()) {
    return forward ? stops.front() : stops.back();
  }
  const std::size_t i = static_cast<std::size_t>(at - stops.begin());
  const std::size_t n = stops.size();
  // Adding n before subtracting keeps the unsigned index from wrapping below zero: with three
  // stops, going back from 0 gives (0 + 3 - 1) % 3 = 2.
  return stops[forward ? (i + 1) % n : (i + n - 1) % n];
}

bool TForm::SetProperty(const platform::LayoutProperty& p) {
  if (p.Name() == "OnCreate") {
    OnCreate = p.AsEvent();
    return true;
  }
  return TWinControl::SetProperty(p);
}

// Members are destroyed after this body and the base class after them, so leaving the forms to the
// base would let backend_ go first.
TApplication::~TApplication() {
  // Forms go first: their timers and widgets belong to the back end.
  DestroyComponents();
}

void TApplication::Initialize() {
  // A back end set earlier through SetBackend is kept. One must exist by now, because the language
  // choice below asks it what it can show.
  if (!backend_) {
    backend_ = platform::CreateNativeBackend();
  }
  // The language is chosen before any form reads its captions.
  auto choice = platform::ChooseLanguage(
      platform::WantedLanguages(), platform::CatalogueBytes,
      [this](const std::string& language) { return backend_->ShowsLanguage(language); });
  if (choice.catalogue) {
    platform::UseLanguage(std::move(choice.language), std::move(*choice.catalogue));
  } else {
    platform::UseEnglish();
  }
}

void TApplication::SetBackend(std::unique_ptr<platform::Backend> backend) {
  backend_ = std::move(backend);
}

platform::Backend& TApplication::Backend() {
  if (!backend_) {
    throw Exception("The application is not initialised");
  }
  return *backend_;
}

void TApplication::Run() {
  // A main form closed during its OnCreate has already set terminated_, so the loop is never
  // entered.
  if (mainForm_ != nullptr && !terminated_) {
    Backend().Run(*this, *mainForm_);
  }
}

std::string TApplication::Title() const {
  return platform::TitleFromPath(platform::ExecutablePath());
}

void TApplication::ShowException(const Exception& error) {
  const std::string text = platform::ErrorBoxText(error.Message());
  if (!backend_) {
    // No toolkit to show a box with (no display, say): the terminal is all there is.
    std::fprintf(stderr, "%s: %s\n", Title().c_str(), text.c_str());
    return;
  }
  backend_->ShowErrorBox(Title(), text);
}

void TApplication::HandleEvent(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const Exception& error) {
    ShowException(error);
  }
}
