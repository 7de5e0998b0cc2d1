// What the LSA interface fixes and both the module and the command-line host
// rely on, held once: the longest counted string, the status of a private
// data name under which nothing is stored, and that of a refused right.
// Windows declares the statuses in <ntstatus.h>, which clashes with
// <windows.h> unless both are included in a special order; holding them here
// avoids that for both.
#ifndef AUTOLOGON_NAMES_LSA_NAMES_H
#define AUTOLOGON_NAMES_LSA_NAMES_H

// An LSA_UNICODE_STRING counts its bytes in 16 bits: it holds at most this
// many UTF-16 code units.
#define AUTOLOGON_LSA_MAX_STRING_UNITS 32767

// STATUS_OBJECT_NAME_NOT_FOUND: no private data under the name, from a
// deleting LsaStorePrivateData and from LsaRetrievePrivateData. An NTSTATUS
// (a LONG): convert it to the NTSTATUS type where it is compared.
#define AUTOLOGON_LSA_STATUS_NOTHING_STORED 0xC0000034

// STATUS_ACCESS_DENIED: the caller lacks the right the call asks for. An
// NTSTATUS, as above.
#define AUTOLOGON_LSA_STATUS_ACCESS_DENIED 0xC0000022

#endif
