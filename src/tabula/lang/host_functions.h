#pragma once
// The functions the runner adds to the expression language (beside the
// procedures of the program), by their upper-case names, and the rewrite
// that lets the array functions name their array.

#include <string>
#include <string_view>

namespace tabula::lang {

// Their ids, in the order of kHostFunctionNames.
enum HostFunction : int {
  kHfError, kHfMessage, kHfLineno, kHfProgram, kHfAerror, kHfStrToFile, kHfFileToStr, kHfAdir,
  kHfMessageBox, kHfInputBox, kHfGetFile, kHfPutFile, kHfGetDir, kHfSys, kHfSqlConnect,
  kHfSqlStringConnect, kHfSqlDisconnect, kHfSqlExec, kHfSqlCommit, kHfSqlRollback, kHfSqlTables,
  kHfSqlColumns, kHfSqlSetProp, kHfSqlGetProp, kHfSqlPrepare, kHfSqlCancel,
  kHfPcount, kHfParameters,
  // The array functions (runner_arrays.cpp), kHfAlen to kHfAsubscript.
  kHfAlen, kHfAsort, kHfAdel, kHfAins, kHfAscan, kHfAcopy, kHfAelement, kHfAsubscript,
  // Table, index and environment functions (runner_functions.cpp), kHfSeek to kHfAfields.
  kHfSeek, kHfIndexSeek, kHfLookup, kHfKeyMatch, kHfRecSize, kHfHeader, kHfCpDbf, kHfIsExclusive,
  kHfIsReadOnly, kHfLupdate, kHfInkey, kHfLastKey, kHfVersion, kHfExecScript, kHfAlines, kHfRelation,
  kHfTarget, kHfIdxCollate, kHfAfields,
  // Locks (runner_locks.cpp), kHfRlock to kHfIsFlocked.
  kHfRlock, kHfLock, kHfFlock, kHfIsRlocked, kHfIsFlocked,
  kHfCount
};

inline constexpr std::string_view kHostFunctionNames[kHfCount] = {
    "ERROR", "MESSAGE", "LINENO", "PROGRAM", "AERROR", "STRTOFILE", "FILETOSTR", "ADIR",
    "MESSAGEBOX", "INPUTBOX", "GETFILE", "PUTFILE", "GETDIR", "SYS", "SQLCONNECT",
    "SQLSTRINGCONNECT", "SQLDISCONNECT", "SQLEXEC", "SQLCOMMIT", "SQLROLLBACK", "SQLTABLES",
    "SQLCOLUMNS", "SQLSETPROP", "SQLGETPROP", "SQLPREPARE", "SQLCANCEL",
    "PCOUNT", "PARAMETERS",
    "ALEN", "ASORT", "ADEL", "AINS", "ASCAN", "ACOPY", "AELEMENT", "ASUBSCRIPT",
    "SEEK", "INDEXSEEK", "LOOKUP", "KEYMATCH", "RECSIZE", "HEADER", "CPDBF", "ISEXCLUSIVE",
    "ISREADONLY", "LUPDATE", "INKEY", "LASTKEY", "VERSION", "EXECSCRIPT", "ALINES", "RELATION",
    "TARGET", "IDXCOLLATE", "AFIELDS",
    "RLOCK", "LOCK", "FLOCK", "ISRLOCKED", "ISFLOCKED"};

// The id of `upperName`, or -1.
inline int hostFunctionId(std::string_view upperName) {
  for (int i = 0; i < kHfCount; ++i)
    if (kHostFunctionNames[i] == upperName) return i;
  return -1;
}

// The array functions (AERROR(a), ADIR(a, ...), ALEN(a), ASORT(a), ACOPY(a,
// b)...) with a bare name (or @name) where they take an array get the name
// as a string, ALEN("A"): the array need not exist yet, and a name that is
// an array would otherwise give its first element. LOOKUP() gets its two
// field names so (alias.field as "ALIAS.FIELD").
std::string quoteArrayArguments(std::string_view text);

}  // namespace tabula::lang
