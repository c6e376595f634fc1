// Free SQL helpers shared by the stores and exported for other callers.
// SQL text is UTF-8; messages come back as UTF-16. A null connection is answered
// with SQLITE_MISUSE (21) and SQLite's text for it, never dereferenced.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "TagvaultExport.h"

struct sqlite3;

namespace tagvault {

// Opens (creating when missing) the database at the path; null on failure.
TAGVAULT_API sqlite3* OpenDB(const std::u16string& path);
TAGVAULT_API void CloseDB(sqlite3* db);
TAGVAULT_API int64_t MemoryUsed();

// Runs every statement of the text in turn, stopping at the first failure.
// On failure message receives the connection's message; otherwise it is untouched.
TAGVAULT_API int ExecuteSQLString(sqlite3* db, std::string_view sql, std::u16string& message);

// Runs a query and keeps column 0 of its last row in value (unchanged without rows).
TAGVAULT_API int ExecuteSQLQueryInt(sqlite3* db, std::string_view sql, int64_t& value,
                                    std::u16string& message);

// Run a query and add column 0 of every row whose column 0 is not null.
TAGVAULT_API int ExecuteSQLQueryString(sqlite3* db, std::string_view sql, std::set<std::u16string>& values,
                                       std::u16string& message);
TAGVAULT_API int ExecuteSQLQueryString(sqlite3* db, std::string_view sql, std::vector<std::u16string>& values,
                                       std::u16string& message);

}  // namespace tagvault
