#pragma once

#include "base/Array.h"
#include "base/Relocatable.h"
#include "base/String.h"
#include "json/JsonObjectSerializable.h"
#include "json/JsonValue.h"

#include <cstdint>

namespace NexluminaBootStrapper {

class DateTime;
class Expression;
class Uuid;

// Expressions hold no pointer into themselves, so lists of them may move them as bytes.
template <>
inline constexpr bool IsRelocatable<Expression> = true;

// One condition of a query to the web service: a column name, the service's operation code and
// up to two operands, each a String, an integer, a float, a bool or a DateTime (their JsonValue
// type codes) or nothing. Held by value in lists; every copy owns its operands.
class Expression : public JsonObjectSerializable {
public:
    Expression(const String& name, int32_t type);
    Expression(const Expression& other);
    Expression& operator=(const Expression& other);
    ~Expression() override;

    String GetTypeName() const override;
    // "Name", "Type", then "Value" and "Value1" for the operands that are set.
    JsonObject* ToJsonObject() const override;
    String ToJsonString() const override;

    // which 0 is the first operand, any other the second. The expression takes the value over,
    // after freeing the operand's old one; a null value empties the operand. A value under a code
    // that is no operand type is refused (InvalidArgumentException) and stays the caller's.
    void SetValue(int32_t which, int32_t code, void* value);
    void SetInt(int32_t which, int32_t value);
    void SetFloat(int32_t which, float value);
    void SetString(int32_t which, const String& value);
    void SetBool(int32_t which, bool value);
    void SetDateTime(int32_t which, const DateTime& value);
    // The identifier's text form, as a String operand.
    void SetUuid(int32_t which, const Uuid& value);
    // A narrow text, as a String operand.
    void SetText(int32_t which, const char* value);

    // The operand's value, or null when it is empty or holds another type than T.
    template <class T>
    T* Get(int32_t which) const;
    // The operand's type code; an empty operand has the String code.
    int32_t GetCode(int32_t which) const;

    // A new copy of a value of an operand type; null for no value or another code.
    static void* CloneValue(int32_t code, const void* value);

    // Nested conditions: copied with the expression, never written to JSON.
    Array<Expression>& GetExpressions() { return expressions_; }
    const Array<Expression>& GetExpressions() const { return expressions_; }

private:
    struct Operand {
        int32_t code = JsonTypeString;
        void* value = nullptr;
    };

    Operand& OperandAt(int32_t which) { return which == 0 ? value_ : value1_; }
    const Operand& OperandAt(int32_t which) const { return which == 0 ? value_ : value1_; }
    static void Free(Operand& operand);
    static void AddOperand(JsonObject& object, const char16_t* name, const Operand& operand);
    template <class T>
    static int32_t CodeOf();

    String name_;
    int32_t type_;
    Operand value_;
    Operand value1_;
    Array<Expression> expressions_;
};

} // namespace NexluminaBootStrapper
