#pragma once
// The fixture file of the test driver: what it answers to which call.
//
//   # comment
//   [connect]                       how connecting behaves
//   dbms: Oracle                    SQL_DBMS_NAME
//   quote: `                        SQL_IDENTIFIER_QUOTE_CHAR ("none" answers a
//                                   blank: the driver does not quote names)
//   password: secret                PWD must be this (else error: below)
//   error: 28000 1017 ORA-01017: invalid username/password; logon denied
//                                   ({PWD} in it: the password tried)
//   output: DRIVER=x;UID=scott;PWD={PWD};...  the connection string handed back
//                                   ({PWD}: the password given, in the clear)
//   rollback: 08S01 10054 Communication link failure   SQLEndTran rollback fails
//   disconnect: 08S01 10054 Communication link failure SQLDisconnect fails
//
//   [tables]                        the answer to SQLTables
//   columns: TABLE_CAT VARCHAR(128), TABLE_SCHEM VARCHAR(128), TABLE_NAME VARCHAR(128), TABLE_TYPE VARCHAR(32), REMARKS VARCHAR(254)
//   row: NULL|SCOTT|EMP|TABLE|
//
//   [columns EMP]                   the answer to SQLColumns for table EMP
//   columns: ...
//   row: ...
//
//   [sql SELECT * FROM EMP]         the answer to this statement text
//   columns: EMPNO INTEGER, ENAME VARCHAR(10), SAL NUMERIC(7,2), HIRED DATE
//   row: 7369|SMITH|800.00|1980-12-17
//   sleep: 30                       seconds before answering; SQLCancel ends it
//   error: 42000 942 ORA-00942: table or view does not exist
//   rowcount: 3                     for statements without columns
//
//   rowsleep: 0.01                  seconds before each row is fetched
//
//   [sql= Select * From "Mixed"]    matches this text with its case (runs of
//                                   blanks made one); tried before [sql ...]
//   [tables SALES]                  the answer to SQLTables for schema SALES
//   [columns SALES.EMP]             the answer to SQLColumns for SALES.EMP
//                                   (tried before [columns EMP])
//
// LOG=path in the connection string appends every statement run, exactly as
// sent, to that file, one line each: the text, then " <- " and the bound
// parameter values joined with "|" when it binds some.
// Statement texts match case-insensitively with runs of blanks made one.
// Values: NULL (or \N) is a null; dates YYYY-MM-DD, timestamps
// YYYY-MM-DD HH:MM:SS; binary as hex. Types: CHAR VARCHAR LONGVARCHAR WCHAR
// WVARCHAR WLONGVARCHAR INTEGER SMALLINT BIGINT NUMERIC DECIMAL REAL FLOAT
// DOUBLE DATE TIME TIMESTAMP BIT BINARY VARBINARY LONGVARBINARY, or a number
// (a type code the client has never seen).

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qmtest {

struct Column {
  std::string name;
  int sqlType = 12;
  unsigned long size = 0;
  int digits = 0;
};

struct Answer {
  std::vector<Column> columns;
  std::vector<std::vector<std::optional<std::string>>> rows;
  double sleepSeconds = 0;
  double rowSleepSeconds = 0;
  bool hasError = false;
  std::string errorState;
  int errorNative = 0;
  std::string errorMessage;
  long rowCount = -1;
};

struct Failure {
  std::string state;
  int native = 0;
  std::string message;
};

struct Fixture {
  std::string dbms = "Quillmoss Test";
  std::string identifierQuote = "\"";
  std::optional<std::string> password;
  Answer connect;   // its error is the connect failure
  std::optional<std::string> output;       // the output connection string
  std::optional<Failure> rollbackFailure;
  std::optional<Failure> disconnectFailure;
  std::optional<Answer> tables;
  std::map<std::string, Answer> columns;  // by upper-cased table name
  std::map<std::string, Answer> statements;  // by normalized text
  std::map<std::string, Answer> exactStatements;  // by text, blanks collapsed, case kept
  std::map<std::string, Answer> schemaTables;     // by upper-cased schema
};

// Reads `path`; on failure returns nothing and sets `error`.
std::optional<Fixture> loadFixture(const std::string& path, std::string& error);
// Upper-cased, blanks collapsed, trimmed, trailing ';' dropped.
std::string normalizeStatement(const std::string& text);
// Blanks collapsed, trimmed, trailing ';' dropped; the case kept.
std::string normalizeExact(const std::string& text);

}  // namespace qmtest
