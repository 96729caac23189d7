#pragma once
// Reading a gate's JSON answers. Everything here is pure, so the window's
// workers, ombrix-cli and the fuzz target share one reading of every answer.
// Keys are looked up as the JSON library's plain lookup does (letter case
// ignored); values are compared exactly.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct cJSON;

struct CJsonDeleter {
    void operator()(cJSON* item) const;
};
using JsonPtr = std::unique_ptr<cJSON, CJsonDeleter>;

// A parsed answer whose "operator" is the expected one and which has "info".
struct GateAnswer {
    JsonPtr root;
    const cJSON* info = nullptr;  // null: the answer is to be ignored

    bool Accepted() const { return info != nullptr; }
};

// Parses text (up to its first NUL, as the answer always was read). Text that
// does not parse, a missing or different "operator" and a missing "info"
// leave the answer not accepted.
GateAnswer ParseGateAnswer(const std::string& text, const char* expectedOperator);

// "Result" of an accepted answer.
enum class GateResult {
    absent,  // the operation's own keys are to be read
    fail,    // "Fail": the gate refused; detail holds "Detail" when present
    other,   // any other value: nothing more is read
};
GateResult ReadGateResult(const cJSON* info, std::optional<std::string>* detail);

// Member lookups. A missing key gives nullopt; a present key of another type
// reads as the JSON library hands it out (0 for a number that is not one).
std::optional<int> JsonInt(const cJSON* object, const char* key);
std::optional<double> JsonNumber(const cJSON* object, const char* key);
// Card numbers are unsigned 32-bit values; gates send them as signed or
// unsigned JSON numbers, so -1 and 4294967295 both read as 4294967295.
std::optional<std::uint32_t> JsonUint32(const cJSON* object, const char* key);
// Only a JSON string gives a text.
std::optional<std::string> JsonString(const cJSON* object, const char* key);
