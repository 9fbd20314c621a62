#include "json/QueryCommand.h"

#include "json/JsonMember.h"
#include "json/JsonMemberList.h"
#include "json/JsonObject.h"
#include "json/JsonWriters.h"

#include <memory>

namespace NexluminaBootStrapper {
namespace {

JsonMember* ExpressionsMember(const Array<Expression>& expressions)
{
    auto array = std::make_unique<JsonMemberList>();
    for (const Expression& expression : expressions) {
        array->Add(new JsonMember(String(), expression.ToJsonObject()));
    }
    return new JsonMember(String(u"Expressions"), array.release());
}

} // namespace

void QueryCommand::AddCommandMembers(JsonObject& object) const
{
    object.AddMember(new JsonMember(String(u"Id"), Id));
    object.AddMember(new JsonMember(String(u"CommandType"), CommandType));
}

JsonObject* QueryCommandRows::ToJsonObject() const
{
    auto object = std::make_unique<JsonObject>();
    object->AddMember(new JsonMember(String(u"Rows"), ToJsonArray(Rows)));
    AddCommandMembers(*object);
    return object.release();
}

JsonObject* QueryCommandTable::ToJsonObject() const
{
    auto object = std::make_unique<JsonObject>();
    object->AddMember(new JsonMember(String(u"TableName"), TableName));
    object->AddMember(ExpressionsMember(Expressions));
    AddCommandMembers(*object);
    return object.release();
}

JsonObject* QueryCommandTables::ToJsonObject() const
{
    auto object = std::make_unique<JsonObject>();
    object->AddMember(new JsonMember(String(u"TablesNames"), ToJsonArray(TablesNames)));
    object->AddMember(ExpressionsMember(Expressions));
    AddCommandMembers(*object);
    return object.release();
}

} // namespace NexluminaBootStrapper
