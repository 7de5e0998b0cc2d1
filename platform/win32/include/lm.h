/*
 * The subset of <lm.h> (the NETAPI32 user account functions) that the
 * command-line host uses, for building on Linux against the stand-in. Types,
 * constants and prototypes follow the public Win32 documentation; the
 * structures keep the documented members in their documented order.
 */
#ifndef AUTOLOGON_STANDIN_LM_H
#define AUTOLOGON_STANDIN_LM_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

#define NET_API_FUNCTION
typedef DWORD NET_API_STATUS;

#define NERR_Success 0
#define NERR_InternalError 2140
#define NERR_GroupNotFound 2220
#define NERR_UserNotFound 2221
#define NERR_InvalidComputer 2351

#define MAX_PREFERRED_LENGTH ((DWORD)-1)
#define TIMEQ_FOREVER ((DWORD)-1)
#define LG_INCLUDE_INDIRECT 0x0001

/* usriN_flags */
#define UF_SCRIPT 0x0001
#define UF_ACCOUNTDISABLE 0x0002
#define UF_LOCKOUT 0x0010
#define UF_PASSWD_NOTREQD 0x0020
#define UF_PASSWD_CANT_CHANGE 0x0040
#define UF_NORMAL_ACCOUNT 0x0200
#define UF_DONT_EXPIRE_PASSWD 0x10000
#define UF_PASSWORD_EXPIRED 0x800000

typedef struct _USER_INFO_0 {
   LPWSTR usri0_name;
} USER_INFO_0, *PUSER_INFO_0, *LPUSER_INFO_0;

typedef struct _USER_INFO_1 {
   LPWSTR usri1_name;
   LPWSTR usri1_password;
   DWORD usri1_password_age;
   DWORD usri1_priv;
   LPWSTR usri1_home_dir;
   LPWSTR usri1_comment;
   DWORD usri1_flags;
   LPWSTR usri1_script_path;
} USER_INFO_1, *PUSER_INFO_1, *LPUSER_INFO_1;

typedef struct _USER_INFO_2 {
   LPWSTR usri2_name;
   LPWSTR usri2_password;
   DWORD usri2_password_age;
   DWORD usri2_priv;
   LPWSTR usri2_home_dir;
   LPWSTR usri2_comment;
   DWORD usri2_flags;
   LPWSTR usri2_script_path;
   DWORD usri2_auth_flags;
   LPWSTR usri2_full_name;
   LPWSTR usri2_usr_comment;
   LPWSTR usri2_parms;
   LPWSTR usri2_workstations;
   DWORD usri2_last_logon;
   DWORD usri2_last_logoff;
   DWORD usri2_acct_expires;
   DWORD usri2_max_storage;
   DWORD usri2_units_per_week;
   PBYTE usri2_logon_hours;
   DWORD usri2_bad_pw_count;
   DWORD usri2_num_logons;
   LPWSTR usri2_logon_server;
   DWORD usri2_country_code;
   DWORD usri2_code_page;
} USER_INFO_2, *PUSER_INFO_2, *LPUSER_INFO_2;

typedef struct _USER_INFO_3 {
   LPWSTR usri3_name;
   LPWSTR usri3_password;
   DWORD usri3_password_age;
   DWORD usri3_priv;
   LPWSTR usri3_home_dir;
   LPWSTR usri3_comment;
   DWORD usri3_flags;
   LPWSTR usri3_script_path;
   DWORD usri3_auth_flags;
   LPWSTR usri3_full_name;
   LPWSTR usri3_usr_comment;
   LPWSTR usri3_parms;
   LPWSTR usri3_workstations;
   DWORD usri3_last_logon;
   DWORD usri3_last_logoff;
   DWORD usri3_acct_expires;
   DWORD usri3_max_storage;
   DWORD usri3_units_per_week;
   PBYTE usri3_logon_hours;
   DWORD usri3_bad_pw_count;
   DWORD usri3_num_logons;
   LPWSTR usri3_logon_server;
   DWORD usri3_country_code;
   DWORD usri3_code_page;
   DWORD usri3_user_id;
   DWORD usri3_primary_group_id;
   LPWSTR usri3_profile;
   LPWSTR usri3_home_dir_drive;
   DWORD usri3_password_expired;
} USER_INFO_3, *PUSER_INFO_3, *LPUSER_INFO_3;

typedef struct _USER_INFO_4 {
   LPWSTR usri4_name;
   LPWSTR usri4_password;
   DWORD usri4_password_age;
   DWORD usri4_priv;
   LPWSTR usri4_home_dir;
   LPWSTR usri4_comment;
   DWORD usri4_flags;
   LPWSTR usri4_script_path;
   DWORD usri4_auth_flags;
   LPWSTR usri4_full_name;
   LPWSTR usri4_usr_comment;
   LPWSTR usri4_parms;
   LPWSTR usri4_workstations;
   DWORD usri4_last_logon;
   DWORD usri4_last_logoff;
   DWORD usri4_acct_expires;
   DWORD usri4_max_storage;
   DWORD usri4_units_per_week;
   PBYTE usri4_logon_hours;
   DWORD usri4_bad_pw_count;
   DWORD usri4_num_logons;
   LPWSTR usri4_logon_server;
   DWORD usri4_country_code;
   DWORD usri4_code_page;
   PSID usri4_user_sid;
   DWORD usri4_primary_group_id;
   LPWSTR usri4_profile;
   LPWSTR usri4_home_dir_drive;
   DWORD usri4_password_expired;
} USER_INFO_4, *PUSER_INFO_4, *LPUSER_INFO_4;

typedef struct _USER_MODALS_INFO_3 {
   DWORD usrmod3_lockout_duration;
   DWORD usrmod3_lockout_observation_window;
   DWORD usrmod3_lockout_threshold;
} USER_MODALS_INFO_3, *PUSER_MODALS_INFO_3, *LPUSER_MODALS_INFO_3;

typedef struct _LOCALGROUP_USERS_INFO_0 {
   LPWSTR lgrui0_name;
} LOCALGROUP_USERS_INFO_0, *PLOCALGROUP_USERS_INFO_0, *LPLOCALGROUP_USERS_INFO_0;

WINADVAPI NET_API_STATUS NET_API_FUNCTION NetUserGetInfo(LPCWSTR servername, LPCWSTR username,
                                                         DWORD level, LPBYTE *bufptr);
WINADVAPI NET_API_STATUS NET_API_FUNCTION NetUserModalsGet(LPCWSTR servername, DWORD level,
                                                           LPBYTE *bufptr);
WINADVAPI NET_API_STATUS NET_API_FUNCTION
NetUserGetLocalGroups(LPCWSTR servername, LPCWSTR username, DWORD level, DWORD flags,
                      LPBYTE *bufptr, DWORD prefmaxlen, LPDWORD entriesread, LPDWORD totalentries);
WINADVAPI NET_API_STATUS NET_API_FUNCTION NetApiBufferFree(LPVOID Buffer);

#ifdef __cplusplus
}
#endif

#endif
