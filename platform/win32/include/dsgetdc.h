/*
 * The subset of <dsgetdc.h> (finding a domain controller) that the
 * command-line host uses, for building on Linux against the stand-in.
 * Types, constants and prototypes follow the public Win32 documentation; the
 * block DsGetDcNameW hands out is freed with NetApiBufferFree (<lm.h>).
 */
#ifndef AUTOLOGON_STANDIN_DSGETDC_H
#define AUTOLOGON_STANDIN_DSGETDC_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DS_IS_FLAT_NAME 0x00010000
#define DS_RETURN_FLAT_NAME 0x80000000

typedef struct _DOMAIN_CONTROLLER_INFOW {
   LPWSTR DomainControllerName;
   LPWSTR DomainControllerAddress;
   ULONG DomainControllerAddressType;
   GUID DomainGuid;
   LPWSTR DomainName;
   LPWSTR DnsForestName;
   ULONG Flags;
   LPWSTR DcSiteName;
   LPWSTR ClientSiteName;
} DOMAIN_CONTROLLER_INFOW, *PDOMAIN_CONTROLLER_INFOW;

WINADVAPI DWORD WINAPI DsGetDcNameW(LPCWSTR ComputerName, LPCWSTR DomainName, GUID *DomainGuid,
                                    LPCWSTR SiteName, ULONG Flags,
                                    PDOMAIN_CONTROLLER_INFOW *DomainControllerInfo);

#ifdef __cplusplus
}
#endif

#endif
