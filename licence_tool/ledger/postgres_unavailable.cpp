// Windows: the tool is built without PostgreSQL (Debian has no libpq for
// MinGW); a ledger there is an SQLite file, or the licence service's.
#include "licence_tool/ledger/database.h"

namespace sysid::licence_tool::db {

std::unique_ptr<Database> OpenPostgres(const std::string&, const std::string& where,
                                       std::string& why) {
  why = where + " is a PostgreSQL database, which this build of systemid-licence cannot use: "
                "use an SQLite ledger file here, or the Linux tool";
  return nullptr;
}

}  // namespace sysid::licence_tool::db
