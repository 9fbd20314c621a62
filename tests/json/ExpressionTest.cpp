/*
 * Checks query conditions and the commands that carry them. An expression has a name, a type
 * number, two optional typed operands and a list of nested expressions; the tests follow the
 * operands through setting, copying, typed reading and JSON output. The last test puts
 * expressions, table names and rows into commands and compares the whole text, so member order and
 * spacing count as well.
 */
#include "base/Array.h"
#include "base/Exception.h"
#include "json/DateTime.h"
#include "json/Expression.h"
#include "json/JsonObject.h"
#include "json/JsonWriters.h"
#include "json/QueryCommand.h"
#include "json/Uuid.h"
#include "tests/support/Printers.h"
#include "tests/support/Units.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace NexluminaBootStrapper;

namespace {

// Takes ownership of the object and frees it once the text is made, so a ToJsonObject result can
// be passed in directly.
std::u16string ObjectText(JsonObject* object)
{
    const std::unique_ptr<JsonObject> owned(object);
    return Text(owned->ToJsonString());
}

} // namespace

TEST(Expression, WritesNameTypeAndTheOperandsThatAreSet)
{
    struct Case {
        const char* name;
        std::function<void(Expression&)> fill;
        std::u16string json;
    };
    // Operand 0 is written as Value and operand 1 as Value1, each only when set, so a lone second
    // operand appears without the first. An identifier is written as one string, its shard and its
    // id joined by a hyphen.
    const std::vector<Case> cases = {
        {"no operands", [](Expression&) {}, uR"({ "Name" : "Game.Id" , "Type" : 2 })"},
        {"an integer", [](Expression& e) { e.SetInt(0, 10); }, uR"({ "Name" : "Game.Id" , "Type" : 2 , "Value" : 10 })"},
        {"only the second operand", [](Expression& e) { e.SetBool(1, true); },
         uR"({ "Name" : "Game.Id" , "Type" : 2 , "Value1" : true })"},
        {"a text and a date", [](Expression& e) {
             e.SetString(0, String(u"a\"b\\c"));
             e.SetDateTime(1, DateTime(1000000));
         },
         uR"({ "Name" : "Game.Id" , "Type" : 2 , "Value" : "a\"b\\c" , "Value1" : "\/Date(1000000)\/" })"},
        {"a float", [](Expression& e) { e.SetFloat(0, 1.5f); }, uR"({ "Name" : "Game.Id" , "Type" : 2 , "Value" : 1.500000 })"},
        {"an identifier as text", [](Expression& e) { e.SetUuid(0, Uuid(3, String(u"0123456789abcdef0123456789abcdef"))); },
         uR"({ "Name" : "Game.Id" , "Type" : 2 , "Value" : "3-0123456789abcdef0123456789abcdef" })"},
        {"a narrow text", [](Expression& e) { e.SetText(1, "caf\xc3\xa9"); },
         u"{ \"Name\" : \"Game.Id\" , \"Type\" : 2 , \"Value1\" : \"caf\u00e9\" }"},
        {"an operand set twice keeps the last", [](Expression& e) {
             e.SetString(0, String(u"first"));
             // Changes the slot from a string to an integer, so both the old value and its type
             // code must go.
             e.SetInt(0, -4);
         },
         uR"({ "Name" : "Game.Id" , "Type" : 2 , "Value" : -4 })"},
        {"an emptied operand", [](Expression& e) {
             e.SetInt(0, 1);
             // A null value empties the slot even though the type code is a valid one, and the
             // member disappears from the JSON.
             e.SetValue(0, JsonTypeInteger, nullptr);
         },
         uR"({ "Name" : "Game.Id" , "Type" : 2 })"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Expression expression(String(u"Game.Id"), 2);
        c.fill(expression);
        EXPECT_EQ(Text(expression.ToJsonString()), c.json);
        // The typed form is the type name, a bar and the same JSON.
        EXPECT_EQ(Text(expression.ToTypedString()), u"Expression|" + c.json);
    }
}

TEST(Expression, CopiesOwnTheirOperandsAndNestedConditions)
{
    auto source = std::make_unique<Expression>(String(u"Party.Id"), 1);
    source->SetString(0, String(u"kept"));
    source->SetDateTime(1, DateTime(7));
    source->GetExpressions().Add(Expression(String(u"Party.Name"), 3));
    source->GetExpressions()[0].SetInt(0, 9);

    const Expression copy(*source);
    Expression assigned(String(u"other"), 0);
    // Gives the target an operand of another type in slot 1, so the assignment has to replace a
    // float with a date and not just fill empty slots.
    assigned.SetFloat(1, 2.0f);
    assigned = *source;
    // Destroying the source before the checks means that a copy sharing its operands or nested
    // list would now point at freed memory.
    source.reset();

    for (const Expression* e : std::vector<const Expression*>{&copy, &assigned}) {
        ASSERT_NE(e->Get<String>(0), nullptr);
        EXPECT_EQ(*e->Get<String>(0), String(u"kept"));
        ASSERT_NE(e->Get<DateTime>(1), nullptr);
        EXPECT_EQ(e->Get<DateTime>(1)->GetSeconds(), 7);
        ASSERT_EQ(e->GetExpressions().Count(), 1u);
        EXPECT_EQ(*e->GetExpressions()[0].Get<int32_t>(0), 9);
        // Nested conditions are not part of the JSON form.
        EXPECT_EQ(Text(e->ToJsonString()),
                  uR"({ "Name" : "Party.Id" , "Type" : 1 , "Value" : "kept" , "Value1" : "\/Date(7)\/" })");
    }
}

TEST(Expression, OperandsAreReadOnlyAsTheTypeTheyHold)
{
    Expression expression(String(u"x"), 0);
    EXPECT_EQ(expression.Get<String>(0), nullptr) << "empty";
    // An empty slot still reports the string code, so only a null from Get tells that it is empty.
    EXPECT_EQ(expression.GetCode(0), JsonTypeString);
    expression.SetInt(0, 5);
    EXPECT_EQ(expression.GetCode(0), JsonTypeInteger);
    EXPECT_EQ(expression.Get<String>(0), nullptr);
    // No conversion takes place on reading: an integer 5 is not available as a float.
    EXPECT_EQ(expression.Get<float>(0), nullptr);
    ASSERT_NE(expression.Get<int32_t>(0), nullptr);
    EXPECT_EQ(*expression.Get<int32_t>(0), 5);
    EXPECT_EQ(expression.Get<int32_t>(1), nullptr);
}

// A refused SetValue must neither free nor keep the pointer, because the unique_ptr below still
// owns it and deletes it at the end.
TEST(Expression, ValuesOfOtherTypesAreRefusedAndStayTheCallers)
{
    Expression expression(String(u"x"), 0);
    expression.SetBool(0, true);
    const auto value = std::make_unique<int32_t>(1);
    for (const int32_t code : {0, 1, 2, 8, -1}) {
        SCOPED_TRACE(code);
        EXPECT_THROW(expression.SetValue(0, code, value.get()), InvalidArgumentException);
        // The earlier bool has to survive each throw, so the code must be checked before the old
        // operand is dropped.
        ASSERT_NE(expression.Get<bool>(0), nullptr) << "the operand is unchanged";
    }
    // Cloning does not throw as SetValue does: an unsupported code, or a null value with a
    // supported one, gives null.
    EXPECT_EQ(Expression::CloneValue(8, value.get()), nullptr);
    EXPECT_EQ(Expression::CloneValue(JsonTypeInteger, nullptr), nullptr);
}

TEST(Expression, ListsAreWrittenAsArraysOfTheirElements)
{
    Array<Expression> list;
    EXPECT_EQ(Text(JsonWriteList(list)), u"[]");
    list.Add(Expression(String(u"a"), 1));
    list.Add(Expression(String(u"b"), 2));
    // Changes the element inside the list, and only the second one gains a Value in the output.
    list[1].SetInt(0, 3);
    EXPECT_EQ(Text(JsonWriteList(list)),
              uR"([{ "Name" : "a" , "Type" : 1 },{ "Name" : "b" , "Type" : 2 , "Value" : 3 }])");
}

TEST(QueryCommand, WritesItsOwnMembersThenIdAndCommandType)
{
    Expression condition(String(u"GameSession.Port"), 4);
    condition.SetInt(0, 80);

    QueryCommandTable table;
    table.Id = String(u"q1");
    table.CommandType = QueryCommandType{3};
    table.TableName = String(u"GameSession");
    table.Expressions.Add(condition);
    // The command's own members come first, then Id and CommandType, and the command type is
    // written as its number.
    EXPECT_EQ(ObjectText(table.ToJsonObject()),
              uR"({ "TableName" : "GameSession" , "Expressions" : )"
              uR"([{ "Name" : "GameSession.Port" , "Type" : 4 , "Value" : 80 }] , "Id" : "q1" , "CommandType" : 3 })");

    QueryCommandTables tables;
    tables.TablesNames.Add(String(u"Party"));
    tables.TablesNames.Add(String(u"PartyUser"));
    // Fields left unset are still written, as an empty array, an empty string and 0, unlike unset
    // operands of an expression.
    EXPECT_EQ(ObjectText(tables.ToJsonObject()),
              uR"({ "TablesNames" : ["Party","PartyUser"] , "Expressions" : [] , "Id" : "" , "CommandType" : 0 })");

    QueryCommandRows rows;
    JsonObject row(String(u"{\"a\":1}"));
    // The list holds the address of a local object, so neither the command nor the JSON built from
    // it may delete the row. ObjectText destroys the built object, which is why the row must go
    // into it as a copy.
    rows.Rows.Add(&row);
    rows.Rows.Add(nullptr);
    EXPECT_EQ(ObjectText(rows.ToJsonObject()), uR"({ "Rows" : [{ "a" : 1 },null] , "Id" : "" , "CommandType" : 0 })");
    EXPECT_EQ(Text(row.ToJsonString()), uR"({ "a" : 1 })") << "the caller's row is untouched";
}
