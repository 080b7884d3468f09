#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "QVApi.h"

namespace qv {

// Builds the "params" object of one request from the member's arguments:
// texts become strings, integers and enumerations numbers, securities
// {"code","dataType"} objects, counted arrays lists (null for a count of 0 or
// less, the array then not read). Arguments pass through unchanged; the only
// check is for null pointers, which would otherwise crash: the first one is
// recorded as an error naming the member and the argument, and the request is
// then not posted.
class Params {
public:
    explicit Params(const char* member) : member_(member) {}

    Params& Text(const char* key, const char* value);
    Params& Int(const char* key, long long value);
    Params& Security(const char* key, const QV_Security& security);
    Params& SecurityList(const char* key, int count, const QV_Security* items);
    Params& TextList(const char* key, int count, const char* const* items);
    // A nested object; `build` fills it with the same rules.
    template <class Build>
    Params& Object(const char* key, Build&& build) {
        Params nested(member_, prefix_ + key + ".");
        build(nested);
        if (error_.empty()) error_ = std::move(nested.error_);
        json_[key] = std::move(nested.json_);
        return *this;
    }

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    nlohmann::json& json() { return json_; }

private:
    Params(std::string member, std::string prefix) : member_(std::move(member)), prefix_(std::move(prefix)) {}
    void Fail(const std::string& argument, const char* what);
    template <class T, class IsNull, class ToJson>
    void List(const char* key, int count, const T* items, const char* nullPart, IsNull isNull, ToJson toJson);

    std::string member_;
    std::string prefix_;
    std::string error_;
    nlohmann::json json_ = nlohmann::json::object();
};

}  // namespace qv
