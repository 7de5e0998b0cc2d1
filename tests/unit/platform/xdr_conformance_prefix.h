// Forced into every translation unit of the second build of the XDR
// primitives and the message routines: it renames their types and functions
// so that they link into one test binary next to libtirpc's.
#ifndef AUTOLOGON_TESTS_XDR_CONFORMANCE_PREFIX_H
#define AUTOLOGON_TESTS_XDR_CONFORMANCE_PREFIX_H

#define __rpc_xdr ourxdr_handle
#define xdr_ops ourxdr_ops
#define xdr_op ourxdr_op

#define xdrmem_create ourxdr_xdrmem_create
#define xdr_u_int ourxdr_u_int
#define xdr_enum ourxdr_enum
#define xdr_bool ourxdr_bool
#define xdr_string ourxdr_string
#define xdr_pointer ourxdr_pointer
#define xdr_free ourxdr_free

#define xdr_AutologonRequirementsV1 ourxdr_AutologonRequirementsV1
#define xdr_AutologonRequirementsMsg ourxdr_AutologonRequirementsMsg
#define xdr_AutologonSetV1 ourxdr_AutologonSetV1
#define xdr_AutologonSetMsg ourxdr_AutologonSetMsg
#define xdr_AutologonQueryV1 ourxdr_AutologonQueryV1
#define xdr_AutologonQueryMsg ourxdr_AutologonQueryMsg

#endif
