// The program's own D-Bus wire format against the reference library's: what one writes, the
// other reads, field by field and value by value.
#include <dbus/dbus.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "dbus_raw.h"
#include "platform/posix/dbus_wire.h"

namespace {

namespace wire = platform::posix::wire;
using testing_support::RawBytes;
using testing_support::RawCall;
using testing_support::RawField;
using testing_support::RawMessage;

// An AT-SPI2 answer: GetChildren's a(so), then a dictionary of variants.
wire::Message Reply() {
  wire::Writer body;
  // The element type is named when the array opens. Each struct then adds a string and an object
  // path, which are laid out alike on the wire and differ only in the signature, s against o.
  body.OpenArray("(so)");
  for (const char* path : {"/org/a11y/atspi/accessible/1", "/org/a11y/atspi/accessible/22"}) {
    body.OpenStruct().String(":1.7").Path(path).Close();
  }
  body.Close().OpenArray("{sv}");
  // A dictionary entry is opened as a struct; the enclosing "{sv}" puts the braces into the
  // signature. Two closes follow the value: the first ends the variant, the second the entry.
  body.OpenStruct().String("Name").OpenVariant("s").String("Audio Volume").Close().Close();
  body.OpenStruct().String("ChildCount").OpenVariant("i").Int32(-3).Close().Close();
  // The last entry ends with a 32-bit number, so the byte lands on a multiple of four and three
  // bytes of padding must follow it before the boolean. The Uint32 after these shows whether the
  // padding came out right.
  body.Close().Byte(7).Bool(true).Uint32(0xDEADBEEF);
  wire::Message message;
  message.kind = wire::Kind::kMethodReturn;
  message.serial = 42;
  message.replySerial = 9;
  message.destination = ":1.3";
  // The signature comes from the writer itself, so the check for "a(so)a{sv}ybu" also tests how
  // the writer puts it together.
  message.signature = body.TopSignature();
  message.body = body.Bytes();
  return message;
}

// Marshals the reply, lets libdbus parse it, and walks its iterators over the body. The header is
// compared first; the body's last number comes out right only if each value before it has the
// length and padding libdbus expects.
TEST(DBusWire, WhatItWritesTheReferenceLibraryReads) {
  const wire::Message reply = Reply();
  EXPECT_EQ(reply.signature, "a(so)a{sv}ybu");
  const std::string bytes = wire::Marshal(reply);
  DBusError error;
  dbus_error_init(&error);
  DBusMessage* message =
      dbus_message_demarshal(bytes.data(), static_cast<int>(bytes.size()), &error);
  // An assertion, not an expectation: the calls below need a message, and on a failure the error's
  // text tells which rule libdbus found broken.
  ASSERT_NE(message, nullptr) << error.message;
  EXPECT_EQ(dbus_message_get_type(message), DBUS_MESSAGE_TYPE_METHOD_RETURN);
  EXPECT_EQ(dbus_message_get_serial(message), 42u);
  EXPECT_EQ(dbus_message_get_reply_serial(message), 9u);
  EXPECT_STREQ(dbus_message_get_destination(message), ":1.3");
  EXPECT_STREQ(dbus_message_get_signature(message), "a(so)a{sv}ybu");
  DBusMessageIter iter, array, item;
  ASSERT_TRUE(dbus_message_iter_init(message, &iter));
  // Recursing gives a second iterator for the array's inside; `iter` itself stays on the array,
  // and is moved on below.
  dbus_message_iter_recurse(&iter, &array);
  std::vector<std::string> paths;
  for (; dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT;
       dbus_message_iter_next(&array)) {
    // Each struct is (so): the iterator starts on the string, and one step takes it to the path.
    // libdbus hands out a pointer into the message, so the text is copied into `paths` while the
    // message is still held.
    dbus_message_iter_recurse(&array, &item);
    dbus_message_iter_next(&item);
    const char* path = nullptr;
    dbus_message_iter_get_basic(&item, &path);
    paths.push_back(path);
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"/org/a11y/atspi/accessible/1",
                                             "/org/a11y/atspi/accessible/22"}));
  // Two steps from the first array: over a{sv}, whose entries are not looked at here, and on to
  // the byte.
  dbus_message_iter_next(&iter);
  dbus_message_iter_next(&iter);
  unsigned char byte = 0;
  dbus_message_iter_get_basic(&iter, &byte);
  EXPECT_EQ(byte, 7);
  // Again two steps, over the boolean to the closing number.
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
  // Counted from the struct's start, the values lie at 0 (u), 4 (i), 8 and 10 (n), 12 (i), 16 (s)
  // and 28 (b). The two 16-bit numbers fill four bytes together, so no padding comes before -7;
  // "Down" with its length and NUL ends at 25, so three bytes of padding come before the boolean.
  wire::Writer body;
  body.OpenStruct().Uint32(1).Int32(0xff54).Int16(116).Int16(-2).Int32(-7).String("Down");
  body.Bool(true).Close();
  wire::Message message = wire::MethodCall("org.a11y.atspi.Registry", "/p", "i.f", "M", &body);
  // A message with serial 0 is refused, so one is set before marshalling.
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
  // libdbus writes through an untyped pointer, as many bytes as the value's type has. The
  // variables must therefore stand in the signature's order and have exactly its widths; isText is
  // a four-byte dbus_bool_t, since a C++ bool would be overrun.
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
  // `text` points into the message, so the message is released only after the comparisons.
  dbus_message_unref(read);
}

// The other direction: libdbus builds and marshals a call, and Unmarshal must find the same fields
// and arguments in it.
TEST(DBusWire, WhatTheReferenceLibraryWritesItReads) {
  DBusMessage* call =
      dbus_message_new_method_call("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                                   "org.freedesktop.DBus.Properties", "Get");
  const char* interface = "org.a11y.atspi.Accessible";
  const char* name = "Name";
  // The arguments are passed by address, for a string the address of its pointer, and
  // DBUS_TYPE_INVALID ends the list.
  dbus_message_append_args(call, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name,
                           DBUS_TYPE_INVALID);
  // libdbus gives a serial when a connection sends the message; this one is never sent, so it is
  // set by hand.
  dbus_message_set_serial(call, 5);
  char* marshalled = nullptr;
  int length = 0;
  ASSERT_TRUE(dbus_message_marshal(call, &marshalled, &length));
  // The buffer belongs to the caller and is released with dbus_free, so the bytes are copied out
  // first, with their length, as they contain NULs.
  std::string bytes(marshalled, static_cast<std::size_t>(length));
  dbus_free(marshalled);
  dbus_message_unref(call);

  // Whole, and not before it has all come.
  std::size_t used = 0;
  // One byte short is no error: the result is empty and nothing is thrown, which is how a caller
  // tells a message still on its way from one that breaks the rules.
  EXPECT_FALSE(wire::Unmarshal(std::string_view(bytes).substr(0, bytes.size() - 1), used));
  // Bytes of a following message may already be there. They are left alone, and `used` tells where
  // they begin, so that a caller can go on from that point.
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
  // The first string takes 4 + 25 + 1 = 30 bytes, so the reader has to pass two bytes of padding
  // to find the second one at 32.
  EXPECT_EQ(body.String(), name);
}

TEST(DBusWire, BytesThatAreNoMessageAreRefused) {
  std::string bytes = wire::Marshal(Reply());
  std::size_t used = 0;
  std::string other = bytes;
  // The first byte names the byte order, 'l' or 'B'. The rest of the message stays valid, so this
  // byte alone is the cause of the refusal.
  other[0] = 'x';
  EXPECT_THROW(wire::Unmarshal(other, used), std::runtime_error);
  // A string that claims to run past the body's end.
  wire::Reader reader(
      std::string_view("\xff\x00\x00\x00"
                       "ab",
                       6));
  // The length reads as 255 with two bytes left. The view is given its size of 6 because the text
  // contains NULs, and the literal is split so that "ab" is not taken as more digits of the escape
  // before it.
  EXPECT_THROW(reader.String(), std::runtime_error);
}

// A call whose body `write` writes, in `order`.
std::string Call(const std::string& signature, const std::function<void(RawBytes&)>& write,
                 char order = 'l') {
  // The body is padded as if it began at offset 0. That holds inside the message too, since the
  // header is filled up to a multiple of eight.
  RawBytes body(order);
  write(body);
  return RawCall(order, signature, body.bytes);
}

// Whether the reference library reads the message.
bool ReferenceReads(const std::string& bytes) {
  DBusError error;
  dbus_error_init(&error);
  DBusMessage* message =
      dbus_message_demarshal(bytes.data(), static_cast<int>(bytes.size()), &error);
  // On a refusal the error owns a text that must be freed; after a success the call does nothing.
  dbus_error_free(&error);
  if (message == nullptr) {
    return false;
  }
  dbus_message_unref(message);
  return true;
}

std::string Nested(char open, char close, int depth, const std::string& inside) {
  // An array's type has no closing sign, so `close` is 0 for it: Nested('a', 0, 2, "y") gives
  // "aay", while Nested('(', ')', 2, "y") gives "((y))".
  return std::string(static_cast<std::size_t>(depth), open) + inside +
         std::string(close == 0 ? 0 : static_cast<std::size_t>(depth), close);
}

// A value of `depth` variants, each holding the next, the last a byte.
void Variants(RawBytes& body, int depth) {
  // Each pass writes only the signature of what the current variant holds. The body's own
  // signature "v" already stands for the outermost one, so 63 passes and the final "y" make 64
  // variants.
  for (int i = 0; i < depth; ++i) {
    body.Sig("v");
  }
  body.Sig("y").Byte(1);
}

// `depth` variants, each holding the next, the last 32 nested arrays, each holding the next.
void ArraysInVariants(RawBytes& body, int depth) {
  for (int i = 0; i < depth; ++i) {
    body.Sig("v");
  }
  body.Sig(Nested('a', 0, 32, "y"));
  // Each array holds just the lengths of the arrays inside it, four bytes each: the outermost says
  // 124, the innermost 0. The loop ends from within because `inside` is unsigned and would wrap
  // below zero.
  for (std::uint32_t inside = 31;; --inside) {
    body.U32(4 * inside);
    if (inside == 0) {
      break;
    }
  }
}

// One list of values is written in both orders, and both must come out as the same little-endian
// body. Most numbers have differing bytes, so one that was swapped wrongly or not at all shows.
TEST(DBusWire, ReadsEitherByteOrderAsItsOwn) {
  const auto values = [](RawBytes& b) {
    b.Byte(7).Number(0xFFFE, 2).Number(1, 4).U32(0xDEADBEEF).Number(0x0102030405060708, 8);
    b.Str("Gr\u00fc\u00dfe").Str("/a/b").Sig("a{sv}");
    b.U32(12).U32(1).U32(2).U32(3);                // ai
    b.U32(4).Number(0x0A0B, 2).Number(0x0C0D, 2);  // aq
    b.Sig("(nt)").Pad(8).Number(0xFFFD, 2).Number(0x1122334455667788, 8);
    // The empty array's length lies at 104 to 107. Its entries would be aligned to eight, so four
    // zeros follow and the last number starts at 112; a reader that passes over the padding only
    // when there are entries would read 0 there.
    b.U32(0).Pad(8);  // an empty a{sv}, padded to its first entry all the same
    b.U32(9);
  };
  const std::string signature = "yqbutsogaiaqva{sv}u";
  RawBytes little('l');
  values(little);
  for (const char order : {'l', 'B'}) {
    std::size_t used = 0;
    const std::string bytes = Call(signature, values, order);
    const auto message = wire::Unmarshal(bytes, used);
    ASSERT_TRUE(message) << order;
    EXPECT_EQ(used, bytes.size());
    EXPECT_EQ(message->kind, wire::Kind::kMethodCall);
    EXPECT_EQ(message->serial, 7u);
    EXPECT_EQ(message->path, "/a");
    EXPECT_EQ(message->interface, "org.example.Peer");
    EXPECT_EQ(message->member, "Poke");
    EXPECT_EQ(message->destination, ":1.2");
    EXPECT_EQ(message->signature, signature);
    // In this program's own order, value by value.
    EXPECT_EQ(message->body, little.bytes) << order;
    wire::Reader body(message->body);
    EXPECT_EQ(body.Byte(), 7);
    // The skip has to pass the padding byte at 1 as well as the number at 2, or the boolean would
    // be read from the wrong place.
    body.Skip("q");
    EXPECT_TRUE(body.Bool());
    EXPECT_EQ(body.Uint32(), 0xDEADBEEFu);
  }
}

TEST(DBusWire, SkipsAValueWhoeverHoldsIt) {
  const struct {
    const char* type;
    // Writes the value with its inner padding. An array's length leaves out the padding before its
    // first element: a(ii) says 16 for two structs of eight bytes, and a{s(ii)} says 16 for a key
    // of six bytes, two of padding and a struct of eight.
    std::function<void(RawBytes&)> value;
  } cases[] = {
      {"((ii)i)", [](RawBytes& b) { b.Pad(8).Pad(8).U32(1).U32(2).U32(3); }},
      {"(y(yy)y)", [](RawBytes& b) { b.Pad(8).Byte(1).Pad(8).Byte(2).Byte(3).Byte(4); }},
      {"a(ii)", [](RawBytes& b) { b.U32(16).Pad(8).U32(1).U32(2).Pad(8).U32(3).U32(4); }},
      {"a{s(ii)}", [](RawBytes& b) { b.U32(16).Pad(8).Str("k").Pad(8).U32(1).U32(2); }},
      {"(ay(s)v)",
       [](RawBytes& b) { b.Pad(8).U32(2).Byte(1).Byte(2).Pad(8).Str("in").Sig("i").U32(5); }},
      {"v", [](RawBytes& b) { b.Sig("((ii)i)").Pad(8).Pad(8).U32(1).U32(2).U32(3); }},
  };
  for (const auto& c : cases) {
    // In a variant and in a struct, with a string after: the string is where the skip ends.
    const auto write = [&c](RawBytes& b) {
      // The type's signature moves the value off its alignment: "v" takes three bytes here, so the
      // value starts at offset 3 and its own padding has to be worked out from the body's start,
      // not from the value's.
      b.Sig(c.type);
      c.value(b);
      b.Str("after").Pad(8);
      c.value(b);
      b.Str("end");
    };
    const std::string signature = std::string("vs(") + c.type + ")s";
    std::size_t used = 0;
    const auto message = wire::Unmarshal(Call(signature, write), used);
    ASSERT_TRUE(message) << c.type;
    wire::Reader body(message->body);
    // OpenVariant returns the type of what the variant holds, and Skip passes a value of that
    // type. A skip that ends a byte off would make the next String read a wrong length.
    body.Skip(body.OpenVariant());
    EXPECT_EQ(body.String(), "after") << c.type;
    body.Skip(std::string("(") + c.type + ")");
    EXPECT_EQ(body.String(), "end") << c.type;
  }
}

// Each rule a bus keeps, and the limits it sets: a message that keeps it is read, one that breaks
// it is refused, whichever byte order it comes in, as the reference library does.
TEST(DBusWire, RefusesABodyNoBusSends) {
  using W = std::function<void(RawBytes&)>;
  // The helpers return a writer that runs later, once for each byte order, so each keeps its own
  // copy of the argument.
  const auto string = [](std::string text) { return W([text](RawBytes& b) { b.Str(text); }); };
  const auto signature = [](std::string text) { return W([text](RawBytes& b) { b.Sig(text); }); };
  const auto variants = [](int depth) { return W([depth](RawBytes& b) { Variants(b, depth); }); };
  // Holds a two-byte, a three-byte and a four-byte character, so that a check that refuses too
  // much fails as well.
  const W text = string("na\u00efve \u2713 \U0001D11E");
  const struct {
    const char* what;
    std::string type;
    // Each pair is kept close, so that the refusal can come only from the rule named. In "as", the
    // string "a" takes 4 + 1 + 1 = 6 bytes, so a length of 5 ends the array inside it; in "ai", a
    // length of 6 is one and a half numbers. The bytes f4 90 80 80 would be U+110000, the first
    // past the end.
    W kept, broken;
    // False for the nesting of variants and arrays together: 32 variants and 32 arrays make the 64
    // containers allowed, and one more variant is refused by Unmarshal but read by libdbus.
    bool referenceRefuses = true;  // the reference library refuses the broken one too
  } cases[] = {
      {"a NUL in a string", "s", text, string(std::string("a\0b", 3))},
      {"a surrogate", "s", text, string("\xed\xa0\x80")},
      {"an overlong slash", "s", text, string("\xc0\xaf")},
      {"an overlong three bytes", "s", text, string("\xe0\x80\xaf")},
      {"an overlong three bytes of two", "s", text, string("\xe0\x82\x80")},
      {"an overlong four bytes", "s", text, string("\xf0\x8f\xbf\xbf")},
      {"the last surrogate", "s", text, string("\xed\xbf\xbf")},
      {"past U+10FFFF", "s", text, string("\xf4\x90\x80\x80")},
      {"a sequence cut short", "s", text, string("ab\xe2\x82")},
      {"a lone continuation", "s", text, string("\x80")},
      {"a string without its NUL", "s", text, [](RawBytes& b) { b.U32(1).Byte('a').Byte('x'); }},
      {"an object path", "o", string("/a/b_1"), string("/a/")},
      {"an object path", "o", string("/"), string("//a")},
      {"an object path", "o", string("/A9"), string("/a-b")},
      {"an object path", "o", string("/a"), string("a")},
      {"a signature", "g", signature("a{sv}(ii)"), signature("a")},
      {"an empty struct", "g", signature("(y)"), signature("()")},
      {"a struct not closed", "g", signature("(i)"), signature("(i")},
      {"a dictionary's key", "g", signature("a{sv}"), signature("a{vs}")},
      {"a dictionary outside an array", "g", signature("a{sv}"), signature("{sv}")},
      {"a dictionary of three", "g", signature("a{si}"), signature("a{sii}")},
      {"no type", "g", signature("x"), signature("z")},
      {"arrays nested", "g", signature(Nested('a', 0, 32, "y")),
       signature(Nested('a', 0, 33, "y"))},
      {"structs nested", "g", signature(Nested('(', ')', 32, "y")),
       signature(Nested('(', ')', 33, "y"))},
      {"containers nested", "v", variants(63), variants(64)},
      // The reference library counts only the variants.
      {"containers nested", "v", [](RawBytes& b) { ArraysInVariants(b, 31); },
       [](RawBytes& b) { ArraysInVariants(b, 32); }, false},
      {"a boolean", "b", [](RawBytes& b) { b.U32(1); }, [](RawBytes& b) { b.U32(2); }},
      {"padding", "(yi)", [](RawBytes& b) { b.Byte(1).U32(2); },
       [](RawBytes& b) { b.Byte(1).Byte(9).Byte(0).Byte(0).U32(2); }},
      {"an array's length", "ai", [](RawBytes& b) { b.U32(8).U32(1).U32(2); },
       [](RawBytes& b) { b.U32(6).U32(1).U32(2); }},
      {"an array's last element", "as", [](RawBytes& b) { b.U32(6).Str("a"); },
       [](RawBytes& b) { b.U32(5).Str("a"); }},
      {"a body longer than its signature", "s", text, [](RawBytes& b) { b.Str("a").Byte(0); }},
      {"a body shorter than its signature", "su", [](RawBytes& b) { b.Str("a").U32(1); },
       [](RawBytes& b) { b.Str("a"); }},
  };
  for (const auto& c : cases) {
    for (const char order : {'l', 'B'}) {
      std::size_t used = 0;
      const std::string kept = Call(c.type, c.kept, order), broken = Call(c.type, c.broken, order);
      EXPECT_NO_THROW(wire::Unmarshal(kept, used)) << c.what << " " << order;
      EXPECT_THROW(wire::Unmarshal(broken, used), std::runtime_error) << c.what << " " << order;
      EXPECT_TRUE(ReferenceReads(kept)) << c.what << " " << order;
      // Compared with the case's flag rather than with false, so the one known difference between
      // the two readers is checked too and would show if it went away.
      EXPECT_EQ(ReferenceReads(broken), !c.referenceRefuses) << c.what << " " << order;
    }
  }
}

// The header's fields, each as the message's type needs it, as the reference library reads them.
TEST(DBusWire, RefusesAHeaderNoBusSends) {
  using Fields = std::vector<RawField>;
  // Fields are given as code, type, text and number; a 'u' field leaves the text empty and uses
  // the number, here serial 3.
  const RawField path = {1, 'o', "/a"}, member = {3, 's', "Poke"};
  const RawField interface = {2, 's', "org.example.Peer"}, replyTo = {5, 'u', "", 3};
  // A call needs no interface, so these two fields are enough. The same pair is too little for a
  // signal, which must name one.
  const Fields call = {path, member};
  const struct {
    const char* what;
    std::uint8_t kind;
    Fields kept, broken;
    // Some rules are not about the fields: for those the broken message keeps valid ones and
    // differs in its serial, or in a body of four bytes that no signature describes.
    std::uint32_t brokenSerial = 1;
    std::string brokenBody = {};
  } cases[] = {
      {"a call's member", 1, call, {path}},
      {"a call's path", 1, call, {member}},
      {"a signal's interface", 4, {path, interface, member}, call},
      {"an error's name", 3, {{4, 's', "org.example.Oops"}, replyTo}, {replyTo}},
      {"an error's serial",
       3,
       {{4, 's', "org.example.Oops"}, replyTo},
       {{4, 's', "org.example.Oops"}}},
      {"a reply's serial", 2, {replyTo}, {}},
      {"a reply to no serial", 2, {replyTo}, {{5, 'u', "", 0}}},
      {"a serial", 1, call, call, 0},
      {"a message's type", 0, call, call},
      {"a field's type", 1, call, {path, {3, 'o', "/Poke"}}},
      {"a field twice", 1, call, {path, member, member}},
      {"a member's name", 1, call, {path, {3, 's', "1Poke"}}},
      {"an interface's name", 1, {path, member, interface}, {path, member, {2, 's', "org"}}},
      {"an error's name", 3, {{4, 's', "a.b"}, replyTo}, {{4, 's', "a..b"}, replyTo}},
      {"a bus name", 1, {path, member, {6, 's', ":1.2"}}, {path, member, {6, 's', "org..x"}}},
      {"a bus name", 1, {path, member, {7, 's', "a-b.c"}}, {path, member, {7, 's', "1org.x"}}},
      {"a body without a signature", 1, call, call, 1, "abcd"},
      // A field of a code not known yet is passed over; code 0 is none.
      {"a field of code 0", 1, {path, member, {200, 's', "x"}}, {path, member, {0, 's', "x"}}},
  };
  for (const auto& c : cases) {
    for (const char order : {'l', 'B'}) {
      std::size_t used = 0;
      // Type 0 is itself the broken value in its case, so the valid counterpart is sent as a call,
      // type 1.
      const std::uint8_t kind = c.kind == 0 ? 1 : c.kind;
      const std::string kept = RawMessage(order, kind, 1, c.kept, "");
      const std::string broken = RawMessage(order, c.kind, c.brokenSerial, c.broken, c.brokenBody);
      EXPECT_NO_THROW(wire::Unmarshal(kept, used)) << c.what << " " << order;
      EXPECT_THROW(wire::Unmarshal(broken, used), std::runtime_error) << c.what << " " << order;
      EXPECT_TRUE(ReferenceReads(kept)) << c.what << " " << order;
      EXPECT_FALSE(ReferenceReads(broken)) << c.what << " " << order;
    }
  }
}

// A message over the limit is refused from its first 16 bytes: nothing waits for the rest.
TEST(DBusWire, RefusesAMessageOverTheLimitsFromItsStart) {
  // The total counts 16 bytes of start, the fields and the body, against 1 << 27. The first case
  // makes (1 << 27) - 8 and passes, the second (1 << 27) + 48. With a body of 0xFFFFFFFF a 32-bit
  // sum would wrap to 23 and seem small. The last is well within the total, but its fields are an
  // array over the limit for arrays.
  const struct {
    std::uint32_t body, fields;
    bool refused;
  } cases[] = {
      {(1u << 27) - 64, 40, false}, {(1u << 27) - 8, 40, true}, {1u << 27, 0, true},
      {0xFFFFFFFF, 8, true},        {8, (1u << 26) + 8, true},
  };
  for (const auto& c : cases) {
    for (const char order : {'l', 'B'}) {
      RawBytes start(order);
      start.Byte(static_cast<std::uint8_t>(order)).Byte(1).Byte(0).Byte(1);
      // The order is body length, serial, length of the fields; with the four bytes before them
      // these make the 16 from which the whole length can be told.
      start.U32(c.body).U32(1).U32(c.fields);
      std::size_t used = 0;
      if (c.refused) {
        EXPECT_THROW(wire::Unmarshal(start.bytes, used), std::runtime_error) << c.body;
      } else {
        // The 40 bytes of fields are a multiple of eight, so no padding comes between them and the
        // body.
        EXPECT_EQ(wire::MessageLength(start.bytes), 16 + 40 + c.body);
        EXPECT_FALSE(wire::Unmarshal(start.bytes, used)) << "waits for the rest";
      }
    }
  }
  for (const std::string start : {"Bl\x01\x02", "x\x01\x00\x01", "l\x01\x00\x02"}) {
    EXPECT_THROW(wire::MessageLength(start + std::string(12, '\0')), std::runtime_error);
  }
}

// The largest array a bus passes is read; one byte more is refused.
TEST(DBusWire, AnArrayOfAtMost64MiB) {
  for (const std::size_t length : {wire::kMaxArray, wire::kMaxArray + 1}) {
    RawBytes body;
    body.U32(static_cast<std::uint32_t>(length));
    // Four bytes for the length, then the elements. Bytes need no alignment and can have any
    // value, so the array's size is all that differs between the two messages.
    body.bytes.resize(4 + length, 'x');
    std::size_t used = 0;
    // Even with its header this stays far below the limit for a whole message, so a refusal comes
    // from the array's own limit.
    const std::string bytes = RawCall('l', "ay", body.bytes);
    if (length == wire::kMaxArray) {
      EXPECT_NO_THROW(wire::Unmarshal(bytes, used));
    } else {
      EXPECT_THROW(wire::Unmarshal(bytes, used), std::runtime_error);
    }
  }
}

}  // namespace
