// FormStore: the example's database, an SQLite file of records and their field values. Each
// object is one connection for one thread (a page session opens its own); SQLite serialises
// the writers, each waiting up to kBusyWaitMs for another. Every statement has fixed text: field
// names and values reach SQL only as bound parameters. Throws StoreError when SQLite fails.
#pragma once

#include "FormFields.h"

#include <stdexcept>
#include <string>

struct sqlite3;

namespace norvik::formsync {

class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class FormStore {
public:
    /// How long a statement waits for a lock another connection holds.
    static constexpr int kBusyWaitMs = 5000;

    /// Opens the database at `path`, creating the file, its tables and the sample records
    /// when they do not exist yet.
    explicit FormStore(const std::string& path);
    ~FormStore();
    FormStore(const FormStore&) = delete;
    FormStore& operator=(const FormStore&) = delete;

    bool HasRecord(long long id);
    /// The record's field values in the order the fields were first stored.
    FormFields Read(long long id);
    /// Stores `fields` in record `id` in one transaction (a field already there gets the new
    /// value; the others keep theirs) and returns the record's values after it. False, with
    /// nothing changed, when there is no such record.
    bool Save(long long id, const FormFields& fields, FormFields& stored);

private:
    void Execute(const char* sql);
    void CreateSchema();

    sqlite3* m_db = nullptr;
};

}  // namespace norvik::formsync
