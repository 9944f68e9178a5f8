// The program's own D-Bus wire format against the reference library's: what one writes, the
// other reads, field by field and value by value.
#include <dbus/dbus.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/posix/dbus_wire.h"

namespace {

namespace wire = platform::posix::wire;

// An AT-SPI2 answer: GetChildren's a(so), then a dictionary of variants.
wire::Message Reply() {
  wire::Writer body;
  body.OpenArray("(so)");
  for (const char* path : {"/org/a11y/atspi/accessible/1", "/org/a11y/atspi/accessible/22"}) {
    // A struct starts on a multiple of eight bytes. The first runs from 8 to 53, its path being 28
    // characters and a zero byte, so three bytes of padding put the second at 56.
    body.OpenStruct().String(":1.7").Path(path).Close();
  }
  body.Close().OpenArray("{sv}");
  // A dictionary entry is opened like a struct, as both align to eight bytes. The first Close
  // after the text ends the variant, the second the entry.
  body.OpenStruct().String("Name").OpenVariant("s").String("Audio Volume").Close().Close();
  body.OpenStruct().String("ChildCount").OpenVariant("i").Int32(-3).Close().Close();
  // A D-Bus boolean takes four bytes, aligned to four, so three bytes of padding follow the single
  // byte.
  body.Close().Byte(7).Bool(true).Uint32(0xDEADBEEF);
  wire::Message message;
  message.kind = wire::Kind::kMethodReturn;
  message.serial = 42;
  message.replySerial = 9;
  message.destination = ":1.3";
  // A reader walks the body by this signature alone, so it is taken from the writer once every
  // container is closed.
  message.signature = body.TopSignature();
  message.body = body.Bytes();
  return message;
}

TEST(DBusWire, WhatItWritesTheReferenceLibraryReads) {
  const wire::Message reply = Reply();
  EXPECT_EQ(reply.signature, "a(so)a{sv}ybu");
  const std::string bytes = wire::Marshal(reply);
  DBusError error;
  // The reference library wants an initialised error before it may fill one in.
  dbus_error_init(&error);
  DBusMessage* message =
      dbus_message_demarshal(bytes.data(), static_cast<int>(bytes.size()), &error);
  ASSERT_NE(message, nullptr) << error.message;
  EXPECT_EQ(dbus_message_get_type(message), DBUS_MESSAGE_TYPE_METHOD_RETURN);
  EXPECT_EQ(dbus_message_get_serial(message), 42u);
  EXPECT_EQ(dbus_message_get_reply_serial(message), 9u);
  EXPECT_STREQ(dbus_message_get_destination(message), ":1.3");
  EXPECT_STREQ(dbus_message_get_signature(message), "a(so)a{sv}ybu");
  DBusMessageIter iter, array, item;
  ASSERT_TRUE(dbus_message_iter_init(message, &iter));
  dbus_message_iter_recurse(&iter, &array);
  std::vector<std::string> paths;
  // Past the last element the type becomes DBUS_TYPE_INVALID, which ends the loop.
  for (; dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT;
       dbus_message_iter_next(&array)) {
    dbus_message_iter_recurse(&array, &item);
    // From the name ":1.7" on to the path, the struct's second member.
    dbus_message_iter_next(&item);
    const char* path = nullptr;
    dbus_message_iter_get_basic(&item, &path);
    // The library hands out a pointer into the message, so the text is copied.
    paths.push_back(path);
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"/org/a11y/atspi/accessible/1",
                                             "/org/a11y/atspi/accessible/22"}));
  // Past the a(so), then past the whole dictionary, to the byte.
  dbus_message_iter_next(&iter);
  dbus_message_iter_next(&iter);
  unsigned char byte = 0;
  dbus_message_iter_get_basic(&iter, &byte);
  EXPECT_EQ(byte, 7);
  dbus_message_iter_next(&iter);
  dbus_message_iter_next(&iter);
  dbus_uint32_t last = 0;
  dbus_message_iter_get_basic(&iter, &last);
  EXPECT_EQ(last, 0xDEADBEEFu);
  dbus_message_unref(message);
}

// A key as the registry takes it, (uinnisb): the 16-bit numbers aligned to two bytes, between
// values aligned to four, and their signs kept.
TEST(DBusWire, AKeyTheReferenceLibraryReads) {
  wire::Writer body;
  // Offsets: 0 and 4 for the 32-bit numbers, 8 and 10 for the 16-bit ones, 12 for the next, 16 for
  // the string, which ends at 25; the boolean is padded to 28.
  body.OpenStruct().Uint32(1).Int32(0xff54).Int16(116).Int16(-2).Int32(-7).String("Down");
  body.Bool(true).Close();
  wire::Message message = wire::MethodCall("org.a11y.atspi.Registry", "/p", "i.f", "M", &body);
  // D-Bus forbids a serial of zero, and the reference library refuses such a message.
  message.serial = 3;
  EXPECT_EQ(message.signature, "(uinnisb)");
  const std::string bytes = wire::Marshal(message);
  DBusError error;
  dbus_error_init(&error);
  DBusMessage* read = dbus_message_demarshal(bytes.data(), static_cast<int>(bytes.size()), &error);
  ASSERT_NE(read, nullptr) << error.message;
  DBusMessageIter iter, key;
  ASSERT_TRUE(dbus_message_iter_init(read, &iter));
  dbus_message_iter_recurse(&iter, &key);
  dbus_uint32_t type = 0;
  dbus_int32_t symbol = 0, time = 0;
  dbus_int16_t code = 0, modifiers = 0;
  const char* text = nullptr;
  dbus_bool_t isText = false;
  // The order must follow the signature: each read stores as many bytes as the value's D-Bus type
  // has, whatever the pointer leads to. The flag is therefore a four-byte dbus_bool_t, not a bool.
  for (void* value : std::vector<void*>{&type, &symbol, &code, &modifiers, &time, &text, &isText}) {
    dbus_message_iter_get_basic(&key, value);
    dbus_message_iter_next(&key);
  }
  EXPECT_EQ(type, 1u);
  EXPECT_EQ(symbol, 0xff54);
  EXPECT_EQ(code, 116);
  EXPECT_EQ(modifiers, -2);
  EXPECT_EQ(time, -7);
  EXPECT_STREQ(text, "Down");
  EXPECT_TRUE(isText);
  // Released last, since `text` points into the message.
  dbus_message_unref(read);
}

TEST(DBusWire, WhatTheReferenceLibraryWritesItReads) {
  DBusMessage* call =
      dbus_message_new_method_call("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                                   "org.freedesktop.DBus.Properties", "Get");
  const char* interface = "org.a11y.atspi.Accessible";
  const char* name = "Name";
  dbus_message_append_args(call, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name,
                           DBUS_TYPE_INVALID);
  // A connection would number the message on sending; nothing is sent here.
  dbus_message_set_serial(call, 5);
  char* marshalled = nullptr;
  int length = 0;
  ASSERT_TRUE(dbus_message_marshal(call, &marshalled, &length));
  // Copied by length, since the header holds zero bytes; the library's buffer is then released
  // with its own dbus_free.
  std::string bytes(marshalled, static_cast<std::size_t>(length));
  dbus_free(marshalled);
  dbus_message_unref(call);

  // Whole, and not before it has all come.
  std::size_t used = 0;
  EXPECT_FALSE(wire::Unmarshal(std::string_view(bytes).substr(0, bytes.size() - 1), used));
  // The joined string is gone after this statement, so the message checked below has to own its
  // fields. `used` must stop where the next message begins.
  const auto message = wire::Unmarshal(bytes + "tail of the next", used);
  ASSERT_TRUE(message);
  EXPECT_EQ(used, bytes.size());
  EXPECT_EQ(message->kind, wire::Kind::kMethodCall);
  EXPECT_EQ(message->serial, 5u);
  EXPECT_EQ(message->path, "/org/a11y/atspi/accessible/root");
  EXPECT_EQ(message->interface, "org.freedesktop.DBus.Properties");
  EXPECT_EQ(message->member, "Get");
  EXPECT_EQ(message->destination, "org.a11y.atspi.Registry");
  EXPECT_EQ(message->signature, "ss");
  wire::Reader body(message->body);
  EXPECT_EQ(body.String(), interface);
  EXPECT_EQ(body.String(), name);
}

TEST(DBusWire, BytesThatAreNoMessageAreRefused) {
  std::string bytes = wire::Marshal(Reply());
  std::size_t used = 0;
  std::string big = bytes;
  // The first byte names the byte order. Only it changes, so the numbers behind it no longer match
  // what it says.
  big[0] = 'B';
  EXPECT_THROW(wire::Unmarshal(big, used), std::runtime_error);
  // A string that claims to run past the body's end.
  wire::Reader reader(
      std::string_view("\xff\x00\x00\x00"
                       "ab",
                       6));
  // The length claims 255 bytes where two are left. The view's size is given because a zero byte
  // would end it early, and "ab" stands apart because the hex escape before it would swallow both
  // letters.
  EXPECT_THROW(reader.String(), std::runtime_error);
}

}  // namespace
