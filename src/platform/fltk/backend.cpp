// The FLTK back end: windows, the timer, and the standard error box on X11.
#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xft/Xft.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/fltk/accessibility.h"
#include "platform/fltk/error_box.h"
#include "platform/fltk/folder_chooser.h"
#include "platform/fltk/widgets.h"
#include "platform/forms.h"
#include "platform/posix/mounts.h"
#include "platform/translation.h"

namespace platform::fltk {

namespace {

// Whoever is told what input and ticks changed, for assistive technologies.
Accessibility* observer = nullptr;

class FltkTimer final : public TimerPeer {
 public:
  explicit FltkTimer(TTimer& timer) : timer_(timer) { Arm(true); }
  ~FltkTimer() override { Fl::remove_timeout(&FltkTimer::Tick, this); }

 private:
  // Each tick is scheduled afresh from the system clock, so ticks stay on its boundaries.
  void Arm(bool first) {
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    const auto delay = TTimer::DelayToNextTick(now, timer_.Interval, first);
    Fl::add_timeout(static_cast<double>(delay.count()) / 1000.0, &FltkTimer::Tick, this);
  }

  static void Tick(void* data) {
    auto* self = static_cast<FltkTimer*>(data);
    self->Arm(false);
    Application->HandleEvent([self] { self->timer_.Fire(); });
    if (observer != nullptr) {
      observer->Notice();
    }
  }

  TTimer& timer_;
};

struct FrameExtents {
  int left = 0, right = 0, top = 0, bottom = 0;
};

// Every atom FLTK and this back end intern on the way to the first frame. XInternAtom asks the
// server for each in a round trip of its own; asked for here in one, they come back together
// and Xlib's atom cache answers all the later calls.
constexpr const char* kStartUpAtoms[] = {"WM_DELETE_WINDOW",
                                         "WM_PROTOCOLS",
                                         "_MOTIF_WM_HINTS",
                                         "TARGETS",
                                         "CLIPBOARD",
                                         "TIMESTAMP",
                                         "PRIMARY_TIMESTAMP",
                                         "CLIPBOARD_TIMESTAMP",
                                         "XdndAware",
                                         "XdndSelection",
                                         "XdndEnter",
                                         "XdndTypeList",
                                         "XdndPosition",
                                         "XdndLeave",
                                         "XdndDrop",
                                         "XdndStatus",
                                         "XdndActionCopy",
                                         "XdndFinished",
                                         "text/uri-list",
                                         "text/plain;charset=UTF-8",
                                         "text/plain;charset=utf-8",
                                         "text/plain",
                                         "TEXT",
                                         "COMPOUND_TEXT",
                                         "UTF8_STRING",
                                         "image/bmp",
                                         "image/png",
                                         "INCR",
                                         "_NET_WM_PID",
                                         "_NET_WM_NAME",
                                         "_NET_WM_ICON_NAME",
                                         "_NET_SUPPORTING_WM_CHECK",
                                         "_NET_WM_STATE",
                                         "_NET_WM_STATE_FULLSCREEN",
                                         "_NET_WM_FULLSCREEN_MONITORS",
                                         "_NET_WORKAREA",
                                         "_NET_WM_ICON",
                                         "_NET_ACTIVE_WINDOW",
                                         "WM_LOCALE_NAME",
                                         "_NET_SUPPORTED",
                                         "_NET_REQUEST_FRAME_EXTENTS",
                                         "_NET_FRAME_EXTENTS"};

void InternStartUpAtoms(Display* display) {
  constexpr int count = static_cast<int>(std::size(kStartUpAtoms));
  std::array<char*, count> names{};
  std::transform(std::begin(kStartUpAtoms), std::end(kStartUpAtoms), names.begin(),
                 [](const char* name) { return const_cast<char*>(name); });
  std::array<Atom, count> atoms{};
  XInternAtoms(display, names.data(), count, False, atoms.data());
}

bool WindowManagerSupports(const char* atomName) {
  const Atom supported = XInternAtom(fl_display, "_NET_SUPPORTED", False);
  const Atom wanted = XInternAtom(fl_display, atomName, False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(fl_display, RootWindow(fl_display, fl_screen), supported, 0, 4096, False,
                         XA_ATOM, &type, &format, &count, &after, &data) == Success &&
      data != nullptr) {
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count && !found; ++i) {
      found = atoms[i] == wanted;
    }
    XFree(data);
  }
  return found;
}

// The window manager's frame around a normal window, asked for before any window is mapped so
// that the window opens at its designed outer size. No window manager, no frame.
FrameExtents AskFrameExtents() {
  FrameExtents extents;
  if (!WindowManagerSupports("_NET_REQUEST_FRAME_EXTENTS")) {
    return extents;
  }
  const Window root = RootWindow(fl_display, fl_screen);
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  const Window probe = XCreateWindow(fl_display, root, 0, 0, 1, 1, 0, CopyFromParent, InputOutput,
                                     CopyFromParent, CWEventMask, &attributes);
  const Atom property = XInternAtom(fl_display, "_NET_FRAME_EXTENTS", False);
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = probe;
  request.xclient.message_type = XInternAtom(fl_display, "_NET_REQUEST_FRAME_EXTENTS", False);
  request.xclient.format = 32;
  XSendEvent(fl_display, root, False, SubstructureNotifyMask | SubstructureRedirectMask, &request);
  XFlush(fl_display);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  XEvent event{};
  bool answered = false;
  while (!answered && std::chrono::steady_clock::now() < deadline) {
    if (XCheckTypedWindowEvent(fl_display, probe, PropertyNotify, &event)) {
      answered = event.xproperty.atom == property;
    } else {
      timespec pause{0, 1'000'000};
      nanosleep(&pause, nullptr);
    }
  }
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (answered &&
      XGetWindowProperty(fl_display, probe, property, 0, 4, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) == Success &&
      data != nullptr && count == 4) {
    const auto* values = reinterpret_cast<const long*>(data);
    extents = {static_cast<int>(values[0]), static_cast<int>(values[1]),
               static_cast<int>(values[2]), static_cast<int>(values[3])};
  }
  if (data != nullptr) {
    XFree(data);
  }
  XDestroyWindow(fl_display, probe);
  return extents;
}

// Xft.dpi where the desktop sets it; else the screen's reported size, in steps of a quarter of
// 96 and never below it, since reported sizes are often a little off.
int ScreenPixelsPerInch() {
  if (const char* resources = XResourceManagerString(fl_display)) {
    const std::string text(resources);
    const std::size_t at = text.find("Xft.dpi:");
    if (at != std::string::npos && (at == 0 || text[at - 1] == '\n')) {
      const int dpi = std::atoi(text.c_str() + at + 8);
      if (dpi > 0) {
        return dpi;
      }
    }
  }
  const int millimetres = DisplayWidthMM(fl_display, fl_screen);
  if (millimetres <= 0) {
    return 96;
  }
  const double dpi = DisplayWidth(fl_display, fl_screen) * 25.4 / millimetres;
  return std::max(96, static_cast<int>(dpi / 24 + 0.5) * 24);
}

// FLTK gives every event to the focused widget and its groups first; Tab and the arrows follow
// the form's own tab order and radio groups instead.
int Dispatch(int event, Fl_Window* window) {
  int handled = 0;
  if (event == FL_KEYBOARD) {
    if (auto* form = dynamic_cast<FormWindow*>(window); form != nullptr && form->NavigationKey()) {
      handled = 1;
    }
  }
  if (handled == 0) {
    handled = Fl::handle_(event, window);
  }
  if (observer != nullptr) {
    observer->Notice();
  }
  return handled;
}

class FltkBackend final : public Backend {
 public:
  FltkBackend() {
    // FLTK would end the process on its own; the error box cannot show either, but start-up
    // reports the failure.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
      throw Exception(Tr("Cannot open the display"));
    }
    InternStartUpAtoms(display);
    fl_open_display(display);
    Fl::scheme("gtk+");
    Fl::event_dispatch(&Dispatch);
    pixelsPerInch_ = ScreenPixelsPerInch();
    SetPixelsPerInch(pixelsPerInch_);
    // What the window needs of the display and of the window manager, but not of the font
    // configuration, is asked for while that loads: the font renderer and the server's picture
    // formats the first font opens with, the screens, the frame.
    XftInitFtLibrary();
    XftDefaultHasRender(fl_display);
    Fl::screen_count();
    frame_ = AskFrameExtents();
  }

  ~FltkBackend() override {
    WatchMounts(nullptr);
    observer = nullptr;
  }

  int PixelsPerInch() override { return pixelsPerInch_; }

  std::unique_ptr<TimerPeer> StartTimer(TTimer& timer) override {
    return std::make_unique<FltkTimer>(timer);
  }

  void Run(TApplication& application, TForm& form) override {
    const int clientWidth = std::max(1, form.Width - frame_.left - frame_.right);
    const int clientHeight = std::max(1, form.Height - frame_.top - frame_.bottom);
    FormWindow window(form, clientWidth, clientHeight, fonts_);
    window_ = &window;
    window.ShowLinks(links_);
    // The frame's outer corner goes where the layout puts the window.
    window.position(form.Left + frame_.left, form.Top + frame_.top);
    // Decoding the icon and sending its pixels would only hold up the first frame.
    // Nor do the icon and assistive technologies, which are asked about only once it is there.
    window.AfterFirstFrame([this, &window, &form] {
      SetIcon(window);
      Accessible().Attach(form, window);
    });
    window.show();
    window.FocusFirst();
    while (!application.Terminated() && Fl::wait(1e20) >= 0) {
    }
    if (accessibility_) {
      accessibility_->Detach();
    }
    window.hide();
    window_ = nullptr;
  }

  void ShowLinks(std::vector<Link> links) override {
    links_ = std::move(links);
    if (window_ != nullptr) {
      window_->ShowLinks(links_);
    }
    // Also when the mounts change, which is no input.
    if (observer != nullptr) {
      observer->Notice();
    }
  }

  std::optional<std::string> ChooseFolder(const std::string& title,
                                          const std::string& start) override {
    return fltk::ChooseFolder(title, start);
  }

  void WatchMounts(std::function<void()> changed) override {
    if (watch_) {
      Fl::remove_fd(watch_->fd());
      watch_.reset();
    }
    mountsChanged_ = std::move(changed);
    if (!mountsChanged_) {
      return;
    }
    watch_ = std::make_unique<posix::MountWatch>();
    if (watch_->fd() >= 0) {
      // The kernel marks the file as poll() marks urgent data: select()'s exceptions.
      Fl::add_fd(watch_->fd(), FL_EXCEPT, &FltkBackend::MountsChanged, this);
    }
  }

  int TextWidth(const TFont& font, std::string_view text) override {
    return fltk::TextWidth(fonts_.For(font), std::string(text));
  }

  bool ShowsLanguage(const std::string& language) override { return fonts_.Shows(language); }

  void ShowErrorBox(std::string_view title, std::string_view text) override {
    // Before the window's first frame too: a box at start-up is what a screen reader must read.
    ErrorBox(title, text, fonts_, &Accessible()).Show();
  }

 private:
  // Asked for at the first frame or the first error box, whichever comes first.
  Accessibility& Accessible() {
    if (!accessibility_) {
      accessibility_ = std::make_unique<Accessibility>();
      observer = accessibility_.get();
    }
    return *accessibility_;
  }

  // Every size the icon has, for the window manager to pick from; the windows opened later, such
  // as an error box, take it too.
  static void SetIcon(Fl_Window& window) {
    const auto bytes = FindResource("MAINICON");
    if (!bytes) {
      return;
    }
    std::vector<TIcon> icons;
    for (int wanted : {32, 64, 128}) {
      TIcon icon;
      icon.LoadFromIco(bytes->data(), bytes->size(), wanted);
      if (icons.empty() || icons.back().Width() != icon.Width()) {
        icons.push_back(std::move(icon));
      }
    }
    std::vector<std::unique_ptr<Fl_RGB_Image>> owned;
    std::vector<const Fl_RGB_Image*> images;
    for (const TIcon& icon : icons) {
      owned.push_back(
          std::make_unique<Fl_RGB_Image>(icon.Rgba().data(), icon.Width(), icon.Height(), 4));
      images.push_back(owned.back().get());
    }
    // Both keep copies of the pixels.
    window.icons(images.data(), static_cast<int>(images.size()));
    Fl_Window::default_icons(images.data(), static_cast<int>(images.size()));
  }

  static void MountsChanged(int /*fd*/, void* data) {
    auto* self = static_cast<FltkBackend*>(data);
    // Each select() that reports the change takes it; whatever else changes meanwhile is read
    // with the mounts, by the handler.
    const std::function<void()> changed = self->mountsChanged_;
    if (changed) {
      Application->HandleEvent(changed);
    }
  }

  Fonts fonts_;
  int pixelsPerInch_ = 96;
  FrameExtents frame_;
  FormWindow* window_ = nullptr;
  std::vector<Link> links_;
  std::unique_ptr<posix::MountWatch> watch_;
  std::function<void()> mountsChanged_;
  std::unique_ptr<Accessibility> accessibility_;
};

}  // namespace

}  // namespace platform::fltk

std::unique_ptr<platform::Backend> platform::CreateNativeBackend() {
  return std::make_unique<fltk::FltkBackend>();
}
