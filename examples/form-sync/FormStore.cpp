// The SQLite side of the example: schema, sample records, reads and the one transaction of a
// submission, all through prepared statements with bound parameters.
#include "FormStore.h"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace norvik::formsync {
namespace {

// The key (record_id, name) allows one value per field and record, and is the conflict target of
// the upsert in Save. Both statements say IF NOT EXISTS, so CreateSchema can run them at each
// opening.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS records ("
    " id INTEGER PRIMARY KEY,"
    " title TEXT NOT NULL,"
    " updated TEXT);"
    "CREATE TABLE IF NOT EXISTS field_values ("
    " record_id INTEGER NOT NULL REFERENCES records(id) ON DELETE CASCADE,"
    " name TEXT NOT NULL,"
    " value TEXT NOT NULL,"
    " PRIMARY KEY (record_id, name));";

// The records a first start makes, so that the form has something to show.
struct Sample {
    long long id;
    const char* title;
    FormFields fields;
};
const Sample kSamples[] = {
    {1,
     "Ada Lovelace",
     {{"name", "Ada Lovelace"},
      {"company", "Analytical Engines Ltd"},
      {"city", "London"},
      {"notes", "The first program, 1843"}}},
    {2, "Blank record", {}},
    {3, "Blank record", {}},
};

// Finalizes at scope end, also on an exception; sqlite3_close refuses a connection that still has
// statements.
struct StatementDeleter {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// The message is copied into the exception before unwinding starts, so a ROLLBACK run by a
// Transaction on the way out cannot replace it.
[[noreturn]] void Throw(sqlite3* db, const std::string& what)
{
    throw StoreError(what + ": " + (db != nullptr ? sqlite3_errmsg(db) : "out of memory"));
}

Statement Prepare(sqlite3* db, const char* sql)
{
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) Throw(db, "prepare");
    return Statement(s);
}

// SQLITE_TRANSIENT makes SQLite copy the text before the call returns. CreateSchema needs that:
// its title is a const char* turned into a temporary string that is gone before Run.
void BindText(sqlite3* db, sqlite3_stmt* s, int index, const std::string& text)
{
    if (sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK) {
        Throw(db, "bind");
    }
}

void BindId(sqlite3* db, sqlite3_stmt* s, int index, long long id)
{
    if (sqlite3_bind_int64(s, index, id) != SQLITE_OK) Throw(db, "bind");
}

// Runs a statement that returns no rows.
void Run(sqlite3* db, sqlite3_stmt* s)
{
    if (sqlite3_step(s) != SQLITE_DONE) Throw(db, "step");
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
}

std::string ColumnText(sqlite3_stmt* s, int column)
{
    // The text is fetched before its byte count, since sqlite3_column_text may convert the value
    // and change the length. A NULL column reads as an empty string.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    return text == nullptr
               ? std::string()
               : std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(s, column)));
}

// Rolls back unless committed, so that an exception leaves the database as it was.
class Transaction {
public:
    explicit Transaction(sqlite3* db) : m_db(db)
    {
        // IMMEDIATE takes the write lock now: two submissions never interleave.
        if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
            // When BEGIN fails the constructor throws, so the destructor does not run and no
            // ROLLBACK is sent for a transaction never opened.
            Throw(db, "begin");
        }
    }
    ~Transaction()
    {
        if (!m_done) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit()
    {
        if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            Throw(m_db, "commit");
        // Reached only after a successful COMMIT; a failed one leaves m_done false and the
        // destructor rolls back.
        m_done = true;
    }

private:
    sqlite3* m_db;
    bool m_done = false;
};

}  // namespace

FormStore::FormStore(const std::string& path)
{
    // The records are the user's business: the file is private from the start (SQLite gives
    // its journal the same permissions).
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        std::ofstream(path, std::ios::app | std::ios::binary);
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, ec);
    }
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
        // A failed open can still hand back a handle; its message must be copied before the close
        // frees it.
        const std::string message = m_db != nullptr ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        m_db = nullptr;
        throw StoreError("cannot open " + path + ": " + message);
    }
    sqlite3_busy_timeout(m_db, kBusyWaitMs);
    sqlite3_extended_result_codes(m_db, 1);
    try {
        Execute("PRAGMA foreign_keys = ON");
        CreateSchema();
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the handle is
        // closed here.
        sqlite3_close(m_db);
        throw;
    }
}

FormStore::~FormStore()
{
    sqlite3_close(m_db);
}

void FormStore::Execute(const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message != nullptr ? message : "failed";
        sqlite3_free(message);
        throw StoreError(text);
    }
}

void FormStore::CreateSchema()
{
    Transaction transaction(m_db);
    Execute(kSchema);
    Statement count = Prepare(m_db, "SELECT COUNT(*) FROM records");
    if (sqlite3_step(count.get()) != SQLITE_ROW) Throw(m_db, "count");
    // The write lock is already held, so of two connections opening a new file at once the second
    // counts the three rows of the first and adds none.
    if (sqlite3_column_int64(count.get(), 0) == 0) {
        Statement record = Prepare(m_db, "INSERT INTO records (id, title) VALUES (?1, ?2)");
        Statement field =
            Prepare(m_db, "INSERT INTO field_values (record_id, name, value) VALUES (?1, ?2, ?3)");
        for (const Sample& sample : kSamples) {
            BindId(m_db, record.get(), 1, sample.id);
            BindText(m_db, record.get(), 2, sample.title);
            Run(m_db, record.get());
            for (const FormField& f : sample.fields) {
                BindId(m_db, field.get(), 1, sample.id);
                BindText(m_db, field.get(), 2, f.name);
                BindText(m_db, field.get(), 3, f.value);
                Run(m_db, field.get());
            }
        }
    }
    // The count query has stopped on its row and is still open; finalizing it lets the commit end
    // the read as well.
    count.reset();
    transaction.Commit();
}

bool FormStore::HasRecord(long long id)
{
    Statement s = Prepare(m_db, "SELECT 1 FROM records WHERE id = ?1");
    BindId(m_db, s.get(), 1, id);
    const int rc = sqlite3_step(s.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) Throw(m_db, "step");
    return rc == SQLITE_ROW;
}

FormFields FormStore::Read(long long id)
{
    // The upsert in Save updates a row in place and keeps its rowid, so a field that gets a new
    // value holds its position.
    Statement s =
        Prepare(m_db, "SELECT name, value FROM field_values WHERE record_id = ?1 ORDER BY rowid");
    BindId(m_db, s.get(), 1, id);
    FormFields fields;
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        fields.push_back({ColumnText(s.get(), 0), ColumnText(s.get(), 1)});
    }
    if (rc != SQLITE_DONE) Throw(m_db, "step");
    return fields;
}

bool FormStore::Save(long long id, const FormFields& fields, FormFields& stored)
{
    Transaction transaction(m_db);
    // Returning here rolls back the still empty transaction. The test runs under the write lock,
    // so the record cannot vanish before the rows are written.
    if (!HasRecord(id)) return false;
    Statement upsert =
        Prepare(m_db,
                "INSERT INTO field_values (record_id, name, value) VALUES (?1, ?2, ?3)"
                " ON CONFLICT (record_id, name) DO UPDATE SET value = excluded.value");
    // A name that comes twice in fields is written twice, and the later value stays.
    for (const FormField& f : fields) {
        BindId(m_db, upsert.get(), 1, id);
        BindText(m_db, upsert.get(), 2, f.name);
        BindText(m_db, upsert.get(), 3, f.value);
        Run(m_db, upsert.get());
    }
    Statement touch = Prepare(
        m_db, "UPDATE records SET updated = strftime('%Y-%m-%dT%H:%M:%SZ', 'now') WHERE id = ?1");
    BindId(m_db, touch.get(), 1, id);
    Run(m_db, touch.get());
    // Read before the commit, while the lock is held, so stored shows this submission's result and
    // not that of a later one.
    stored = Read(id);
    upsert.reset();
    touch.reset();
    transaction.Commit();
    return true;
}

}  // namespace norvik::formsync
