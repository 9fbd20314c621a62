#include "json/Expression.h"

#include "base/Exception.h"
#include "json/DateTime.h"
#include "json/JsonMember.h"
#include "json/JsonObject.h"
#include "json/Uuid.h"

#include <memory>
#include <utility>

namespace NexluminaBootStrapper {
namespace {

// Calls visit.template operator()<T>() with the C++ type of an operand's code; false for a code
// that is no operand type.
template <class Visit>
bool VisitOperandType(int32_t code, const Visit& visit)
{
    switch (code) {
    case JsonTypeString: visit.template operator()<String>(); return true;
    case JsonTypeInteger: visit.template operator()<int32_t>(); return true;
    case JsonTypeFloat: visit.template operator()<float>(); return true;
    case JsonTypeBoolean: visit.template operator()<bool>(); return true;
    case JsonTypeDate: visit.template operator()<DateTime>(); return true;
    default: return false;
    }
}

} // namespace

Expression::Expression(const String& name, int32_t type) : name_(name), type_(type) {}

Expression::Expression(const Expression& other)
    : JsonObjectSerializable(other), name_(other.name_), type_(other.type_),
      value_{other.value_.code, CloneValue(other.value_.code, other.value_.value)},
      value1_{other.value1_.code, CloneValue(other.value1_.code, other.value1_.value)},
      expressions_(other.expressions_)
{
}

Expression& Expression::operator=(const Expression& other)
{
    if (this != &other) {
        Expression copy(other);
        std::swap(name_, copy.name_);
        std::swap(type_, copy.type_);
        std::swap(value_, copy.value_);
        std::swap(value1_, copy.value1_);
        std::swap(expressions_, copy.expressions_);
    }
    return *this;
}

Expression::~Expression()
{
    Free(value_);
    Free(value1_);
}

String Expression::GetTypeName() const
{
    return String(u"Expression");
}

JsonObject* Expression::ToJsonObject() const
{
    auto object = std::make_unique<JsonObject>();
    object->AddMember(new JsonMember(String(u"Name"), name_));
    object->AddMember(new JsonMember(String(u"Type"), type_));
    AddOperand(*object, u"Value", value_);
    AddOperand(*object, u"Value1", value1_);
    return object.release();
}

String Expression::ToJsonString() const
{
    const std::unique_ptr<JsonObject> object(ToJsonObject());
    return object->ToJsonString();
}

void Expression::SetValue(int32_t which, int32_t code, void* value)
{
    if (value != nullptr && (code < JsonTypeString || code > JsonTypeDate)) {
        throw InvalidArgumentException(String(u"Expression::SetValue: no operand holds values of this type"));
    }
    Operand& operand = OperandAt(which);
    Free(operand);
    operand.code = value == nullptr ? JsonTypeString : code;
    operand.value = value;
}

void Expression::SetInt(int32_t which, int32_t value)
{
    SetValue(which, JsonTypeInteger, new int32_t(value));
}

void Expression::SetFloat(int32_t which, float value)
{
    SetValue(which, JsonTypeFloat, new float(value));
}

void Expression::SetString(int32_t which, const String& value)
{
    SetValue(which, JsonTypeString, new String(value));
}

void Expression::SetBool(int32_t which, bool value)
{
    SetValue(which, JsonTypeBoolean, new bool(value));
}

void Expression::SetDateTime(int32_t which, const DateTime& value)
{
    SetValue(which, JsonTypeDate, new DateTime(value));
}

void Expression::SetUuid(int32_t which, const Uuid& value)
{
    SetString(which, value.ToString());
}

void Expression::SetText(int32_t which, const char* value)
{
    SetString(which, String(value));
}

template <class T>
int32_t Expression::CodeOf()
{
    if constexpr (std::is_same_v<T, String>) {
        return JsonTypeString;
    } else if constexpr (std::is_same_v<T, int32_t>) {
        return JsonTypeInteger;
    } else if constexpr (std::is_same_v<T, float>) {
        return JsonTypeFloat;
    } else if constexpr (std::is_same_v<T, bool>) {
        return JsonTypeBoolean;
    } else {
        static_assert(std::is_same_v<T, DateTime>, "an operand type");
        return JsonTypeDate;
    }
}

template <class T>
T* Expression::Get(int32_t which) const
{
    const Operand& operand = OperandAt(which);
    return operand.code == CodeOf<T>() ? static_cast<T*>(operand.value) : nullptr;
}

template String* Expression::Get<String>(int32_t) const;
template int32_t* Expression::Get<int32_t>(int32_t) const;
template float* Expression::Get<float>(int32_t) const;
template bool* Expression::Get<bool>(int32_t) const;
template DateTime* Expression::Get<DateTime>(int32_t) const;

int32_t Expression::GetCode(int32_t which) const
{
    return OperandAt(which).code;
}

void* Expression::CloneValue(int32_t code, const void* value)
{
    void* copy = nullptr;
    if (value != nullptr) {
        VisitOperandType(code, [&]<class T>() { copy = new T(*static_cast<const T*>(value)); });
    }
    return copy;
}

void Expression::Free(Operand& operand)
{
    VisitOperandType(operand.code, [&]<class T>() { delete static_cast<T*>(operand.value); });
    operand = Operand();
}

void Expression::AddOperand(JsonObject& object, const char16_t* name, const Operand& operand)
{
    if (operand.value == nullptr) {
        return;
    }
    VisitOperandType(operand.code, [&]<class T>() {
        object.AddMember(new JsonMember(String(name), *static_cast<const T*>(operand.value)));
    });
}

} // namespace NexluminaBootStrapper
