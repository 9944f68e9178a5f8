// The folder a chooser's file: URI names.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/posix/file_uri.h"

namespace {

using platform::posix::PathOfFileUri;

struct Case {
  std::string uri;
  std::optional<std::string> path;
};

void ExpectPaths(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.uri));
    EXPECT_EQ(PathOfFileUri(c.uri), c.path);
  }
}

TEST(PathOfFileUri, UndoesTheEscapesOfALocalPath) {
  ExpectPaths({
      {"file:///home/user/My%20Card", "/home/user/My Card"},
      {"file://localhost/media/user/%C3%A9t%c3%a9", "/media/user/\xc3\xa9t\xc3\xa9"},
      {"file:///", "/"},
      // A percent sign without two hex digits after it is itself.
      {"file:///100%", "/100%"},
      {"file:///a%2", "/a%2"},
      {"file:///a%G1", "/a%G1"},
      // Another host's, another scheme, no path.
      {"file://server/share", std::nullopt},
      {"file://localhostile/x", std::nullopt},
      {"smb:///share", std::nullopt},
      {"file:", std::nullopt},
      {"file://", std::nullopt},
  });
}

// The system would end the path at the NUL: a folder other than the one chosen.
TEST(PathOfFileUri, RefusesANulRawOrEscaped) {
  ExpectPaths({
      {std::string("file:///media/user/CARD\0/etc", 28), std::nullopt},
      {"file:///media/user/CARD%00/etc", std::nullopt},
  });
}

// No file name holds a slash: decoded, it would name another folder.
TEST(PathOfFileUri, RefusesAnEscapedSlash) {
  ExpectPaths({
      {"file:///media/user/a%2Fb", std::nullopt},
      {"file:///media/user/a%2fb", std::nullopt},
  });
}

TEST(PathOfFileUri, TakesNoControlByteForAHexDigit) {
  ExpectPaths({
      {"file:///a%\x10\x11", "/a%\x10\x11"},
      {"file:///a%4\x11", "/a%4\x11"},
      {"file:///a%\x19"
       "1",
       "/a%\x19"
       "1"},
  });
}

}  // namespace
