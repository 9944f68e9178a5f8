// AT-SPI2 as it goes over D-Bus: the paths and interface names, its numbers for roles, states,
// relations, coordinates and layers, and the reading of calls' arguments and the writing of their
// answers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/dbus_wire.h"

namespace platform::fltk::atspi {

namespace wire = posix::wire;
using wire::Writer;

constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
constexpr const char* kNodePath = "/org/a11y/atspi/accessible/";
constexpr const char* kNullPath = "/org/a11y/atspi/null";
constexpr const char* kCachePath = "/org/a11y/atspi/cache";
constexpr std::string_view kAccessible = "org.a11y.atspi.Accessible";
constexpr std::string_view kApplication = "org.a11y.atspi.Application";
constexpr std::string_view kProperties = "org.freedesktop.DBus.Properties";
constexpr std::string_view kAction = "org.a11y.atspi.Action";
constexpr std::string_view kText = "org.a11y.atspi.Text";
constexpr std::string_view kComponent = "org.a11y.atspi.Component";

enum Role : std::uint32_t {
  kRoleAlert = 2,
  kRoleFrame = 23,
  kRoleImage = 27,
  kRoleLabel = 29,
  kRolePanel = 39,
  kRolePushButton = 43,
  kRoleRadioButton = 44,
  kRoleText = 61,
  kRoleApplication = 75,
  kRoleLink = 88,
};
enum State : unsigned {
  kActive = 1,
  kChecked = 4,
  kEnabled = 8,
  kFocusable = 11,
  kFocused = 12,
  kModal = 16,
  kMultiLine = 17,
  kSensitive = 24,
  kShowing = 25,
  kSingleLine = 26,
  kVisible = 30,
  kSelectableText = 38,
  kIsDefault = 39,
  kReadOnly = 43,
};
enum Relation : std::uint32_t { kLabelFor = 1, kLabelledBy = 2, kMemberOf = 5 };
enum Coordinates : std::uint32_t { kScreen = 0, kWindow = 1, kParent = 2 };
enum Layer : std::uint32_t { kLayerWidget = 3, kLayerWindow = 7 };

// How a call was answered: in the reply's writer, or as an error.
enum class Served { kAnswered, kUnknownMethod, kInvalidArgs };

// The first `n` string arguments skipped, the next; empty when there is none.
std::string StringArgument(const wire::Message& message, int n);

// The first argument, an int; -1 when there is none.
std::int32_t IntArgument(const wire::Message& message);

// Arguments of `signature`'s ints, uints and booleans, read as ints; empty when the call has
// others.
std::vector<std::int32_t> Numbers(const wire::Message& call, std::string_view signature);

// The answer to a call, from what `w` holds; or an error.
wire::Message ReplyTo(const wire::Message& call, const Writer& w);
wire::Message ErrorTo(const wire::Message& call, const char* name, const char* text);

}  // namespace platform::fltk::atspi
