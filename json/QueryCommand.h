#pragma once

#include "base/Array.h"
#include "base/String.h"
#include "json/Expression.h"

#include <cstdint>

namespace NexluminaBootStrapper {

class JsonObject;

// A command's kind, as the web service numbers them; the system names none.
enum class QueryCommandType : int32_t {};

// What every query command holds; it writes "Id" and "CommandType" after its own members.
class QueryCommand {
public:
    String Id;
    QueryCommandType CommandType{};

protected:
    void AddCommandMembers(JsonObject& object) const;
};

// A query over rows: "Rows", "Id", "CommandType". The rows stay their caller's.
class QueryCommandRows : public QueryCommand {
public:
    // A new object, owned by the caller, holding copies of the rows.
    JsonObject* ToJsonObject() const;

    Array<JsonObject*> Rows;
};

// A query of one table: "TableName", "Expressions", "Id", "CommandType".
class QueryCommandTable : public QueryCommand {
public:
    JsonObject* ToJsonObject() const;

    String TableName;
    Array<Expression> Expressions;
};

// A query of several tables: "TablesNames", "Expressions", "Id", "CommandType".
class QueryCommandTables : public QueryCommand {
public:
    JsonObject* ToJsonObject() const;

    Array<String> TablesNames;
    Array<Expression> Expressions;
};

} // namespace NexluminaBootStrapper
