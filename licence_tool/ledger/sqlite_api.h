// The few SQLite functions the ledger uses, as one table of functions: on
// Linux Debian's libsqlite3, linked as usual; on Windows winsqlite3.dll, the
// SQLite that Windows 10 and later ship, taken from System32 alone at run
// time (as sysid/machine/win/system32.h takes bcrypt.dll), since there is no SQLite
// to link for MinGW. Where it cannot be had the table is missing and says why.
#pragma once

#include <cstdint>
#include <string>

#ifdef _WIN32
#include <windows.h>
#define SYSID_SQLITE_CALL WINAPI  // winsqlite3.dll's functions are __stdcall
struct sqlite3;
struct sqlite3_stmt;
#else
#include <sqlite3.h>
#define SYSID_SQLITE_CALL
#endif

namespace sysid::licence_tool::sqlite {

// The values of sqlite3.h that the ledger uses (part of SQLite's stable
// interface, the same in every build of it).
inline constexpr int kOk = 0;
inline constexpr int kBusy = 5;
inline constexpr int kLocked = 6;
inline constexpr int kRow = 100;
inline constexpr int kDone = 101;
inline constexpr int kOpenReadOnly = 0x01;
inline constexpr int kOpenReadWrite = 0x02;
inline constexpr int kOpenCreate = 0x04;
inline constexpr int kOpenFullMutex = 0x00010000;
inline constexpr int kNull = 5;  // a column's type

using Destructor = void(SYSID_SQLITE_CALL*)(void*);

struct Api {
  int(SYSID_SQLITE_CALL* open_v2)(const char*, sqlite3**, int, const char*);
  int(SYSID_SQLITE_CALL* close)(sqlite3*);
  const char*(SYSID_SQLITE_CALL* errmsg)(sqlite3*);
  int(SYSID_SQLITE_CALL* busy_timeout)(sqlite3*, int);
  int(SYSID_SQLITE_CALL* exec)(sqlite3*, const char*, int (*)(void*, int, char**, char**),
                                void*, char**);
  int(SYSID_SQLITE_CALL* prepare_v2)(sqlite3*, const char*, int, sqlite3_stmt**, const char**);
  int(SYSID_SQLITE_CALL* bind_text)(sqlite3_stmt*, int, const char*, int, Destructor);
  int(SYSID_SQLITE_CALL* bind_null)(sqlite3_stmt*, int);
  int(SYSID_SQLITE_CALL* bind_int64)(sqlite3_stmt*, int, long long);
  int(SYSID_SQLITE_CALL* bind_parameter_index)(sqlite3_stmt*, const char*);
  int(SYSID_SQLITE_CALL* step)(sqlite3_stmt*);
  const unsigned char*(SYSID_SQLITE_CALL* column_text)(sqlite3_stmt*, int);
  int(SYSID_SQLITE_CALL* column_bytes)(sqlite3_stmt*, int);
  std::int64_t(SYSID_SQLITE_CALL* column_int64)(sqlite3_stmt*, int);
  int(SYSID_SQLITE_CALL* column_type)(sqlite3_stmt*, int);
  int(SYSID_SQLITE_CALL* finalize)(sqlite3_stmt*);
  void(SYSID_SQLITE_CALL* free)(void*);
};

// The functions, or nullptr with `why` (one sentence) when SQLite cannot be
// had on this computer.
const Api* Functions(std::string& why);

// SQLITE_TRANSIENT: SQLite copies the bound text.
inline Destructor Transient() { return reinterpret_cast<Destructor>(static_cast<std::intptr_t>(-1)); }

}  // namespace sysid::licence_tool::sqlite
