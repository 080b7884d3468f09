#include "RequestParams.h"

namespace qv {

namespace {

nlohmann::json SecurityObject(const QV_Security& s) {
    return nlohmann::json{{"code", s.code}, {"dataType", static_cast<std::int32_t>(s.dataType)}};
}

}  // namespace

void Params::Fail(const std::string& argument, const char* what) {
    if (!error_.empty()) return;
    error_ = member_ + ": argument " + prefix_ + argument + " " + what;
}

Params& Params::Text(const char* key, const char* value) {
    if (value == nullptr) {
        Fail(key, "is a null pointer");
        json_[key] = nullptr;
    } else {
        json_[key] = value;
    }
    return *this;
}

Params& Params::Int(const char* key, long long value) {
    json_[key] = value;
    return *this;
}

Params& Params::Security(const char* key, const QV_Security& security) {
    if (security.code == nullptr) {
        Fail(std::string(key) + ".code", "is a null pointer");
        json_[key] = nullptr;
    } else {
        json_[key] = SecurityObject(security);
    }
    return *this;
}

// The list rule: null unless the count is positive, then the first `count`
// entries in order; the array is not read otherwise. `isNull` names the part
// of an entry that must not be a null pointer (`nullPart` in the error).
template <class T, class IsNull, class ToJson>
void Params::List(const char* key, int count, const T* items, const char* nullPart, IsNull isNull,
                  ToJson toJson) {
    nlohmann::json list;  // null unless something is appended
    if (count > 0 && items == nullptr) {
        Fail(key, "is a null pointer with a positive count");
    } else {
        for (int i = 0; i < count; ++i) {
            if (isNull(items[i])) {
                Fail(std::string(key) + "[" + std::to_string(i) + "]" + nullPart, "is a null pointer");
                break;
            }
            list.push_back(toJson(items[i]));
        }
    }
    json_[key] = std::move(list);
}

Params& Params::SecurityList(const char* key, int count, const QV_Security* items) {
    List(
        key, count, items, ".code", [](const QV_Security& s) { return s.code == nullptr; }, SecurityObject);
    return *this;
}

Params& Params::TextList(const char* key, int count, const char* const* items) {
    List(
        key, count, items, "", [](const char* t) { return t == nullptr; },
        [](const char* t) { return nlohmann::json(t); });
    return *this;
}

}  // namespace qv
