/*
 * Reads the arguments out of a call's body and builds the message that answers it. The readers
 * turn the wire reader's std::runtime_error into a fallback value, so a body that ends too soon
 * does not throw into the caller. Answers take their serial and destination from the call.
 */
#include "platform/fltk/atspi/protocol.h"

#include <stdexcept>

namespace platform::fltk::atspi {

std::string StringArgument(const wire::Message& message, int n) {
  try {
    wire::Reader body(message.body);
    for (int i = 0; i < n; ++i) {
      body.String();
    }
    return body.String();
  } catch (const std::runtime_error&) {
    return {};
  }
}

std::int32_t IntArgument(const wire::Message& message) {
  try {
    return message.signature.starts_with("i") ? wire::Reader(message.body).Int32() : -1;
  } catch (const std::runtime_error&) {
    return -1;
  }
}

std::vector<std::int32_t> Numbers(const wire::Message& call, std::string_view signature) {
  std::vector<std::int32_t> numbers;
  if (call.signature != signature) {
    return numbers;
  }
  try {
    wire::Reader body(call.body);
    for (const char type : signature) {
      // A uint above 2147483647 comes out negative, 4294967295 as -1, so callers cast back to
      // unsigned before checking a range.
      numbers.push_back(type == 'u'   ? static_cast<std::int32_t>(body.Uint32())
                        : type == 'b' ? static_cast<std::int32_t>(body.Bool())
                                      : body.Int32());
    }
  } catch (const std::runtime_error&) {
    // Drops what was read before the failure: callers get one number per signature character or
    // none.
    numbers.clear();
  }
  return numbers;
}

wire::Message ReplyTo(const wire::Message& call, const Writer& w) {
  wire::Message reply;
  reply.kind = wire::Kind::kMethodReturn;
  reply.replySerial = call.serial;
  reply.destination = call.sender;
  reply.signature = w.TopSignature();
  reply.body = w.Bytes();
  return reply;
}

wire::Message ErrorTo(const wire::Message& call, const char* name, const char* text) {
  Writer w;
  w.String(text);
  wire::Message error = ReplyTo(call, w);
  error.kind = wire::Kind::kError;
  error.errorName = name;
  return error;
}

}  // namespace platform::fltk::atspi
