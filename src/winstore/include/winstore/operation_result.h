// OperationResult: what an operation of the module came to where the
// module's own memory may run out on the way. The module is built without
// C++ exceptions, so running out is a result like the others: it is passed
// up, unlogged, to the command handler, which answers it with "Out of
// memory." and FALSE and, as though an exception had left it, writes no Exit
// line.
#ifndef AUTOLOGON_WINSTORE_OPERATION_RESULT_H
#define AUTOLOGON_WINSTORE_OPERATION_RESULT_H

enum class [[nodiscard]] OperationResult : unsigned char {
   kDone,         // what was asked is done
   kFailed,       // it is not, and the failure is reported: its lines, a reply
   kOutOfMemory,  // the module's memory ran out; nothing is reported yet
};

#endif
