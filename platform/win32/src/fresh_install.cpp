// The registry content of a freshly installed Windows that the stand-in starts
// from: the Winlogon key with values a new install has there. Nothing that the
// module itself writes or deletes is among them, so a test sees exactly what a
// command changed.
#include <cstring>
#include <vector>

#include "names/winlogon_names.h"
#include "standin_machine.h"

namespace win32_standin {
namespace {

std::vector<BYTE> StringData(const Text &text) {
   std::vector<BYTE> data((text.size() + 1) * sizeof(char16_t));  // with its terminator
   std::memcpy(data.data(), text.c_str(), data.size());
   return data;
}

std::vector<BYTE> DwordData(DWORD value) {
   std::vector<BYTE> data(sizeof(value));
   std::memcpy(data.data(), &value, sizeof(value));
   return data;
}

}  // namespace

const Text &WinlogonKeyPath() {
   static const Text path = u"" AUTOLOGON_WINLOGON_KEY;
   return path;
}

void InstallFreshWindows(RegistryTree &registry) {
   std::shared_ptr<KeyNode> winlogon =
       registry.Create(registry.Root(HKEY_LOCAL_MACHINE), SplitKeyPath(WinlogonKeyPath()));
   winlogon->SetValue(u"AutoRestartShell", REG_DWORD, DwordData(1));
   winlogon->SetValue(u"Background", REG_SZ, StringData(u"0 0 0"));
   winlogon->SetValue(u"CachedLogonsCount", REG_SZ, StringData(u"10"));
   winlogon->SetValue(u"DebugServerCommand", REG_SZ, StringData(u"no"));
   winlogon->SetValue(u"DisableCAD", REG_DWORD, DwordData(1));
   winlogon->SetValue(u"LegalNoticeCaption", REG_SZ, StringData(u""));
   winlogon->SetValue(u"LegalNoticeText", REG_SZ, StringData(u""));
   winlogon->SetValue(u"PasswordExpiryWarning", REG_DWORD, DwordData(5));
   winlogon->SetValue(u"PowerdownAfterShutdown", REG_SZ, StringData(u"0"));
   winlogon->SetValue(u"ReportBootOk", REG_SZ, StringData(u"1"));
   winlogon->SetValue(u"Shell", REG_SZ, StringData(u"explorer.exe"));
   winlogon->SetValue(u"ShellInfrastructure", REG_SZ, StringData(u"sihost.exe"));
   winlogon->SetValue(u"Userinit", REG_SZ, StringData(u"C:\\Windows\\system32\\userinit.exe,"));
   winlogon->SetValue(u"WinStationsDisabled", REG_SZ, StringData(u"0"));
}

}  // namespace win32_standin
