// protocol/autologon.x and docs/protocol.md held to the module as it ships:
// the XDR routines that rpcgen made from the file encode the replies the
// loaded module writes byte for byte and decode them, encode set arguments
// that the module accepts, and refuse what the module refuses; every byte
// example and every failure reply text of the page is checked against the
// module too, and so are the page's largest messages.
#include <dlfcn.h>
#include <glib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "autologon.h"
#include "host_registration.h"
#include "names/rpc_names.h"
#include "names/winlogon_names.h"
#include "ostrel.h"
#include "standin_fixture.h"
#include "wide_literal.h"
#include "wire/wire_messages.h"

namespace {

static_assert(AUTOLOGON_MAX_STRING == AUTOLOGON_MAX_STRING_BYTES,
              "autologon.x bounds its strings as the module does");

using win32_standin::WideText;

constexpr char kRequirements[] = AUTOLOGON_RPC_REQUIREMENTS;
constexpr char kSet[] = AUTOLOGON_RPC_SET;
constexpr char kQuery[] = AUTOLOGON_RPC_QUERY;
constexpr char kClear[] = AUTOLOGON_RPC_CLEAR;

// ---- the generated routines ----

template <typename Message>
xdrproc_t AsProc(bool_t (*routine)(XDR *, Message *)) {
   return reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)(void)>(routine));
}

// What a generated routine encodes; nullopt when it refuses.
template <typename Message>
std::optional<std::string> Encode(bool_t (*routine)(XDR *, Message *), Message &msg) {
   std::vector<char> buffer(4096);
   XDR xdrs;
   xdrmem_create(&xdrs, buffer.data(), static_cast<u_int>(buffer.size()), XDR_ENCODE);
   const bool encoded = routine(&xdrs, &msg) != 0;
   const u_int length = xdr_getpos(&xdrs);
   xdr_destroy(&xdrs);
   if (!encoded) {
      return std::nullopt;
   }
   return std::string(buffer.data(), length);
}

// A message as a generated routine decodes it from exactly `bytes`, released
// with the same routine.
template <typename Message>
class Decoded {
 public:
   Decoded(bool_t (*routine)(XDR *, Message *), const std::string &bytes) : routine_(routine) {
      std::memset(&msg_, 0, sizeof msg_);
      // A block of exactly the message's size, so that a read past it shows.
      std::vector<char> copy(bytes.begin(), bytes.end());
      XDR xdrs;
      xdrmem_create(&xdrs, copy.data(), static_cast<u_int>(copy.size()), XDR_DECODE);
      decoded_ = routine(&xdrs, &msg_) != 0;
      allRead_ = xdr_getpos(&xdrs) == bytes.size();
      xdr_destroy(&xdrs);
   }
   ~Decoded() { xdr_free(AsProc(routine_), &msg_); }
   Decoded(const Decoded &) = delete;
   Decoded &operator=(const Decoded &) = delete;

   bool decoded() const { return decoded_; }
   bool allRead() const { return allRead_; }
   const Message &msg() const { return msg_; }

 private:
   bool_t (*routine_)(XDR *, Message *);
   Message msg_;
   bool decoded_ = false;
   bool allRead_ = false;
};

struct QueryFields {
   bool enabled;
   std::string userName;
   bool operator==(const QueryFields &other) const {
      return enabled == other.enabled && userName == other.userName;
   }
};

std::ostream &operator<<(std::ostream &out, const QueryFields &fields) {
   return out << "{enabled " << fields.enabled << ", userName \"" << fields.userName << "\"}";
}

std::optional<std::string> EncodeRequirements(bool flag) {
   AutologonRequirementsV1 body = {};
   body.requirementFlag = flag ? TRUE : FALSE;
   AutologonRequirementsMsg msg = {};
   msg.messageVersion = AUTOLOGON_V1;
   msg.AutologonRequirementsMsg_u.body = &body;
   return Encode(xdr_AutologonRequirementsMsg, msg);
}

// Nullopt unless the bytes are exactly one message with a body.
std::optional<bool> DecodeRequirements(const std::string &bytes) {
   const Decoded<AutologonRequirementsMsg> decoded(xdr_AutologonRequirementsMsg, bytes);
   const AutologonRequirementsV1 *body = decoded.msg().AutologonRequirementsMsg_u.body;
   if (!decoded.decoded() || !decoded.allRead() || body == nullptr) {
      return std::nullopt;
   }
   return body->requirementFlag != FALSE;
}

std::optional<std::string> EncodeQuery(const QueryFields &fields) {
   std::string userName = fields.userName;
   // By field name, so that the file's field order decides the bytes.
   AutologonQueryV1 body = {};
   body.enabled = fields.enabled ? TRUE : FALSE;
   body.userName = userName.data();
   AutologonQueryMsg msg = {};
   msg.messageVersion = AUTOLOGON_V1;
   msg.AutologonQueryMsg_u.body = &body;
   return Encode(xdr_AutologonQueryMsg, msg);
}

std::optional<QueryFields> DecodeQuery(const std::string &bytes) {
   const Decoded<AutologonQueryMsg> decoded(xdr_AutologonQueryMsg, bytes);
   const AutologonQueryV1 *body = decoded.msg().AutologonQueryMsg_u.body;
   if (!decoded.decoded() || !decoded.allRead() || body == nullptr) {
      return std::nullopt;
   }
   return QueryFields{body->enabled != FALSE, body->userName};
}

// The set argument: the one byte the module skips, then what the generated
// encoder writes.
std::optional<std::string> EncodeSetArgument(char leading, const std::string &userName,
                                             const std::string &password) {
   std::string user = userName;
   std::string pass = password;
   AutologonSetV1 body = {};
   body.userName = user.data();
   body.password = pass.data();
   AutologonSetMsg msg = {};
   msg.messageVersion = AUTOLOGON_V1;
   msg.AutologonSetMsg_u.body = &body;
   const std::optional<std::string> message = Encode(xdr_AutologonSetMsg, msg);
   if (!message) {
      return std::nullopt;
   }
   return std::string(1, leading) + *message;
}

// How the generated decoder reads a set argument from its second byte on.
enum class SetVerdict { kRefused, kNoBody, kBody };

SetVerdict DecodeSetArgument(const std::string &argument) {
   if (argument.empty()) {
      return SetVerdict::kRefused;
   }
   const Decoded<AutologonSetMsg> decoded(xdr_AutologonSetMsg, argument.substr(1));
   if (!decoded.decoded()) {
      return SetVerdict::kRefused;
   }
   return decoded.msg().AutologonSetMsg_u.body == nullptr ? SetVerdict::kNoBody : SetVerdict::kBody;
}

// ---- the page ----

std::string ReadFile(const char *path) {
   std::ifstream in(path, std::ios::binary);
   return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::string &ProtocolPage() {
   static const std::string page = ReadFile(AUTOLOGON_PROTOCOL_PAGE);
   return page;
}

std::vector<std::string> Lines(const std::string &text) {
   std::vector<std::string> lines;
   std::istringstream in(text);
   for (std::string line; std::getline(in, line);) {
      lines.push_back(line);
   }
   return lines;
}

bool IsHexByte(const std::string &token) {
   const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
   return token.size() == 2 && hex(token[0]) && hex(token[1]);
}

// A byte example of the page: a block opened by "```hex <name>", each line
// bytes in two lowercase hex digits, one blank apart, then two blanks and a
// note.
struct HexExample {
   std::string name;
   std::string bytes;
   std::vector<std::string> errors;  // lines that are not of that form
};

std::vector<HexExample> HexExamples() {
   static const std::string kOpen = "```hex ";
   std::vector<HexExample> examples;
   bool inBlock = false;
   for (const std::string &line : Lines(ProtocolPage())) {
      if (!inBlock) {
         if (line.rfind(kOpen, 0) == 0) {
            examples.push_back({line.substr(kOpen.size()), {}, {}});
            inBlock = true;
         }
         continue;
      }
      if (line == "```") {
         inBlock = false;
         continue;
      }
      std::istringstream tokens(line.substr(0, line.find("  ")));
      bool any = false;
      for (std::string token; tokens >> token;) {
         if (!IsHexByte(token)) {
            examples.back().errors.push_back(line);
            break;
         }
         examples.back().bytes += static_cast<char>(std::stoi(token, nullptr, 16));
         any = true;
      }
      if (!any) {
         examples.back().errors.push_back(line);
      }
   }
   if (inBlock) {
      examples.back().errors.push_back("block not closed");
   }
   return examples;
}

// The bytes of the page's example `name`; a failure unless there is exactly
// one such example, well formed.
std::string ExampleBytes(const std::string &name) {
   std::optional<std::string> bytes;
   for (const HexExample &example : HexExamples()) {
      if (example.name == name) {
         EXPECT_FALSE(bytes.has_value()) << "two examples named " << name;
         EXPECT_TRUE(example.errors.empty()) << name << ": not bytes: " << example.errors.front();
         bytes = example.bytes;
      }
   }
   EXPECT_TRUE(bytes.has_value()) << "docs/protocol.md has no example " << name;
   return bytes.value_or(std::string());
}

// The failure replies the page lists: the "| `<command>` | `<text>` | ..."
// rows of its section "Failure replies".
std::vector<std::pair<std::string, std::string>> PageReplyTexts() {
   std::vector<std::pair<std::string, std::string>> rows;
   static const std::string kStart = "| `ghi.guest.autologon.";
   bool inSection = false;
   for (const std::string &line : Lines(ProtocolPage())) {
      if (line.rfind("## ", 0) == 0) {
         inSection = line == "## Failure replies";
         continue;
      }
      if (!inSection || line.rfind(kStart, 0) != 0) {
         continue;
      }
      const std::size_t commandEnd = line.find('`', 3);
      const std::size_t textStart = line.find("| `", commandEnd);
      const std::size_t textEnd =
          textStart == std::string::npos ? textStart : line.find('`', textStart + 3);
      if (commandEnd == std::string::npos || textEnd == std::string::npos) {
         ADD_FAILURE() << "reply row not read: " << line;
         continue;
      }
      rows.emplace_back(line.substr(3, commandEnd - 3),
                        line.substr(textStart + 3, textEnd - textStart - 3));
   }
   return rows;
}

// The byte counts of the page's section "The largest messages": each row
// "| <message> | <n> bytes | ..." as (message, n).
std::vector<std::pair<std::string, std::size_t>> PageLargestMessages() {
   std::vector<std::pair<std::string, std::size_t>> rows;
   bool inSection = false;
   for (const std::string &line : Lines(ProtocolPage())) {
      if (line.rfind("## ", 0) == 0) {
         inSection = line == "## The largest messages";
         continue;
      }
      if (!inSection || line.rfind("| ", 0) != 0 || line.rfind("| message", 0) == 0 ||
          line.rfind("|---", 0) == 0) {
         continue;
      }
      const std::size_t nameEnd = line.find(" | ", 2);
      const std::size_t countEnd =
          nameEnd == std::string::npos ? nameEnd : line.find(" bytes |", nameEnd);
      if (countEnd == std::string::npos) {
         ADD_FAILURE() << "largest-message row not read: " << line;
         continue;
      }
      rows.emplace_back(line.substr(2, nameEnd - 2),
                        std::stoul(line.substr(nameEnd + 3, countEnd - nameEnd - 3)));
   }
   return rows;
}

// ---- the module ----

using host_registration::CapabilitiesCallback;
using host_registration::CapabilityEntry;
using host_registration::CommandHandler;
using host_registration::OnLoadFunction;
using host_registration::PluginRegistration;

// libautoLogon.so loaded by path and registered, as the service does.
class LoadedModule {
 public:
   LoadedModule() {
      handle_ = dlopen(AUTOLOGON_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
      if (handle_ == nullptr) {
         ADD_FAILURE() << dlerror();
         return;
      }
      auto onLoad = reinterpret_cast<OnLoadFunction>(dlsym(handle_, "TalvoOnLoad"));
      registration_ = onLoad != nullptr ? onLoad(nullptr) : nullptr;
      EXPECT_NE(registration_, nullptr);
   }
   ~LoadedModule() {
      if (registration_ != nullptr) {
         host_registration::FreeArrays(registration_);
      }
      if (handle_ != nullptr) {
         dlclose(handle_);
      }
   }
   LoadedModule(const LoadedModule &) = delete;
   LoadedModule &operator=(const LoadedModule &) = delete;

   CommandHandler Handler(const char *command) const {
      return registration_ != nullptr ? host_registration::FindHandler(registration_, command)
                                      : nullptr;
   }
   CapabilitiesCallback Capabilities() const {
      const host_registration::SignalEntry *signal =
          registration_ != nullptr
              ? host_registration::FindSignal(registration_, AUTOLOGON_SIGNAL_CAPABILITIES)
              : nullptr;
      return signal != nullptr ? reinterpret_cast<CapabilitiesCallback>(signal->callback) : nullptr;
   }

 private:
   void *handle_ = nullptr;
   PluginRegistration *registration_ = nullptr;
};

// What the service finds once a handler returned.
struct Answer {
   Bool result = FALSE;
   std::string reply;
   Bool freeReply = FALSE;
   std::vector<std::pair<std::string, int32_t>> failureReplies;  // RpcChannel_SetRetVals calls
};

constexpr char kEmptyMachineNote[] = "nothing may change on the machine";

class ProtocolTest : public StandInMachineTest {
 protected:
   static void SetUpTestSuite() { module_ = std::make_unique<LoadedModule>(); }
   static void TearDownTestSuite() { module_.reset(); }

   Answer Call(const char *command, const std::string &argument = std::string()) {
      Answer answer;
      const CommandHandler handler = module_->Handler(command);
      if (handler == nullptr) {
         ADD_FAILURE() << "no handler for " << command;
         return answer;
      }
      // A block of exactly the argument's size, so that a read past it shows.
      const std::vector<char> bytes(argument.begin(), argument.end());
      RpcCommandData data;
      std::memset(&data, 0, sizeof data);
      data.argument = bytes.empty() ? nullptr : bytes.data();
      data.argumentLength = static_cast<uint32_t>(argument.size());
      answer.result = handler(&data);
      answer.freeReply = data.freeReply;
      if (data.reply != nullptr) {
         answer.reply.assign(data.reply, data.replyLength);
      }
      if (data.freeReply == TRUE) {
         std::free(data.reply);  // as the service does once the reply is sent
      }
      answer.failureReplies = host_record::RetVals();
      return answer;
   }

   static void SeedWinlogon(const WideText &name, const WideText &text) {
      win32_standin::SeedString(HKEY_LOCAL_MACHINE, win32_standin::WinlogonPath(), name, text);
   }
   static std::optional<WideText> Winlogon(const WideText &name) {
      return win32_standin::ReadString(HKEY_LOCAL_MACHINE, win32_standin::WinlogonPath(), name);
   }
   static std::vector<WideText> WinlogonNames() {
      return win32_standin::ValueNames(HKEY_LOCAL_MACHINE, win32_standin::WinlogonPath());
   }

   static std::unique_ptr<LoadedModule> module_;
};

std::unique_ptr<LoadedModule> ProtocolTest::module_;

void ExpectSucceededWithBytes(const Answer &answer) {
   EXPECT_EQ(answer.result, TRUE);
   EXPECT_EQ(answer.freeReply, TRUE);
   EXPECT_TRUE(answer.failureReplies.empty());
}

void ExpectSucceededWithoutBytes(const Answer &answer) {
   EXPECT_EQ(answer.result, TRUE);
   EXPECT_EQ(answer.reply, "");
   EXPECT_EQ(answer.freeReply, FALSE);
   EXPECT_TRUE(answer.failureReplies.empty());
}

void ExpectFailureReply(const Answer &answer, const std::string &text) {
   EXPECT_EQ(answer.result, FALSE);
   EXPECT_EQ(answer.reply, text);
   EXPECT_EQ(answer.failureReplies, (std::vector<std::pair<std::string, int32_t>>{{text, FALSE}}));
}

// A case's test name: its label, dashes as underscores.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case> &param) {
   std::string name;
   for (const char c : std::string(param.param.label)) {
      name += c == '-' ? '_' : c;
   }
   return name;
}

// ---- the page's byte examples ----

using ReplyExampleTest = ProtocolTest;

// Each reply example is what the module writes for its machine, what the
// generated encoder writes for its fields, and decodes to those fields.
TEST_F(ReplyExampleTest, RequirementsReplyIsTheModulesAndTheGeneratedBytes) {
   const std::string example = ExampleBytes("requirements-reply");
   const Answer answer = Call(kRequirements);
   ExpectSucceededWithBytes(answer);
   EXPECT_EQ(answer.reply, example);
   EXPECT_EQ(EncodeRequirements(true), example);
   EXPECT_EQ(DecodeRequirements(answer.reply), true);
}

struct QueryExample {
   const char *label;                       // the example's name
   std::optional<WideText> autoAdminLogon;  // nullopt: no such value
   std::optional<WideText> defaultUserName;
   QueryFields fields;
};

void PrintTo(const QueryExample &c, std::ostream *out) {
   *out << c.label;
}

class QueryExampleTest : public ProtocolTest, public ::testing::WithParamInterface<QueryExample> {};

TEST_P(QueryExampleTest, IsTheModulesReplyAndTheGeneratedBytes) {
   const QueryExample &c = GetParam();
   const std::string example = ExampleBytes(c.label);
   if (c.autoAdminLogon) {
      SeedWinlogon(WL("AutoAdminLogon"), *c.autoAdminLogon);
   }
   if (c.defaultUserName) {
      SeedWinlogon(WL("DefaultUserName"), *c.defaultUserName);
   }
   const Answer answer = Call(kQuery);
   ExpectSucceededWithBytes(answer);
   EXPECT_EQ(answer.reply, example);
   EXPECT_EQ(EncodeQuery(c.fields), example);
   EXPECT_EQ(DecodeQuery(answer.reply), c.fields);
}

INSTANTIATE_TEST_SUITE_P(
    Page, QueryExampleTest,
    ::testing::Values(
        QueryExample{"query-reply-on", WideText(WL("1")), WideText(WL("abc")), {true, "abc"}},
        QueryExample{"query-reply-off", std::nullopt, std::nullopt, {false, ""}},
        QueryExample{"query-reply-utf8",
                     WideText(WL("0")),
                     WideText(WL("J\u00fcrgen")),
                     {false, "J\xc3\xbcrgen"}}),
    CaseName<QueryExample>);

using SetExampleTest = ProtocolTest;

TEST_F(SetExampleTest, AcceptedArgumentIsTheGeneratedBytesAndConfiguresTheUser) {
   const std::string example = ExampleBytes("set-argument");
   EXPECT_EQ(EncodeSetArgument(' ', "CORP\\ann", "hunter2"), example);
   EXPECT_EQ(DecodeSetArgument(example), SetVerdict::kBody);

   ExpectSucceededWithoutBytes(Call(kSet, example));
   EXPECT_EQ(Winlogon(WL("AutoAdminLogon")), WideText(WL("1")));
   EXPECT_EQ(Winlogon(WL("DefaultDomainName")), WideText(WL("CORP")));
   EXPECT_EQ(Winlogon(WL("DefaultUserName")), WideText(WL("ann")));
   EXPECT_EQ(win32_standin::ReadSecret(WL("DefaultPassword")), WideText(WL("hunter2")));
}

struct RefusedExample {
   const char *label;  // the example's name
   SetVerdict generated;
};

void PrintTo(const RefusedExample &c, std::ostream *out) {
   *out << c.label;
}

class RefusedSetExampleTest : public ProtocolTest,
                              public ::testing::WithParamInterface<RefusedExample> {};

TEST_P(RefusedSetExampleTest, IsRefusedByTheModuleAndChangesNothing) {
   const std::string example = ExampleBytes(GetParam().label);
   EXPECT_EQ(DecodeSetArgument(example), GetParam().generated);
   const std::vector<WideText> before = WinlogonNames();
   ExpectFailureReply(Call(kSet, example), "Failed to decode XDR data.");
   EXPECT_EQ(WinlogonNames(), before) << kEmptyMachineNote;
   EXPECT_TRUE(win32_standin::SecretNames().empty()) << kEmptyMachineNote;
}

INSTANTIATE_TEST_SUITE_P(
    Page, RefusedSetExampleTest,
    ::testing::Values(RefusedExample{"set-argument-no-body", SetVerdict::kNoBody},
                      RefusedExample{"set-argument-version-2", SetVerdict::kRefused},
                      RefusedExample{"set-argument-long-user-name", SetVerdict::kRefused}),
    CaseName<RefusedExample>);

// An example that no test above reads would be an unchecked claim.
TEST(ProtocolPage, HoldsOnlyExamplesThatAreChecked) {
   const std::set<std::string> checked = {"requirements-reply",     "query-reply-on",
                                          "query-reply-off",        "query-reply-utf8",
                                          "set-argument",           "set-argument-no-body",
                                          "set-argument-version-2", "set-argument-long-user-name"};
   std::multiset<std::string> found;
   for (const HexExample &example : HexExamples()) {
      found.insert(example.name);
   }
   EXPECT_EQ(found, std::multiset<std::string>(checked.begin(), checked.end()));
}

// ---- replies beyond the examples ----

struct QueryCase {
   const char *label;
   const char16_t *autoAdminLogon;
   WideText defaultUserName;
   QueryFields fields;
};

void PrintTo(const QueryCase &c, std::ostream *out) {
   *out << c.label;
}

class QueryReplyTest : public ProtocolTest, public ::testing::WithParamInterface<QueryCase> {};

// Every string length up to the bound, with and without padding.
TEST_P(QueryReplyTest, GeneratedRoutinesWriteAndReadTheModulesReply) {
   const QueryCase &c = GetParam();
   SeedWinlogon(WL("AutoAdminLogon"), c.autoAdminLogon);
   SeedWinlogon(WL("DefaultUserName"), c.defaultUserName);
   const Answer answer = Call(kQuery);
   ExpectSucceededWithBytes(answer);
   EXPECT_EQ(DecodeQuery(answer.reply), c.fields);
   EXPECT_EQ(EncodeQuery(c.fields), answer.reply);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, QueryReplyTest,
    ::testing::Values(QueryCase{"Empty", u"1", WideText(), {true, ""}},
                      QueryCase{"OneByte", u"1", WL("a"), {true, "a"}},
                      QueryCase{"FourBytesNoPadding", u"0", WL("abcd"), {false, "abcd"}},
                      QueryCase{"FiveBytes", u"1", WL("abcde"), {true, "abcde"}},
                      QueryCase{"DomainFormAsStored", u"1", WL("CORP\\ann"), {true, "CORP\\ann"}},
                      QueryCase{
                          "ZeroCodeUnitEndsIt", u"1", WideText(u"ann\0bob", 7), {true, "ann"}},
                      QueryCase{"Bound", u"1", WideText(256, u'x'), {true, std::string(256, 'x')}},
                      QueryCase{"BoundInTwoByteCharacters",
                                u"1",
                                WideText(128, u'\u00e9'),
                                {true,
                                 [] {
                                    std::string text;
                                    for (int i = 0; i < 128; ++i) {
                                       text += "\xc3\xa9";
                                    }
                                    return text;
                                 }()}}),
    CaseName<QueryCase>);

TEST_F(QueryReplyTest, UserNameOverTheBoundIsRefusedByModuleAndGeneratedEncoder) {
   for (const std::size_t characters : {std::size_t{257}, std::size_t{1000}}) {
      SeedWinlogon(WL("DefaultUserName"), WideText(characters, u'x'));
      OstrelTest_Reset();
      ExpectFailureReply(Call(kQuery), "Failed to encode XDR data.");
      EXPECT_EQ(EncodeQuery({false, std::string(characters, 'x')}), std::nullopt);
   }
}

// ---- set arguments the generated encoder writes ----

struct AcceptedCase {
   const char *label;
   char leading;
   std::string userName;
   std::string password;
   std::string trailing;  // bytes after the message
   WideText domain;
   WideText user;
   WideText passwordWide;
};

void PrintTo(const AcceptedCase &c, std::ostream *out) {
   *out << c.label;
}

class SetAcceptedTest : public ProtocolTest, public ::testing::WithParamInterface<AcceptedCase> {};

TEST_P(SetAcceptedTest, ModuleAcceptsWhatTheGeneratedEncoderWrites) {
   const AcceptedCase &c = GetParam();
   const std::optional<std::string> argument = EncodeSetArgument(c.leading, c.userName, c.password);
   ASSERT_TRUE(argument.has_value());
   ExpectSucceededWithoutBytes(Call(kSet, *argument + c.trailing));
   EXPECT_EQ(Winlogon(WL("AutoAdminLogon")), WideText(WL("1")));
   EXPECT_EQ(Winlogon(WL("DefaultDomainName")), c.domain);
   EXPECT_EQ(Winlogon(WL("DefaultUserName")), c.user);
   EXPECT_EQ(win32_standin::ReadSecret(WL("DefaultPassword")), c.passwordWide);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, SetAcceptedTest,
    ::testing::Values(AcceptedCase{"BlankFirstByte", ' ', "CORP\\ann", "hunter2", "", WL("CORP"),
                                   WL("ann"), WL("hunter2")},
                      AcceptedCase{"ZeroFirstByteEmptyPassword", '\0', "ann", "", "", WideText(),
                                   WL("ann"), WideText()},
                      AcceptedCase{"AnyFirstByteAtSign", '\xff', "ann@corp", "pw", "", WL("corp"),
                                   WL("ann"), WL("pw")},
                      AcceptedCase{"TrailingBytesIgnored", ' ', "a\\b", "x",
                                   std::string("\xde\xad\0\x01", 4), WL("a"), WL("b"), WL("x")},
                      AcceptedCase{"Utf8", ' ', "J\xc3\xbcrgen", "p\xc3\xa4ss", "", WideText(),
                                   WL("J\u00fcrgen"), WL("p\u00e4ss")},
                      AcceptedCase{"BothStringsAtTheBound", ' ', std::string(256, 'u'),
                                   std::string(256, 'p'), "", WideText(), WideText(256, u'u'),
                                   WideText(256, u'p')}),
    CaseName<AcceptedCase>);

std::string Argument(const wire::SetRequest &request) {
   return wire::SetArgument(request);
}

wire::SetRequest Request(std::string userName, std::string password) {
   wire::SetRequest request;
   request.userName = std::move(userName);
   request.password = std::move(password);
   request.leadingByte = ' ';
   return request;
}

const char kDecode[] = "Failed to decode XDR data.";
const char kUserName[] = "Failed to convert username to UTF16.";
const char kPassword[] = "Failed to convert password to UTF16.";

// ---- the largest messages of the page ----

using LargestMessageTest = ProtocolTest;

// Each figure of the page is the module's own message at its largest: the
// strings at the bound, which the module writes and acts on, and one byte
// more, which it refuses.
TEST_F(LargestMessageTest, PageFiguresAreTheModulesMessagesAtTheBound) {
   const std::string bound(AUTOLOGON_MAX_STRING, 'x');
   const std::string over(AUTOLOGON_MAX_STRING + 1, 'x');
   std::vector<std::pair<std::string, std::size_t>> measured;

   measured.emplace_back("requirements reply", Call(kRequirements).reply.size());

   SeedWinlogon(WL("DefaultUserName"), WideText(bound.size(), u'x'));
   const Answer query = Call(kQuery);
   ExpectSucceededWithBytes(query);
   measured.emplace_back("query reply", query.reply.size());

   const std::optional<std::string> set = EncodeSetArgument(' ', bound, bound);
   ASSERT_TRUE(set.has_value());
   ExpectSucceededWithoutBytes(Call(kSet, *set));
   EXPECT_EQ(Winlogon(WL("DefaultUserName")), WideText(bound.size(), u'x'));
   measured.emplace_back("set argument", set->size());
   EXPECT_EQ(PageLargestMessages(), measured);

   for (const auto &strings : {std::pair<std::string, std::string>{over, bound}, {bound, over}}) {
      win32_standin::ResetToFreshInstall();
      OstrelTest_Reset();
      ExpectFailureReply(Call(kSet, Argument(Request(strings.first, strings.second))), kDecode);
   }
}

// ---- what the set decoder does not check ----

using LenientDecodeTest = ProtocolTest;

// What the page says a peer must not rely on, as the module does it today:
// should the module start to check any of it, the page must say so.
TEST_F(LenientDecodeTest, PresenceOtherThanOnePaddingAndTrailingBytesAreNotChecked) {
   const std::string example = ExampleBytes("set-argument");
   ASSERT_EQ(example.size(), 33u);
   struct Change {
      const char *label;
      std::size_t at;  // the byte changed, or the argument's size to append
      char value;
   };
   for (const Change &change :
        {Change{"presence unit 2", 8, '\x02'}, Change{"presence unit 0x80000001", 5, '\x80'},
         Change{"padding byte not zero", 32, '\xff'},
         Change{"a byte after the message", 33, '\x07'}}) {
      SCOPED_TRACE(change.label);
      win32_standin::ResetToFreshInstall();
      OstrelTest_Reset();
      std::string argument = example;
      if (change.at == argument.size()) {
         argument += change.value;
      } else {
         argument[change.at] = change.value;
      }
      ExpectSucceededWithoutBytes(Call(kSet, argument));
      EXPECT_EQ(Winlogon(WL("DefaultDomainName")), WideText(WL("CORP")));
      EXPECT_EQ(Winlogon(WL("DefaultUserName")), WideText(WL("ann")));
      EXPECT_EQ(win32_standin::ReadSecret(WL("DefaultPassword")), WideText(WL("hunter2")));
   }
}

// ---- set arguments the module refuses ----

struct RefusedCase {
   const char *label;
   std::string argument;
   SetVerdict generated;
   const char *reply;
};

void PrintTo(const RefusedCase &c, std::ostream *out) {
   *out << c.label;
}

class SetRefusedTest : public ProtocolTest, public ::testing::WithParamInterface<RefusedCase> {};

// What the generated decoder refuses, the module refuses; what it decodes but
// the module cannot act on is refused too. Nothing changes either way.
TEST_P(SetRefusedTest, ModuleRefusesBeforeAnythingChanges) {
   const RefusedCase &c = GetParam();
   EXPECT_EQ(DecodeSetArgument(c.argument), c.generated);
   const std::vector<WideText> before = WinlogonNames();
   ExpectFailureReply(Call(kSet, c.argument), c.reply);
   EXPECT_EQ(WinlogonNames(), before) << kEmptyMachineNote;
   EXPECT_TRUE(win32_standin::SecretNames().empty()) << kEmptyMachineNote;
}

std::vector<RefusedCase> RefusedCases() {
   const std::string whole = Argument(Request("ann", "pw"));
   wire::SetRequest version2 = Request("ann", "pw");
   version2.version = 2;
   wire::SetRequest version0 = Request("ann", "pw");
   version0.version = 0;
   wire::SetRequest noBody = Request("ann", "pw");
   noBody.bodyPresent = false;
   return {
       {"NoBytes", "", SetVerdict::kRefused, kDecode},
       {"FirstByteOnly", " ", SetVerdict::kRefused, kDecode},
       {"Version2", Argument(version2), SetVerdict::kRefused, kDecode},
       {"Version0", Argument(version0), SetVerdict::kRefused, kDecode},
       {"NoBody", Argument(noBody), SetVerdict::kNoBody, kDecode},
       {"UserNameOverTheBound", Argument(Request(std::string(257, 'u'), "pw")),
        SetVerdict::kRefused, kDecode},
       {"PasswordOverTheBound", Argument(Request("ann", std::string(257, 'p'))),
        SetVerdict::kRefused, kDecode},
       {"PaddingMissing", whole.substr(0, whole.size() - 1), SetVerdict::kRefused, kDecode},
       {"PasswordMissing", whole.substr(0, whole.size() - 8), SetVerdict::kRefused, kDecode},
       {"ZeroByteInUserName", Argument(Request(std::string("an\0n", 4), "pw")), SetVerdict::kBody,
        kUserName},
       {"UserNameNotUtf8", Argument(Request("\xff", "pw")), SetVerdict::kBody, kUserName},
       {"ZeroByteInPassword", Argument(Request("ann", std::string("p\0w", 3))), SetVerdict::kBody,
        kPassword},
       {"PasswordNotUtf8", Argument(Request("ann", "\xc3")), SetVerdict::kBody, kPassword},
   };
}

INSTANTIATE_TEST_SUITE_P(Arguments, SetRefusedTest, ::testing::ValuesIn(RefusedCases()),
                         CaseName<RefusedCase>);

// ---- arguments of the commands that take none ----

using IgnoredArgumentTest = ProtocolTest;

TEST_F(IgnoredArgumentTest, RequirementsQueryAndClearAnswerAlikeWhateverCame) {
   const std::string requirements = ExampleBytes("requirements-reply");
   const std::string queryOff = ExampleBytes("query-reply-off");
   for (const std::string &argument :
        {std::string(), std::string(1, '\0'), Argument(Request("ann", "pw"))}) {
      SCOPED_TRACE(argument.size());
      win32_standin::ResetToFreshInstall();
      OstrelTest_Reset();
      const Answer requirementsAnswer = Call(kRequirements, argument);
      ExpectSucceededWithBytes(requirementsAnswer);
      EXPECT_EQ(requirementsAnswer.reply, requirements);
      const Answer queryAnswer = Call(kQuery, argument);
      ExpectSucceededWithBytes(queryAnswer);
      EXPECT_EQ(queryAnswer.reply, queryOff);
      ExpectSucceededWithoutBytes(Call(kClear, argument));
      EXPECT_EQ(Winlogon(WL("AutoAdminLogon")), WideText(WL("0")));
   }
}

// ---- the failure replies of the page ----

enum class Trigger {
   kDynXdrCreate,
   kDynXdrGrow,
   kToUtf8,
   kUserNameToUtf16,
   kPasswordToUtf16,
   kVersion2,
   kUserNameOverTheBound,
   kOpenKey,
   kSetValue,
   kDeleteValue,  // of an existing value
   kLsaStore,
   kOutOfMemory,  // not reachable in the shipped module from outside
};

struct FailureCase {
   const char *command;
   const char *text;
   Trigger trigger;
};

void PrintTo(const FailureCase &c, std::ostream *out) {
   *out << c.command << " \"" << c.text << '"';
}

// Every failure reply of each command, in the page's order.
const FailureCase kFailures[] = {
    {kRequirements, "Failed to create DynXdr.", Trigger::kDynXdrCreate},
    {kRequirements, "Failed to encode XDR data.", Trigger::kDynXdrGrow},
    {kSet, "Failed to decode XDR data.", Trigger::kVersion2},
    {kSet, "Failed to convert username to UTF16.", Trigger::kUserNameToUtf16},
    {kSet, "Failed to convert password to UTF16.", Trigger::kPasswordToUtf16},
    {kSet, "Failed to open registry key.", Trigger::kOpenKey},
    {kSet, "Failed to set registry value.", Trigger::kSetValue},
    {kSet, "Failed to delete registry value.", Trigger::kDeleteValue},
    {kSet, "Failed to set autologon password.", Trigger::kLsaStore},
    {kSet, "Out of memory.", Trigger::kOutOfMemory},
    {kQuery, "Failed to convert username to UTF8.", Trigger::kToUtf8},
    {kQuery, "Failed to create DynXdr.", Trigger::kDynXdrCreate},
    {kQuery, "Failed to encode XDR data.", Trigger::kUserNameOverTheBound},
    {kQuery, "Out of memory.", Trigger::kOutOfMemory},
    {kClear, "Failed to open registry key.", Trigger::kOpenKey},
    {kClear, "Failed to set registry value.", Trigger::kSetValue},
    {kClear, "Failed to delete registry value.", Trigger::kDeleteValue},
    {kClear, "Failed to remote default logon password.", Trigger::kLsaStore},
    {kClear, "Out of memory.", Trigger::kOutOfMemory},
};

TEST(ProtocolPage, ListsEveryFailureReplyOfEachCommand) {
   std::vector<std::pair<std::string, std::string>> expected;
   for (const FailureCase &failure : kFailures) {
      expected.emplace_back(failure.command, failure.text);
      // ASCII, as the page says: printable, no line end.
      for (const char c : std::string(failure.text)) {
         EXPECT_TRUE(c >= 0x20 && c <= 0x7e) << failure.text;
      }
   }
   EXPECT_EQ(PageReplyTexts(), expected);
}

class FailureReplyTest : public ProtocolTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureReplyTest, ModuleAnswersTheTextAndFalse) {
   const FailureCase &c = GetParam();
   const std::string argument =
       std::string(c.command) == kSet ? Argument(Request("CORP\\ann", "hunter2")) : std::string();
   using win32_standin::Fault;
   using F = win32_standin::Function;
   constexpr long kAccessDenied = 5;
   constexpr long kStatusAccessDenied = 0xC0000022;
   std::string send = argument;
   switch (c.trigger) {
      case Trigger::kDynXdrCreate:
         OstrelTest_FailNthCall(OSTREL_FAULT_DYNXDR_CREATE, 1);
         break;
      case Trigger::kDynXdrGrow:
         OstrelTest_FailNthCall(OSTREL_FAULT_DYNXDR_GROW, 1);
         break;
      case Trigger::kToUtf8:
         OstrelTest_FailNthCall(OSTREL_FAULT_TO_UTF8, 1);
         break;
      case Trigger::kUserNameToUtf16:
         OstrelTest_FailNthCall(OSTREL_FAULT_TO_UTF16, 1);
         break;
      case Trigger::kPasswordToUtf16:
         OstrelTest_FailNthCall(OSTREL_FAULT_TO_UTF16, 2);
         break;
      case Trigger::kVersion2: {
         wire::SetRequest request = Request("CORP\\ann", "hunter2");
         request.version = 2;
         send = Argument(request);
         break;
      }
      case Trigger::kUserNameOverTheBound:
         SeedWinlogon(WL("DefaultUserName"), WideText(257, u'x'));
         break;
      case Trigger::kOpenKey:
         win32_standin::InjectFault(Fault{F::RegOpenKeyExW, 1, std::nullopt, kAccessDenied});
         break;
      case Trigger::kSetValue:
         win32_standin::InjectFault(Fault{F::RegSetValueExW, 1, std::nullopt, kAccessDenied});
         break;
      case Trigger::kDeleteValue:
         SeedWinlogon(WL("DefaultPassword"), WL("left in clear text"));
         win32_standin::InjectFault(
             Fault{F::RegDeleteValueW, 1, WideText(WL("DefaultPassword")), kAccessDenied});
         break;
      case Trigger::kLsaStore:
         win32_standin::InjectFault(
             Fault{F::LsaStorePrivateData, 1, std::nullopt, kStatusAccessDenied});
         break;
      case Trigger::kOutOfMemory: {
         // The shipped module takes its memory from the C runtime's malloc,
         // which a test cannot make fail from outside; the commands tests
         // reach this reply in the static library. Here: the text is the
         // module's, byte for byte.
         const std::string module = ReadFile(AUTOLOGON_MODULE_PATH);
         EXPECT_NE(module.find(std::string(c.text) + '\0'), std::string::npos);
         return;
      }
   }
   ExpectFailureReply(Call(c.command, send), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Page, FailureReplyTest, ::testing::ValuesIn(kFailures),
    [](const ::testing::TestParamInfo<FailureCase> &param) {
       std::string name =
           std::string(param.param.command).substr(sizeof "ghi.guest.autologon." - 1);
       for (const char c : std::string(param.param.text)) {
          if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
             name += c;
          }
       }
       return name;
    });

// ---- the signal ----

using CapabilitiesTest = ProtocolTest;

// No bytes: a record in memory, as the page gives it.
TEST_F(CapabilitiesTest, RecordIsKind2Index25ValueFromTheFlag) {
   const CapabilitiesCallback capabilities = module_->Capabilities();
   ASSERT_NE(capabilities, nullptr);
   for (const auto &[flag, value] : {std::pair<Bool, uint32_t>{0, 0}, {1, 1}, {7, 1}}) {
      GArray *reported = capabilities(nullptr, nullptr, flag, nullptr);
      ASSERT_NE(reported, nullptr);
      ASSERT_EQ(reported->len, 1u);
      const CapabilityEntry &entry = g_array_index(reported, CapabilityEntry, 0);
      EXPECT_EQ(entry.kind, 2u);
      EXPECT_EQ(entry.name, nullptr);
      EXPECT_EQ(entry.index, 25u);
      EXPECT_EQ(entry.value, value) << "flag " << flag;
      g_array_free(reported, TRUE);
   }
}

}  // namespace
