#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz harnesses (corpus/<harness>/): valid
messages and the edge cases of the wire format, as XDR units written by hand.
Run it again after changing a case; the files are checked in. The messages
test holds every set and message seed to the wire builder (tools/wire): a
case changed or added here is changed or added there too."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def unit(value):
    return struct.pack(">I", value)


def string(text):
    data = text.encode("utf-8") if isinstance(text, str) else text
    return unit(len(data)) + data + b"\0" * ((4 - len(data) % 4) % 4)


def set_msg(user, password, version=1, present=True):
    body = string(user) + string(password) if present else b""
    return unit(version) + unit(1 if present else 0) + body


def query_msg(enabled, user):
    return unit(1) + unit(1) + unit(1 if enabled else 0) + string(user)


REQUIREMENTS = unit(1) + unit(1) + unit(1)

# The set harness reads the skipped first byte as its failure selector:
# 0 nothing, 1 and 2 the user name and password conversions, 3 to 10 the
# registry and LSA calls in order; 0x80 also seeds stale values.
SET_SEEDS = {
    "domain_backslash_user": b"\0" + set_msg("CORP\\alice", "s3cret"),
    "user_at_domain": b"\0" + set_msg("alice@corp.example", "s3cret"),
    "plain_user": b"\0" + set_msg("alice", "s3cret"),
    "two_separators": b"\0" + set_msg("A\\B@C", "pw"),
    "empty_parts": b"\0" + set_msg("\\", ""),
    "empty_password": b"\0" + set_msg("bob", ""),
    "non_ascii": b"\0" + set_msg("D\u00f6m\\\u00fcser", "p\u00e4ss\U0001F511"),
    "max_length": b"\0" + set_msg("u" * 256, "p" * 256),
    "max_bytes_two_byte_chars": b"\0" + set_msg("\u00e9" * 128, "x"),
    "invalid_utf8": b"\0" + set_msg(b"\xff\xfe", b"\xc3"),
    "length_257": b"\0" + unit(1) + unit(1) + unit(257) + b"a" * 260,
    "version_2": b"\0" + set_msg("alice", "pw", version=2),
    "absent_body": b"\0" + set_msg("", "", present=False),
    "truncated": b"\0" + set_msg("alice", "s3cret")[:13],
    "trailing_bytes": b"\0" + set_msg("alice", "pw") + b"junk",
    "leading_byte_any": b"\xa5" + set_msg("alice", "pw"),
    "empty_argument": b"",
    "leading_byte_only": b"\0",
    "stale_values": b"\x80" + set_msg("CORP\\alice", "s3cret"),
}
for selector, name in enumerate(
    ["user_conversion", "password_conversion", "open_key", "set_autoadminlogon",
     "set_domain", "set_user", "delete_count", "delete_password", "open_policy",
     "store_secret"], start=1):
    SET_SEEDS["fault_" + name] = bytes([0x80 | selector]) + set_msg("CORP\\alice", "s3cret")

MESSAGE_SEEDS = {
    "requirements": REQUIREMENTS,
    "query_abc": query_msg(True, "abc"),
    "query_empty": query_msg(False, ""),
    "query_max": query_msg(True, "q" * 256),
    "set_domain_user": set_msg("CORP\\alice", "s3cret"),
    "set_four_byte_string": set_msg("abcd", "efgh"),
    "set_version_2": set_msg("a", "b", version=2),
    "set_absent_body": set_msg("", "", present=False),
    "set_length_257": unit(1) + unit(1) + unit(257) + b"a" * 260,
    "empty": b"",
}


def reg_file(lines, bom=True, encoding="utf-16-le", eol="\r\n"):
    text = eol.join(lines) + eol
    return (b"\xff\xfe" if bom else b"") + text.encode(encoding)


WINLOGON = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon]"
HEADER = "Windows Registry Editor Version 5.00"

REG_SEEDS = {
    "after_set.reg": reg_file([
        HEADER, "",
        WINLOGON,
        '"AutoAdminLogon"="1"',
        '"DefaultDomainName"="CORP"',
        '"DefaultUserName"="alice"',
        '"Shell"="explorer.exe"',
        '"AutoRestartShell"=dword:00000001',
        "",
        '; autologon-host: LSA private data "DefaultPassword" stored, 6 code units',
    ]),
    "value_types.reg": reg_file([
        HEADER, "",
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Example]",
        '@="default value"',
        '"Quoted"="a \\"quote\\" and a \\\\ backslash"',
        '"Expand"=hex(2):25,00,50,00,41,00,54,00,48,00,25,00,00,00',
        '"Multi"=hex(7):61,00,00,00,62,00,00,00,00,00',
        '"Binary"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\',
        "  16,17,18,19",
        '"NoTerminator"=hex(1):41,00,42,00',
        '"OddBytes"=hex(1):41,00,42',
        '"Qword"=hex(b):01,00,00,00,00,00,00,00',
        '"Empty"=""',
        "",
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Example\\Sub\\Deeper]",
        "",
        "[HKEY_CURRENT_USER\\Software\\Other]",
        '"Dword"=dword:ffffffff',
    ]),
    "utf8_no_bom.reg": reg_file([HEADER, "", WINLOGON, '"DefaultUserName"="b\u00f6b"'],
                                bom=False, encoding="utf-8", eol="\n"),
    "regedit4.reg": reg_file(["REGEDIT4", "", WINLOGON, '"AutoAdminLogon"="0"'],
                             bom=False, encoding="latin-1"),
    "header_only.reg": reg_file([HEADER]),
    "unterminated_string.reg": reg_file([HEADER, "", WINLOGON, '"AutoAdminLogon"="1']),
    "continued_to_end.reg": reg_file([HEADER, "", WINLOGON, '"Bin"=hex:01,02,\\']),
    "bad_secret_record.reg": reg_file([
        HEADER, "", '; autologon-host: LSA private data "DefaultPassword" stored, 40000 code units']),
    "value_before_key.reg": reg_file([HEADER, '"Orphan"="x"']),
    "unknown_root.reg": reg_file([HEADER, "", "[HKEY_NOWHERE\\Key]", '"A"="b"']),
    "wine_export.reg": reg_file([
        HEADER, "",
        WINLOGON,
        '"LegalNoticeText"="first\\nsecond\\r\\n"',
        '"line\\nname"=dword:00000001',
        '"Bin"=hex:01,\\',
        "; a comment inside the value",
        "  02",
        '"AutoLogonCount"=-',
        '"DefaultPassword"=-',
        "",
        "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Gone]",
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Gone\\Again]",
        '"x"="1"',
        '"x"=-',
        '"x"="2"',
    ]),
    "too_deep.reg": reg_file([HEADER, "", "[HKEY_LOCAL_MACHINE" + "\\k" * 513 + "]"]),
}


def write(harness, seeds):
    directory = os.path.join(HERE, "corpus", harness)
    os.makedirs(directory, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)


write("set_command", SET_SEEDS)
write("messages", MESSAGE_SEEDS)
write("reg_state", REG_SEEDS)
