// The builders as strings of bytes, and a strict reader of the replies.
#include "wire/wire_messages.h"

namespace wire {

std::string Unit(std::uint32_t value) {
   std::string out;
   StringSink sink(out);
   AppendUnit(sink, value);
   return out;
}

std::string String(std::string_view text) {
   std::string out;
   StringSink sink(out);
   AppendString(sink, text);
   return out;
}

std::string SetMessage(const SetRequest &request) {
   std::string out;
   StringSink sink(out);
   AppendSetMessage(sink, request.userName, request.password, request.version, request.bodyPresent);
   return out;
}

std::string SetMessage(std::string_view userName, std::string_view password) {
   std::string out;
   StringSink sink(out);
   AppendSetMessage(sink, userName, password);
   return out;
}

std::string SetArgument(const SetRequest &request) {
   return std::string(1, request.leadingByte) + SetMessage(request);
}

std::string SetArgument(std::string_view userName, std::string_view password) {
   return std::string(1, '\0') + SetMessage(userName, password);
}

// For true and "bob" this gives 20 bytes: 00000001 00000001 00000001 00000003 626f6200.
std::string QueryReply(bool enabled, std::string_view userName) {
   return Unit(kVersion1) + Unit(1) + Unit(enabled ? 1 : 0) + String(userName);
}

std::string RequirementsReply(bool flag) {
   return Unit(kVersion1) + Unit(1) + Unit(flag ? 1 : 0);
}

// The message ends after the presence unit, so it is 8 bytes long whichever kind it stands for.
std::string AbsentBody(std::uint32_t version) {
   return Unit(version) + Unit(0);
}

Bytes AsBytes(std::string_view bytes) {
   return Bytes(bytes.begin(), bytes.end());
}

namespace {

// A cursor over a reply. Each read checks the bytes left before it touches them, so `position_`
// never passes the end and the subtraction `size() - position_` cannot wrap. A failed read may
// already have moved the cursor (Bool consumes a unit of 2 before refusing it), so a caller gives
// up at the first false. The bytes are held by reference and must outlive the reader.
class Reader {
 public:
   explicit Reader(const Bytes &bytes) : bytes_(bytes) {}

   bool Unit(std::uint32_t &value) {
      if (bytes_.size() - position_ < 4) {
         return false;
      }
      value = static_cast<std::uint32_t>(bytes_[position_]) << 24 |
              static_cast<std::uint32_t>(bytes_[position_ + 1]) << 16 |
              static_cast<std::uint32_t>(bytes_[position_ + 2]) << 8 |
              static_cast<std::uint32_t>(bytes_[position_ + 3]);
      position_ += 4;
      return true;
   }
   bool Bool(bool &value) {
      std::uint32_t unit;
      // `unit` is looked at only after Unit has filled it; the order of the two tests matters.
      if (!Unit(unit) || unit > 1) {
         return false;
      }
      value = unit == 1;
      return true;
   }
   bool String(std::string &value) {
      std::uint32_t length;
      // The length comes from the reply itself, so it is held to the bound before it is used to
      // size or copy anything.
      if (!Unit(length) || length > kMaxMessageString) {
         return false;
      }
      const std::size_t padded = length + Padding(length);
      if (bytes_.size() - position_ < padded) {
         return false;
      }
      value.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(position_),
                   bytes_.begin() + static_cast<std::ptrdiff_t>(position_ + length));
      // Steps over the padding as well: a 5-byte string moves the cursor by 8, which keeps the
      // next unit on a multiple of four.
      position_ += padded;
      return true;
   }
   // The version-1 envelope: version unit 1, presence unit 1.
   bool Envelope() {
      std::uint32_t version;
      std::uint32_t present;
      return Unit(version) && version == kVersion1 && Unit(present) && present == 1;
   }
   bool AtEnd() const { return position_ == bytes_.size(); }

 private:
   const Bytes &bytes_;
   std::size_t position_ = 0;
};

}  // namespace

std::optional<DecodedQuery> DecodeQueryReply(const Bytes &reply) {
   Reader reader(reply);
   DecodedQuery decoded{false, {}};
   // The reads run in wire order and stop at the first failure. AtEnd comes last, so a well-formed
   // message followed by extra bytes is refused too.
   if (!reader.Envelope() || !reader.Bool(decoded.enabled) || !reader.String(decoded.userName) ||
       !reader.AtEnd()) {
      return std::nullopt;
   }
   return decoded;
}

std::optional<bool> DecodeRequirementsReply(const Bytes &reply) {
   Reader reader(reply);
   bool flag = false;
   // A reply that passes is exactly 12 bytes: version, presence and flag.
   if (!reader.Envelope() || !reader.Bool(flag) || !reader.AtEnd()) {
      return std::nullopt;
   }
   return flag;
}

}  // namespace wire
