/*
 * Pure readers for a gate's JSON answers, built on cJSON. ParseGateAnswer keeps the parsed tree in
 * root and points info into it, so info is valid only as long as that GateAnswer lives.
 * ReadGateResult and the Json* lookups then read members of info. The number lookups give nullopt
 * for a missing key and 0 for a key of the wrong type; JsonString gives nullopt in both cases.
 */
#include "ombrixtool/core/gate_answer.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <cstring>

void CJsonDeleter::operator()(cJSON* item) const { cJSON_Delete(item); }

GateAnswer ParseGateAnswer(const std::string& text, const char* expectedOperator) {
    GateAnswer answer;
    answer.root.reset(cJSON_Parse(text.c_str()));
    // Text that does not parse leaves both root and info null.
    if (!answer.root)
        return answer;
    const cJSON* op = cJSON_GetObjectItem(answer.root.get(), "operator");
    // A missing, non-string or different operator returns with root set but info null, which
    // Accepted() reports as an answer to ignore.
    if (!cJSON_IsString(op) || op->valuestring == nullptr || std::strcmp(op->valuestring, expectedOperator) != 0)
        return answer;
    const cJSON* info = cJSON_GetObjectItem(answer.root.get(), "info");
    // Handlers read members of "info"; anything but an object has none.
    if (cJSON_IsObject(info))
        answer.info = info;
    return answer;
}

GateResult ReadGateResult(const cJSON* info, std::optional<std::string>* detail) {
    const cJSON* result = cJSON_GetObjectItem(info, "Result");
    if (result == nullptr)
        return GateResult::absent;
    // Only the exact string "Fail" counts as a refusal; "fail", a number or true give other.
    if (!cJSON_IsString(result) || result->valuestring == nullptr || std::strcmp(result->valuestring, "Fail") != 0)
        return GateResult::other;
    if (detail != nullptr)
        *detail = JsonString(info, "Detail");
    return GateResult::fail;
}

std::optional<int> JsonInt(const cJSON* object, const char* key) {
    const cJSON* item = cJSON_GetObjectItem(object, key);
    if (item == nullptr)
        return std::nullopt;
    // valueint is already clamped to the int range by the library.
    return cJSON_IsNumber(item) ? item->valueint : 0;
}

std::optional<double> JsonNumber(const cJSON* object, const char* key) {
    const cJSON* item = cJSON_GetObjectItem(object, key);
    if (item == nullptr)
        return std::nullopt;
    return cJSON_IsNumber(item) ? item->valuedouble : 0.0;
}

std::optional<std::uint32_t> JsonUint32(const cJSON* object, const char* key) {
    const cJSON* item = cJSON_GetObjectItem(object, key);
    if (item == nullptr)
        return std::nullopt;
    if (!cJSON_IsNumber(item))
        return 0u;
    // trunc first drops any fraction toward zero. -1 then becomes 0xFFFFFFFF through the int32
    // cast, and -2147483648 becomes 0x80000000. Values beyond either end saturate: 5e9 gives
    // 0xFFFFFFFF and -3e9 gives 0x80000000.
    const double value = std::trunc(item->valuedouble);
    if (value >= 0 && value <= 4294967295.0)
        return static_cast<std::uint32_t>(value);
    if (value < 0 && value >= -2147483648.0)
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
    return value < 0 ? 0x80000000u : 0xFFFFFFFFu;
}

std::optional<std::string> JsonString(const cJSON* object, const char* key) {
    const cJSON* item = cJSON_GetObjectItem(object, key);
    if (!cJSON_IsString(item) || item->valuestring == nullptr)
        return std::nullopt;
    return std::string(item->valuestring);
}
