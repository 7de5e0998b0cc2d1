// How the stand-in turns the generic rights a caller asks for into the rights
// of one kind of object, as Windows does with the object's GENERIC_MAPPING.
#ifndef WIN32_STANDIN_ACCESS_RIGHTS_H
#define WIN32_STANDIN_ACCESS_RIGHTS_H

#include <windows.h>

namespace win32_standin {

// The flags of a registry access mask that pick the 32- or 64-bit view of the
// registry: they grant no right.
constexpr REGSAM kViewFlags = KEY_WOW64_32KEY | KEY_WOW64_64KEY;

// The object's rights that GENERIC_READ, GENERIC_WRITE, GENERIC_EXECUTE and
// GENERIC_ALL stand for.
struct GenericRights {
   ACCESS_MASK read;
   ACCESS_MASK write;
   ACCESS_MASK execute;
   ACCESS_MASK all;
};

// `access` with each generic right replaced by the object's rights it stands
// for. The stand-in's caller is an administrator, so MAXIMUM_ALLOWED is every
// right of the object.
inline ACCESS_MASK MapGenericRights(ACCESS_MASK access, const GenericRights &rights) {
   const struct {
      ACCESS_MASK generic;
      ACCESS_MASK specific;
   } mapping[] = {
       {static_cast<ACCESS_MASK>(MAXIMUM_ALLOWED), rights.all},
       {static_cast<ACCESS_MASK>(GENERIC_READ), rights.read},
       {static_cast<ACCESS_MASK>(GENERIC_WRITE), rights.write},
       {static_cast<ACCESS_MASK>(GENERIC_EXECUTE), rights.execute},
       {static_cast<ACCESS_MASK>(GENERIC_ALL), rights.all},
   };
   for (const auto &entry : mapping) {
      if ((access & entry.generic) != 0) {
         access = (access & ~entry.generic) | entry.specific;
      }
   }
   return access;
}

}  // namespace win32_standin

#endif
