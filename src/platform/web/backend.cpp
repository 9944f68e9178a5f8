// The browser back end: the form as HTML controls, the browser's timers, a modal error box. The
// program runs in a worker of its own (dvrsetup-worker.js); the page (dvrsetup-page.js) draws what
// it is told here and reports the user's input back through the exported dvr_* functions, one
// handler at a time.
#include <emscripten.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/forms.h"
#include "platform/translation.h"

namespace platform::web {

namespace {

EM_JS(void, dvr_show_window, (const char* description),
      { Module.dvr.showWindow(JSON.parse(UTF8ToString(description))); });
EM_JS(void, dvr_refresh, (int id, int checked, const char* text),
      { Module.dvr.refresh(id, checked != 0, UTF8ToString(text)); });
EM_JS(void, dvr_focus, (int id), { Module.dvr.focus(id); });
EM_JS(void, dvr_set_timeout, (int id, double delay), { Module.dvr.setTimeout(id, delay); });
EM_JS(void, dvr_clear_timeout, (int id), { Module.dvr.clearTimeout(id); });
// Measured in the page's fonts.
EM_ASYNC_JS(int, dvr_text_width, (const char* font, const char* text), {
  return await Module.dvr.textWidth(JSON.parse(UTF8ToString(font)), UTF8ToString(text));
});
EM_JS(void, dvr_ended, (), { Module.dvr.ended(); });
// Waits until the user has dismissed it.
EM_ASYNC_JS(void, dvr_error_box, (const char* title, const char* text),
            { await Module.dvr.errorBox(UTF8ToString(title), UTF8ToString(text)); });

std::string Json(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          constexpr char kHex[] = "0123456789abcdef";
          out += "\\u00";
          out += kHex[(c >> 4) & 0xF];
          out += kHex[c & 0xF];
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string Json(TColor color) {
  switch (color.system) {
    case TColor::System::WindowText:
      return "\"CanvasText\"";
    case TColor::System::WindowBackground:
      return "\"Canvas\"";
    case TColor::System::ButtonFace:
      return "\"ButtonFace\"";
    case TColor::System::Off:
      break;
  }
  return "\"rgb(" + std::to_string(color.r) + "," + std::to_string(color.g) + "," +
         std::to_string(color.b) + ")\"";
}

std::string Json(const TFont& font) {
  return "{\"name\":" + Json(font.Name) +
         ",\"px\":" + std::to_string(font.Height < 0 ? -font.Height : font.Height) +
         ",\"color\":" + Json(font.Color) +
         ",\"bold\":" + ((font.Styles & TFont::fsBold) != 0 ? "true" : "false") +
         ",\"italic\":" + ((font.Styles & TFont::fsItalic) != 0 ? "true" : "false") + "}";
}

// The icon's pixels as a PNG is more than the page needs: it paints them into a canvas.
std::string Json(const TIcon& icon) {
  constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto& bytes = icon.Rgba();
  std::string out = "{\"width\":" + std::to_string(icon.Width()) +
                    ",\"height\":" + std::to_string(icon.Height()) + ",\"rgba\":\"";
  // Written in place: a picture is tens of thousands of characters, and the window waits for it.
  std::size_t at = out.size();
  out.resize(at + (bytes.size() + 2) / 3 * 4 + 2);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const unsigned v = (unsigned{bytes[i]} << 16) |
                       (i + 1 < bytes.size() ? unsigned{bytes[i + 1]} << 8 : 0u) |
                       (i + 2 < bytes.size() ? unsigned{bytes[i + 2]} : 0u);
    out[at++] = kBase64[(v >> 18) & 63];
    out[at++] = kBase64[(v >> 12) & 63];
    out[at++] = i + 1 < bytes.size() ? kBase64[(v >> 6) & 63] : '=';
    out[at++] = i + 2 < bytes.size() ? kBase64[v & 63] : '=';
  }
  out[at++] = '"';
  out[at] = '}';
  return out;
}

// The largest size the picture's icon has: the page scales it to every density.
TIcon SharpPicture(const TImage& image) {
  if (const auto bytes = FindResource(image.PictureResource)) {
    TIcon largest;
    largest.LoadFromIco(bytes->data(), bytes->size(), 0);
    return largest;
  }
  return image.Picture;
}

class WebBackend;
WebBackend* running = nullptr;

// The page's element of one control.
class Element final : public ControlPeer {
 public:
  Element(TControl& control, int id) : control_(control), id_(id) { control.AttachPeer(this); }
  ~Element() override { control_.AttachPeer(nullptr); }
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;

  TControl& Model() const { return control_; }

  void Refresh() override {
    const auto* radio = dynamic_cast<const TRadioButton*>(&control_);
    dvr_refresh(id_, radio != nullptr && radio->Checked(), Text(control_).c_str());
  }
  void Focus() override { dvr_focus(id_); }

  static std::string Text(const TControl& control) {
    if (const auto* edit = dynamic_cast<const TEdit*>(&control)) {
      return edit->Text();
    }
    if (const auto* label = dynamic_cast<const TLabel*>(&control)) {
      return label->DisplayText();
    }
    return control.Caption();
  }

 private:
  TControl& control_;
  int id_;
};

class Timer final : public TimerPeer {
 public:
  Timer(TTimer& timer, int id) : timer_(timer), id_(id) { Arm(true); }
  ~Timer() override { dvr_clear_timeout(id_); }
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // Each tick is scheduled afresh from the clock, so ticks stay on its second boundaries.
  void Arm(bool first) {
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    dvr_set_timeout(
        id_, static_cast<double>(TTimer::DelayToNextTick(now, timer_.Interval, first).count()));
  }
  TTimer& Model() const { return timer_; }

 private:
  TTimer& timer_;
  int id_;
};

class WebBackend final : public Backend {
 public:
  WebBackend() { running = this; }
  ~WebBackend() override { running = nullptr; }
  WebBackend(const WebBackend&) = delete;
  WebBackend& operator=(const WebBackend&) = delete;

  std::unique_ptr<TimerPeer> StartTimer(TTimer& timer) override {
    auto peer = std::make_unique<Timer>(timer, static_cast<int>(timers_.size()));
    timers_.push_back(peer.get());
    return peer;
  }

  // The page keeps dispatching events once the window is shown: this returns at once.
  void Run(TApplication& application, TForm& form) override {
    application_ = &application;
    form_ = &form;
    std::string description =
        "{\"language\":" + Json(LanguageTag()) + ",\"caption\":" + Json(form.Caption()) +
        ",\"width\":" + std::to_string(form.Width) + ",\"height\":" + std::to_string(form.Height) +
        ",\"color\":" + Json(form.Color) + ",\"font\":" + Json(form.Font) + ",\"controls\":[";
    Describe(form, -1, description);
    description += "]}";
    dvr_show_window(description.c_str());
    if (TWinControl* first = form.FindNextControl(nullptr, true); first && first->Peer()) {
      first->Peer()->Focus();
    }
  }

  int PixelsPerInch() override { return kDesignPixelsPerInch; }  // the page scales itself

  int TextWidth(const TFont& font, std::string_view text) override {
    return dvr_text_width(Json(font).c_str(), std::string(text).c_str());
  }

  void ShowErrorBox(std::string_view title, std::string_view text) override {
    dvr_error_box(std::string(title).c_str(), std::string(text).c_str());
  }

  // The page offers the folder itself, with the browser's picker, and a page sees no mounts.
  void ShowLinks(std::vector<Link> /*links*/) override {}
  std::optional<std::string> ChooseFolder(const std::string& /*title*/,
                                          const std::string& /*start*/) override {
    return std::nullopt;
  }
  void WatchMounts(std::function<void()> /*changed*/) override {}

  // Input from the page, each run as an event handler; the program ends once the handler has
  // terminated the application.
  void Input(int id, const std::function<void(TControl&)>& act) {
    if (application_ == nullptr || id < 0 || id >= static_cast<int>(elements_.size())) {
      return;
    }
    TControl& control = elements_[static_cast<std::size_t>(id)]->Model();
    application_->HandleEvent([&] { act(control); });
    EndIfTerminated();
  }
  void Close() {
    if (application_ != nullptr) {
      application_->HandleEvent([this] { form_->Close(); });
      EndIfTerminated();
    }
  }
  void Tick(int id) {
    if (application_ == nullptr || id < 0 || id >= static_cast<int>(timers_.size())) {
      return;
    }
    Timer* timer = timers_[static_cast<std::size_t>(id)];
    timer->Arm(false);
    application_->HandleEvent([timer] { timer->Model().Fire(); });
    EndIfTerminated();
  }

 private:
  void EndIfTerminated() {
    if (application_->Terminated()) {
      application_ = nullptr;
      dvr_ended();
    }
  }

  // Controls in tab order, each group followed by its options, so that the page's own focus order
  // is the form's; controls that take no focus come after.
  void Describe(TWinControl& parent, int parentId, std::string& out) {
    const std::vector<TWinControl*> tabList = parent.TabList();
    std::vector<TControl*> order(tabList.begin(), tabList.end());
    for (TControl* c : parent.Controls()) {
      if (dynamic_cast<TWinControl*>(c) == nullptr) {
        order.push_back(c);
      }
    }
    for (TControl* control : order) {
      const char* kind = nullptr;
      std::string extra;
      if (auto* label = dynamic_cast<TLabel*>(control)) {
        kind = "label";
        extra = ",\"names\":" + Json(label->FocusControl) +
                ",\"autoSize\":" + (label->AutoSize ? "true" : "false");
      } else if (dynamic_cast<TGroupBox*>(control) != nullptr) {
        kind = "group";
      } else if (auto* radio = dynamic_cast<TRadioButton*>(control)) {
        kind = "radio";
        extra = std::string(",\"checked\":") + (radio->Checked() ? "true" : "false") +
                ",\"group\":" + Json(parent.Name);
      } else if (dynamic_cast<TButton*>(control) != nullptr) {
        kind = "button";
      } else if (dynamic_cast<TEdit*>(control) != nullptr) {
        kind = "edit";
      } else if (auto* image = dynamic_cast<TImage*>(control)) {
        kind = "image";
        extra = ",\"picture\":" + Json(SharpPicture(*image));
      } else {
        continue;
      }
      const int id = static_cast<int>(elements_.size());
      elements_.push_back(std::make_unique<Element>(*control, id));
      if (!out.ends_with('[')) {
        out += ',';
      }
      out += "{\"id\":" + std::to_string(id) + ",\"parent\":" + std::to_string(parentId) +
             ",\"kind\":\"" + kind + "\",\"name\":" + Json(control->Name) +
             ",\"left\":" + std::to_string(control->Left) +
             ",\"top\":" + std::to_string(control->Top) +
             ",\"width\":" + std::to_string(control->Width) +
             ",\"height\":" + std::to_string(control->Height) +
             ",\"text\":" + Json(Element::Text(*control)) + ",\"font\":" + Json(control->Font) +
             ",\"color\":" + Json(control->Color) + extra + "}";
      if (auto* box = dynamic_cast<TGroupBox*>(control)) {
        Describe(*box, id, out);
      }
    }
  }

  TApplication* application_ = nullptr;
  TForm* form_ = nullptr;
  std::vector<std::unique_ptr<Element>> elements_;
  std::vector<Timer*> timers_;
};

}  // namespace

}  // namespace platform::web

std::unique_ptr<platform::Backend> platform::CreateNativeBackend() {
  return std::make_unique<web::WebBackend>();
}

// What the page reports. A click and a check may wait for the card (the page calls them as
// asynchronous calls, never two at once); a tick never does.
extern "C" {
EMSCRIPTEN_KEEPALIVE void dvr_click(int id) {
  if (platform::web::running != nullptr) {
    platform::web::running->Input(id, [](TControl& control) {
      if (auto* button = dynamic_cast<TButton*>(&control)) {
        button->Click();
      }
    });
  }
}
EMSCRIPTEN_KEEPALIVE void dvr_check(int id) {
  if (platform::web::running != nullptr) {
    platform::web::running->Input(id, [](TControl& control) {
      if (auto* radio = dynamic_cast<TRadioButton*>(&control)) {
        radio->SetChecked(true);
      }
    });
  }
}
EMSCRIPTEN_KEEPALIVE void dvr_close() {
  if (platform::web::running != nullptr) {
    platform::web::running->Close();
  }
}
EMSCRIPTEN_KEEPALIVE void dvr_tick(int id) {
  if (platform::web::running != nullptr) {
    platform::web::running->Tick(id);
  }
}
}
