#include "licence_tool/ledger/sqlite_api.h"

#ifdef _WIN32
#include "sysid/machine/win/system32.h"
#endif

namespace sysid::licence_tool::sqlite {

#ifdef _WIN32

namespace {

// Each function of winsqlite3.dll in System32, all or none.
struct Loaded {
  Api api{};
  bool complete = false;
};

template <typename Function>
bool Take(Function& function, const char* name) {
  function = reinterpret_cast<Function>(
      reinterpret_cast<void (*)()>(::sysid::win::System32Function(L"winsqlite3.dll", name)));
  return function != nullptr;
}

Loaded Load() {
  Loaded loaded;
  Api& a = loaded.api;
  loaded.complete =
      Take(a.open_v2, "sqlite3_open_v2") && Take(a.close, "sqlite3_close") &&
      Take(a.errmsg, "sqlite3_errmsg") && Take(a.busy_timeout, "sqlite3_busy_timeout") &&
      Take(a.exec, "sqlite3_exec") && Take(a.prepare_v2, "sqlite3_prepare_v2") &&
      Take(a.bind_text, "sqlite3_bind_text") && Take(a.bind_null, "sqlite3_bind_null") &&
      Take(a.bind_int64, "sqlite3_bind_int64") &&
      Take(a.bind_parameter_index, "sqlite3_bind_parameter_index") &&
      Take(a.step, "sqlite3_step") && Take(a.column_text, "sqlite3_column_text") &&
      Take(a.column_bytes, "sqlite3_column_bytes") &&
      Take(a.column_int64, "sqlite3_column_int64") &&
      Take(a.column_type, "sqlite3_column_type") && Take(a.finalize, "sqlite3_finalize") &&
      Take(a.free, "sqlite3_free");
  return loaded;
}

}  // namespace

const Api* Functions(std::string& why) {
  static const Loaded loaded = Load();
  if (!loaded.complete) {
    why = "winsqlite3.dll, the SQLite of Windows 10 and later, is not in System32 here";
    return nullptr;
  }
  return &loaded.api;
}

#else

const Api* Functions(std::string&) {
  static const Api api = {
      sqlite3_open_v2,   sqlite3_close,       sqlite3_errmsg,      sqlite3_busy_timeout,
      sqlite3_exec,      sqlite3_prepare_v2,  sqlite3_bind_text,   sqlite3_bind_null,
      sqlite3_bind_int64, sqlite3_bind_parameter_index,
      sqlite3_step,      sqlite3_column_text, sqlite3_column_bytes,
      [](sqlite3_stmt* statement, int column) -> std::int64_t {
        return sqlite3_column_int64(statement, column);
      },
      sqlite3_column_type, sqlite3_finalize,  sqlite3_free,
  };
  return &api;
}

#endif

}  // namespace sysid::licence_tool::sqlite
