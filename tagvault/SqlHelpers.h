// Statement builders and small helpers the stores share (not exported).
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace tagvault {

// The connection's message, or SQLite's text for misuse when there is no connection.
std::u16string ConnectionMessage(sqlite3* db);
std::u16string ResultMessage(int result);

// Column names of a table (Part of every search store's start-up). Missing
// table: 0 and names untouched; failing read: 1 with the connection's message.
int GetColumnNames(sqlite3* db, std::string_view table, std::vector<std::u16string>& names,
                   std::u16string& message);

int CreateUIDTable(sqlite3* db, std::string_view table, std::u16string& message);
void BuildFTS3TableStatement(std::string_view table, const std::vector<std::u16string>& columns,
                             std::string& out);
int CreateFTS3Table(sqlite3* db, std::string_view table, const std::vector<std::u16string>& columns,
                    std::u16string& message);
int CreateTempTable(sqlite3* db, std::string_view table, const std::vector<std::u16string>& columns,
                    std::u16string& message);
int CreateWordSuffixTable(sqlite3* db, std::string_view table, bool withIndex, std::u16string& message);
int CreateWordSuffixIndex(sqlite3* db, std::string_view table, std::u16string& message);
int DropWordSuffixIndex(sqlite3* db, std::string_view table, std::u16string& message);
int DropTable(sqlite3* db, std::string_view table, std::u16string& message);
int Vacuum(sqlite3* db, std::u16string& message);

// A column name as an SQL identifier between double quotes.
std::string QuoteIdentifier(const std::u16string& name);

// Escapes '\', '%' and '_' so that "x LIKE ? ESCAPE '\'" compares the text
// itself (ASCII letters still without regard to case).
std::u16string EscapeLike(const std::u16string& text);
inline constexpr std::string_view kLikeEscape = " ESCAPE '\\'";

}  // namespace tagvault
