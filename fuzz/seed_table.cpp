#include "seed_table.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "names/winlogon_names.h"
#include "utf_codec.h"
#include "wire/wire_messages.h"

namespace fuzz_seeds {

namespace {

using wire::SetMessage;
using wire::Unit;

std::string Repeated(std::string_view text, int times) {
   std::string out;
   for (int i = 0; i < times; ++i) {
      out += text;
   }
   return out;
}

// Takes the version explicitly so that a seed can carry one the decoder must refuse: the messages
// harness aborts if a decode yields anything but 1.
std::string SetMessageOf(std::string userName, std::string password, std::uint32_t version) {
   return SetMessage(wire::SetRequest{std::move(userName), std::move(password), version, true});
}

constexpr std::size_t kMax = wire::kMaxMessageString;

// A length unit over the bound, followed by more bytes than it names.
const std::string kLength257 =
    Unit(1) + Unit(1) + Unit(static_cast<std::uint32_t>(kMax + 1)) + std::string(kMax + 4, 'a');

// The set harness reads the skipped first byte as its failure selector:
// 0 nothing, 1 and 2 the user name and password conversions, 3 to 10 the
// registry and LSA calls in order; 0x80 also seeds stale values.
std::string Selected(int selector, const std::string &message) {
   // The count constructor keeps selector 0 as a real zero byte. Without that byte the handler
   // would skip the first byte of the message instead. Selectors from 0x80 up may turn negative in
   // a signed char, but the harness reads the same eight bits back as unsigned.
   return std::string(1, static_cast<char>(selector)) + message;
}

void AddSetSeeds(std::vector<Seed> &seeds) {
   const std::string corpAlice = SetMessage("CORP\\alice", "s3cret");
   // The truncated entry keeps 13 message bytes: version, presence and length take four each,
   // leaving one letter of "alice". The leading byte 0xA5 has the high bit set and a low part of
   // 37, past the last failure, so it seeds stale values and injects nothing.
   const std::pair<const char *, std::string> named[] = {
       {"domain_backslash_user", Selected(0, corpAlice)},
       {"user_at_domain", Selected(0, SetMessage("alice@corp.example", "s3cret"))},
       {"plain_user", Selected(0, SetMessage("alice", "s3cret"))},
       {"two_separators", Selected(0, SetMessage("A\\B@C", "pw"))},
       {"empty_parts", Selected(0, SetMessage("\\", ""))},
       {"empty_password", Selected(0, SetMessage("bob", ""))},
       {"non_ascii",
        Selected(0, SetMessage("D\xC3\xB6m\\\xC3\xBCser", "p\xC3\xA4ss\xF0\x9F\x94\x91"))},
       {"max_length", Selected(0, SetMessage(std::string(kMax, 'u'), std::string(kMax, 'p')))},
       {"max_bytes_two_byte_chars",
        Selected(0, SetMessage(Repeated("\xC3\xA9", static_cast<int>(kMax / 2)), "x"))},
       {"invalid_utf8", Selected(0, SetMessage("\xFF\xFE", "\xC3"))},
       {"length_257", Selected(0, kLength257)},
       {"version_2", Selected(0, SetMessageOf("alice", "pw", 2))},
       {"absent_body", Selected(0, wire::AbsentBody())},
       {"truncated", Selected(0, SetMessage("alice", "s3cret").substr(0, 13))},
       {"trailing_bytes", Selected(0, SetMessage("alice", "pw") + "junk")},
       {"leading_byte_any", Selected(0xA5, SetMessage("alice", "pw"))},
       {"empty_argument", ""},
       {"leading_byte_only", std::string(1, '\0')},
       {"stale_values", Selected(0x80, corpAlice)},
   };
   // Names must be unique within a harness, because make_seeds truncates on opening and a later
   // duplicate would replace the earlier file.
   for (const auto &[name, bytes] : named) {
      seeds.push_back({"set_command", name, bytes});
   }
   // The position in this list decides the selector, so the order must follow the harness: two
   // conversions, then its table of platform faults. A name inserted or moved here would label the
   // wrong failure.
   const char *const faults[] = {"user_conversion",    "password_conversion", "open_key",
                                 "set_autoadminlogon", "set_domain",          "set_user",
                                 "delete_count",       "delete_password",     "open_policy",
                                 "store_secret"};
   int selector = 1;
   for (const char *fault : faults) {
      // The first fault gets 0x81 and the tenth 0x8A. The high bit stays set so that the stale
      // values exist when the handler reaches its delete calls.
      seeds.push_back(
          {"set_command", std::string("fault_") + fault, Selected(0x80 | selector++, corpAlice)});
   }
}

void AddMessageSeeds(std::vector<Seed> &seeds) {
   // These have no selector byte, since the messages harness decodes from the first byte. It runs
   // all three routines on each input, so a set request also exercises the other two decoders. The
   // four-byte strings need no XDR padding, unlike "s3cret", which takes two bytes of it.
   const std::pair<const char *, std::string> named[] = {
       {"requirements", wire::RequirementsReply(true)},
       {"query_abc", wire::QueryReply(true, "abc")},
       {"query_empty", wire::QueryReply(false, "")},
       {"query_max", wire::QueryReply(true, std::string(kMax, 'q'))},
       {"set_domain_user", SetMessage("CORP\\alice", "s3cret")},
       {"set_four_byte_string", SetMessage("abcd", "efgh")},
       {"set_version_2", SetMessageOf("a", "b", 2)},
       {"set_absent_body", wire::AbsentBody()},
       {"set_length_257", kLength257},
       {"empty", ""},
   };
   for (const auto &[name, bytes] : named) {
      seeds.push_back({"messages", name, bytes});
   }
}

// How a state file is written: as regedit exports it (a byte order mark,
// then UTF-16LE), or as the text's own bytes (UTF-8, or the ASCII of a
// REGEDIT4 file).
enum class Encoding { kUtf16, kAsWritten };

std::string Utf16LeWithMark(std::string_view utf8) {
   // The mark's bytes FF FE announce little-endian order, which the loop below has to match.
   std::string out = "\xFF\xFE";
   // Unsigned bytes keep values from 0x80 up from turning negative where char is signed.
   const auto *p = reinterpret_cast<const unsigned char *>(utf8.data());
   const auto *end = p + utf8.size();
   while (p < end) {
      // The table's texts are all well-formed UTF-8.
      char16_t units[2];
      // Decoding also moves p forward, which is what ends the loop. A code point above U+FFFF
      // becomes a surrogate pair, so last marks whether one or two units were written.
      const char16_t *last = utf::EncodeUtf16(utf::DecodeUtf8(p, end), units);
      for (const char16_t *unit = units; unit != last; ++unit) {
         // Low byte first: the character 1 is 0x0031 and comes out as 31 00.
         out += static_cast<char>(*unit & 0xFF);
         out += static_cast<char>(*unit >> 8);
      }
   }
   return out;
}

// The line ending follows the last line too, so continued_to_end has its backslash, then a line
// break, then nothing. An empty string in the list gives a blank line.
std::string RegFile(std::initializer_list<std::string_view> lines,
                    Encoding encoding = Encoding::kUtf16, std::string_view eol = "\r\n") {
   std::string text;
   for (std::string_view line : lines) {
      text.append(line);
      text.append(eol);
   }
   return encoding == Encoding::kUtf16 ? Utf16LeWithMark(text) : text;
}

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
// The pieces join as adjacent literals, so AUTOLOGON_WINLOGON_KEY must be a macro for a narrow
// string literal.
constexpr std::string_view kWinlogon = "[HKEY_LOCAL_MACHINE\\" AUTOLOGON_WINLOGON_KEY "]";

void AddStateFileSeeds(std::vector<Seed> &seeds) {
   // Each repeat adds a backslash and a one-letter key, giving a path 513 keys below the root.
   const std::string tooDeep = "[HKEY_LOCAL_MACHINE" + Repeated("\\k", 513) + "]";
   // Raw literals show quotes and backslashes as they stand in the file. The user name in
   // utf8_no_bom is split after \xB6 because the following b is a hex digit and would be taken
   // into the escape.
   const std::pair<const char *, std::string> named[] = {
       {"after_set.reg",
        RegFile({kHeader, "", kWinlogon, R"("AutoAdminLogon"="1")", R"("DefaultDomainName"="CORP")",
                 R"("DefaultUserName"="alice")", R"("Shell"="explorer.exe")",
                 R"("AutoRestartShell"=dword:00000001)", "",
                 R"(; autologon-host: LSA private data "DefaultPassword" stored, 6 code units)"})},
       {"value_types.reg",
        RegFile(
            {kHeader, "", R"([HKEY_LOCAL_MACHINE\SOFTWARE\Example])", R"(@="default value")",
             R"("Quoted"="a \"quote\" and a \\ backslash")",
             R"("Expand"=hex(2):25,00,50,00,41,00,54,00,48,00,25,00,00,00)",
             R"("Multi"=hex(7):61,00,00,00,62,00,00,00,00,00)",
             R"("Binary"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\)",
             "  16,17,18,19", R"("NoTerminator"=hex(1):41,00,42,00)",
             R"("OddBytes"=hex(1):41,00,42)", R"("Qword"=hex(b):01,00,00,00,00,00,00,00)",
             R"("Empty"="")", "", R"([HKEY_LOCAL_MACHINE\SOFTWARE\Example\Sub\Deeper])", "",
             R"([HKEY_CURRENT_USER\Software\Other])", R"("Dword"=dword:ffffffff)"})},
       {"utf8_no_bom.reg", RegFile({kHeader, "", kWinlogon,
                                    "\"DefaultUserName\"=\"b\xC3\xB6"
                                    "b\""},
                                   Encoding::kAsWritten, "\n")},
       {"regedit4.reg",
        RegFile({"REGEDIT4", "", kWinlogon, R"("AutoAdminLogon"="0")"}, Encoding::kAsWritten)},
       {"header_only.reg", RegFile({kHeader})},
       {"unterminated_string.reg", RegFile({kHeader, "", kWinlogon, R"("AutoAdminLogon"="1)"})},
       {"continued_to_end.reg", RegFile({kHeader, "", kWinlogon, R"("Bin"=hex:01,02,\)"})},
       {"bad_secret_record.reg",
        RegFile(
            {kHeader, "",
             R"(; autologon-host: LSA private data "DefaultPassword" stored, 40000 code units)"})},
       {"value_before_key.reg", RegFile({kHeader, R"("Orphan"="x")"})},
       {"unknown_root.reg", RegFile({kHeader, "", R"([HKEY_NOWHERE\Key])", R"("A"="b")"})},
       {"wine_export.reg",
        RegFile({kHeader, "", kWinlogon, R"("LegalNoticeText"="first\nsecond\r\n")",
                 R"("line\nname"=dword:00000001)", R"("Bin"=hex:01,\)",
                 "; a comment inside the value", "  02", R"("AutoLogonCount"=-)",
                 R"("DefaultPassword"=-)", "", R"([-HKEY_LOCAL_MACHINE\SOFTWARE\Gone])",
                 R"([HKEY_LOCAL_MACHINE\SOFTWARE\Gone\Again])", R"("x"="1")", R"("x"=-)",
                 R"("x"="2")"})},
       {"too_deep.reg", RegFile({kHeader, "", tooDeep})},
   };
   for (const auto &[name, bytes] : named) {
      seeds.push_back({"reg_state", name, bytes});
   }
}

}  // namespace

// make_seeds creates and prunes only the directories named here, so a filler using another name
// would have no directory made for it and its old files would stay.
std::vector<std::string> Harnesses() {
   return {"set_command", "messages", "reg_state"};
}

std::vector<Seed> AllSeeds() {
   std::vector<Seed> seeds;
   AddSetSeeds(seeds);
   AddMessageSeeds(seeds);
   AddStateFileSeeds(seeds);
   return seeds;
}

}  // namespace fuzz_seeds
