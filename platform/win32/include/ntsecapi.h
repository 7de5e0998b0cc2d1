/*
 * The subset of <ntsecapi.h> (LSA policy and private data) that the module
 * uses, for building on Linux against the stand-in libadvapi32. Types,
 * constants and prototypes follow the public Win32 documentation; the
 * functions answer as Windows' LSA does (the status codes of a missing
 * secret, a missing right, a bad handle), not as Wine's stub, which answers
 * every store with STATUS_OBJECT_NAME_NOT_FOUND.
 */
#ifndef AUTOLOGON_STANDIN_NTSECAPI_H
#define AUTOLOGON_STANDIN_NTSECAPI_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef LONG NTSTATUS;
typedef PVOID LSA_HANDLE;
typedef LSA_HANDLE *PLSA_HANDLE;
typedef ULONG *PULONG;

typedef struct _LSA_UNICODE_STRING {
   USHORT Length;        /* bytes, without a terminator */
   USHORT MaximumLength; /* bytes */
   WCHAR *Buffer;
} LSA_UNICODE_STRING, *PLSA_UNICODE_STRING;

typedef struct _LSA_OBJECT_ATTRIBUTES {
   ULONG Length;
   HANDLE RootDirectory;
   PLSA_UNICODE_STRING ObjectName;
   ULONG Attributes;
   PVOID SecurityDescriptor;
   PVOID SecurityQualityOfService;
} LSA_OBJECT_ATTRIBUTES, *PLSA_OBJECT_ATTRIBUTES;

#define STATUS_SUCCESS ((NTSTATUS)0x00000000L)
#define STATUS_INVALID_HANDLE ((NTSTATUS)0xC0000008L)
#define STATUS_INVALID_PARAMETER ((NTSTATUS)0xC000000DL)
#define STATUS_NO_MEMORY ((NTSTATUS)0xC0000017L)
#define STATUS_ACCESS_DENIED ((NTSTATUS)0xC0000022L)
#define STATUS_OBJECT_NAME_NOT_FOUND ((NTSTATUS)0xC0000034L)
#define STATUS_INTERNAL_ERROR ((NTSTATUS)0xC00000E5L)
#define RPC_NT_SERVER_UNAVAILABLE ((NTSTATUS)0xC0020017L)

#define POLICY_VIEW_LOCAL_INFORMATION 0x00000001L
#define POLICY_VIEW_AUDIT_INFORMATION 0x00000002L
#define POLICY_GET_PRIVATE_INFORMATION 0x00000004L
#define POLICY_TRUST_ADMIN 0x00000008L
#define POLICY_CREATE_ACCOUNT 0x00000010L
#define POLICY_CREATE_SECRET 0x00000020L
#define POLICY_CREATE_PRIVILEGE 0x00000040L
#define POLICY_SET_DEFAULT_QUOTA_LIMITS 0x00000080L
#define POLICY_SET_AUDIT_REQUIREMENTS 0x00000100L
#define POLICY_AUDIT_LOG_ADMIN 0x00000200L
#define POLICY_SERVER_ADMIN 0x00000400L
#define POLICY_LOOKUP_NAMES 0x00000800L
#define POLICY_NOTIFICATION 0x00001000L
#define POLICY_ALL_ACCESS 0x000F0FFFL
#define POLICY_READ \
   (STANDARD_RIGHTS_READ | POLICY_VIEW_AUDIT_INFORMATION | POLICY_GET_PRIVATE_INFORMATION)
#define POLICY_WRITE                                                                            \
   (STANDARD_RIGHTS_WRITE | POLICY_TRUST_ADMIN | POLICY_CREATE_ACCOUNT | POLICY_CREATE_SECRET | \
    POLICY_CREATE_PRIVILEGE | POLICY_SET_DEFAULT_QUOTA_LIMITS | POLICY_SET_AUDIT_REQUIREMENTS | \
    POLICY_AUDIT_LOG_ADMIN | POLICY_SERVER_ADMIN)
#define POLICY_EXECUTE \
   (STANDARD_RIGHTS_EXECUTE | POLICY_VIEW_LOCAL_INFORMATION | POLICY_LOOKUP_NAMES)

WINADVAPI NTSTATUS NTAPI LsaOpenPolicy(PLSA_UNICODE_STRING SystemName,
                                       PLSA_OBJECT_ATTRIBUTES ObjectAttributes,
                                       ACCESS_MASK DesiredAccess, PLSA_HANDLE PolicyHandle);
WINADVAPI NTSTATUS NTAPI LsaStorePrivateData(LSA_HANDLE PolicyHandle, PLSA_UNICODE_STRING KeyName,
                                             PLSA_UNICODE_STRING PrivateData);
WINADVAPI NTSTATUS NTAPI LsaRetrievePrivateData(LSA_HANDLE PolicyHandle,
                                                PLSA_UNICODE_STRING KeyName,
                                                PLSA_UNICODE_STRING *PrivateData);
WINADVAPI NTSTATUS NTAPI LsaEnumerateAccountRights(LSA_HANDLE PolicyHandle, PSID AccountSid,
                                                   PLSA_UNICODE_STRING *UserRights,
                                                   PULONG CountOfRights);
WINADVAPI NTSTATUS NTAPI LsaClose(LSA_HANDLE ObjectHandle);
WINADVAPI NTSTATUS NTAPI LsaFreeMemory(PVOID Buffer);

#ifdef __cplusplus
}
#endif

#endif
