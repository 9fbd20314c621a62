#include "tests/records/RecordCase.h"

#include <stdexcept>

namespace NexluminaBootStrapper::Testing {

std::vector<RecordCase> AllRecordCases()
{
    std::vector<RecordCase> all = SchemaRecordCases();
    for (RecordCase& c : TestSchemaRecordCases()) {
        all.push_back(std::move(c));
    }
    return all;
}

const RecordCase& FindRecordCase(const std::string& type)
{
    static const std::vector<RecordCase> all = AllRecordCases();
    for (const RecordCase& c : all) {
        if (c.type == type) {
            return c;
        }
    }
    throw std::invalid_argument("no record class " + type);
}

} // namespace NexluminaBootStrapper::Testing
